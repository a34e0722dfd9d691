/*
 * Reads the header line by line into the map and, on reaching ElementDataFile, takes everything
 * after that line as raw bytes, so newlines among the voxels are not parsed.
 */
#include "MetaImageReader.h"

#include <QByteArray>
#include <QFile>

namespace krv::test {

MetaImageFile readMetaImage(const QString& path)
{
    QFile file(path);
    MetaImageFile result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray all = file.readAll();
    int position = 0;
    while (position < all.size()) {
        const int end = all.indexOf('\n', position);
        // A last line without its newline counts as cut off: its key is not stored and complete
        // stays false.
        if (end < 0)
            return result;
        const std::string line = all.mid(position, end - position).toStdString();
        position = end + 1;
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            return result;
        const std::string key = line.substr(0, equals);
        result.fields[key] = line.substr(equals + 3);
        if (key == "ElementDataFile") {
            result.data = all.mid(position).toStdString();
            result.complete = result.fields[key] == "LOCAL";
            return result;
        }
    }
    return result;
}

} // namespace krv::test
