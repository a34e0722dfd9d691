// Draws the program's icon, a B-scan of the retina around the fovea with two
// of its layer boundaries traced, and writes it as
//   <directory>/iconFovelan48.png   the 48 x 48 picture the window shows;
//   <directory>/iconFovelan.ico     the Windows icon: 16, 24, 32, 48 and 256
//                                   pixels, each image stored as PNG.
//
//   fovelanIconGenerator <directory>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cmath>
#include <iostream>
#include <vector>

namespace {

// Depth of a surface across the picture (x and the result in [0, 1]): flat at
// base, dipping by pit around the centre like the foveal pit.
double surface(double x, double base, double pit)
{
    const double d = (x - 0.5) / 0.16;
    return base + pit * std::exp(-d * d);
}

// Straight pieces that draw each surface.
constexpr int kSteps = 64;

QPainterPath line(double size, double base, double pit)
{
    QPainterPath path(QPointF(0.0, surface(0.0, base, pit) * size));
    for (int i = 1; i <= kSteps; ++i) {
        const double x = double(i) / kSteps;
        path.lineTo(x * size, surface(x, base, pit) * size);
    }
    return path;
}

QPainterPath band(double size, double topBase, double topPit, double bottomBase, double bottomPit)
{
    QPainterPath path = line(size, topBase, topPit);
    for (int i = kSteps; i >= 0; --i) {
        const double x = double(i) / kSteps;
        path.lineTo(x * size, surface(x, bottomBase, bottomPit) * size);
    }
    path.closeSubpath();
    return path;
}

QImage draw(int pixels)
{
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const double size = pixels;

    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.0, 0.0, size, size), size * 0.18, size * 0.18);
    QLinearGradient night(0.0, 0.0, 0.0, size);
    night.setColorAt(0.0, QColor(0x10, 0x1c, 0x3a));
    night.setColorAt(1.0, QColor(0x05, 0x0a, 0x18));
    painter.fillPath(frame, night);
    painter.setClipPath(frame);

    // Inner retina, outer nuclear layer, photoreceptors and the pigment
    // epithelium, as grey values of a B-scan.
    painter.fillPath(band(size, 0.30, 0.16, 0.52, 0.06), QColor(0xb8, 0xc4, 0xd0));
    painter.fillPath(band(size, 0.52, 0.06, 0.64, 0.0), QColor(0x4a, 0x55, 0x66));
    painter.fillPath(band(size, 0.64, 0.0, 0.72, 0.0), QColor(0xe8, 0xec, 0xf0));
    painter.fillPath(band(size, 0.72, 0.0, 0.80, 0.0), QColor(0x8a, 0x94, 0xa0));

    // The segmented boundaries: the inner limiting membrane and Bruch's
    // membrane.
    const double width = std::max(1.0, size / 20.0);
    painter.strokePath(line(size, 0.30, 0.16), QPen(QColor(0x3d, 0xdc, 0x84), width));
    painter.strokePath(line(size, 0.80, 0.0), QPen(QColor(0xff, 0x5a, 0x4f), width));
    painter.end();
    return picture.convertToFormat(QImage::Format_ARGB32);
}

QByteArray pngOf(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

void put16(QByteArray& out, quint16 value)
{
    const quint16 little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

void put32(QByteArray& out, quint32 value)
{
    const quint32 little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// An icon directory of PNG images (read by Windows since Vista).
QByteArray icoOf(const std::vector<int>& sizes)
{
    std::vector<QByteArray> images;
    for (const int pixels : sizes)
        images.push_back(pngOf(draw(pixels)));
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(sizes.size()));
    quint32 offset = quint32(6 + 16 * sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        // 0 stands for 256.
        const char side = char(sizes[i] >= 256 ? 0 : sizes[i]);
        out.append(side).append(side).append(char(0)).append(char(0));
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(images[i].size()));
        put32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        return true;
    std::cerr << "Cannot write " << path.toStdString() << std::endl;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <directory>" << std::endl;
        return 2;
    }
    const QString directoryPath = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(directoryPath)) {
        std::cerr << "Cannot create " << argv[1] << std::endl;
        return 1;
    }
    const QDir directory(directoryPath);
    const bool png = write(directory.filePath(QStringLiteral("iconFovelan48.png")), pngOf(draw(48)));
    const bool ico = write(directory.filePath(QStringLiteral("iconFovelan.ico")), icoOf({16, 24, 32, 48, 256}));
    return png && ico ? 0 : 1;
}
