/*
 * Builds a small PNG in memory out of length-prefixed, checksummed chunks, where the declared size
 * is independent of the one row of pixels that follows.
 */
#include "PngHeader.h"

namespace krv::test {

namespace {

quint32 crc32Of(const QByteArray& bytes)
{
    // The mask 0u - (crc & 1u) is all ones for a set low bit and zero otherwise, so the polynomial
    // is applied without a branch.
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

void appendBigEndian(QByteArray& bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((value >> shift) & 0xffu));
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    appendBigEndian(png, static_cast<quint32>(data.size()));
    // The length counts data alone, but the checksum covers the type too: for IHDR, 13 against 17
    // bytes.
    const QByteArray typed = QByteArray(type, 4) + data;
    png.append(typed);
    appendBigEndian(png, crc32Of(typed));
}

} // namespace

QByteArray pngHeaderDeclaring(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.append("\x08\x00\x00\x00\x00", 5); // 8 bits, grey, deflate, adaptive filter, no interlace
    appendChunk(png, "IHDR", header);
    // The toolkit's compression prefixes the zlib stream with its length.
    const QByteArray firstRow = qCompress(QByteArray(static_cast<int>(qMin<quint32>(width, 1u << 20)) + 1, '\0'));
    appendChunk(png, "IDAT", firstRow.mid(4));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace krv::test
