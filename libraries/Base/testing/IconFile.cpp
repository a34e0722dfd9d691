#include "IconFile.h"

namespace krv::test {

namespace {

void appendLittleEndian(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xffu));
}

} // namespace

QByteArray iconHolding(const QByteArray& image, quint16 type)
{
    constexpr quint32 directorySize = 6 + 16;
    QByteArray icon;
    appendLittleEndian(icon, 0, 2);   // reserved
    appendLittleEndian(icon, type, 2);
    appendLittleEndian(icon, 1, 2);   // entries
    appendLittleEndian(icon, 0, 1);   // width: 0 stands for 256
    appendLittleEndian(icon, 0, 1);   // height
    appendLittleEndian(icon, 0, 1);   // colours
    appendLittleEndian(icon, 0, 1);   // reserved
    appendLittleEndian(icon, 1, 2);   // planes, or the cursor's hot spot x
    appendLittleEndian(icon, 32, 2);  // bits per pixel, or the hot spot y
    appendLittleEndian(icon, static_cast<quint32>(image.size()), 4);
    appendLittleEndian(icon, directorySize, 4);
    return icon + image;
}

} // namespace krv::test
