// Writes icon pictures as PNG files without extension, the form in which the
// GUI library looks them up among its resources.
//
//   krvIconGenerator <directory> <entry>...
//
// An entry is a glyph name, written under that name, or file=glyph, which
// writes the glyph's picture under another file name (which may name a
// folder below the directory). A glyph followed by "@" and a size such as
// 640x600 is drawn at that size instead of the icons' 32 x 32.

#include "IconPainter.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <iostream>

namespace {

constexpr int pictureSize = 32;

bool writeEntry(const QDir& directory, const QString& entry)
{
    const int split = entry.indexOf('=');
    const QString file = split < 0 ? entry : entry.left(split);
    const QString drawn = split < 0 ? entry : entry.mid(split + 1);
    const QString glyph = drawn.section('@', 0, 0);
    const QStringList extent = drawn.section('@', 1).split('x');
    const QSize size = extent.size() == 2 ? QSize(extent[0].toInt(), extent[1].toInt())
                                          : QSize(pictureSize, pictureSize);
    const QImage picture = IconPainter::draw(glyph, size);
    if (picture.isNull()) {
        std::cerr << "Unknown glyph '" << glyph.toStdString() << "'; known are: "
                  << IconPainter::glyphs().join(' ').toStdString() << std::endl;
        return false;
    }
    const QString path = directory.filePath(file);
    if (!QFileInfo(path).dir().mkpath(QStringLiteral(".")) || !picture.save(path, "PNG")) {
        std::cerr << "Cannot write " << path.toStdString() << std::endl;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " <directory> <glyph or file=glyph>..." << std::endl;
        return 2;
    }
    const QString directoryPath = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(directoryPath)) {
        std::cerr << "Cannot create " << argv[1] << std::endl;
        return 1;
    }
    const QDir directory(directoryPath);
    bool written = true;
    for (int i = 2; i < argc; ++i)
        written = writeEntry(directory, QString::fromLocal8Bit(argv[i])) && written;
    return written ? 0 : 1;
}
