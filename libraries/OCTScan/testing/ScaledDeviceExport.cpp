/*
 * Grows a small sample XML to nearly a requested byte count by cutting and joining its text with
 * regular expressions, without an XML parser. The first image block that has segmentation lines
 * becomes the template. Its value arrays are stretched to the new width, and copies of it go
 * between the last image and the rest of the document, so the closing elements stay at the end.
 */
#include "ScaledDeviceExport.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace krv::test {

namespace {

QString stretchedLine(const QString& values, int aScans)
{
    const QStringList own = values.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (own.isEmpty())
        throw std::runtime_error("the sample has a segmentation line without values");
    QStringList stretched;
    stretched.reserve(aScans);
    // The values wrap round: 3 own values and 7 A-scans give the indices 0 1 2 0 1 2 0.
    for (int i = 0; i < aScans; ++i)
        stretched << own.at(i % own.size());
    return QStringLiteral("<Array n=\"%1\" type=\"real\">%2</Array>").arg(aScans).arg(stretched.join(QLatin1Char(' ')));
}

QString stretchedLines(const QString& image, int aScans)
{
    static const QRegularExpression line(QStringLiteral("<Array n=\"\\d+\" type=\"real\">([^<]*)</Array>"));
    QString result;
    int from = 0;
    for (auto lines = line.globalMatch(image); lines.hasNext();) {
        const QRegularExpressionMatch match = lines.next();
        result += image.midRef(from, match.capturedStart() - from);
        result += stretchedLine(match.captured(1), aScans);
        from = match.capturedEnd();
    }
    result += image.midRef(from);
    return result;
}

} // namespace

QByteArray scaledDeviceExport(const QByteArray& sample, int aScans, qint64 size)
{
    const QString text = QString::fromUtf8(sample);
    // An image with its indentation and its line end.
    static const QRegularExpression image(QStringLiteral("[ \\t]*<Image>.*?</Image>\\r?\\n"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QString bScan;
    int imagesEnd = -1;
    for (auto images = image.globalMatch(text); images.hasNext();) {
        const QRegularExpressionMatch match = images.next();
        if (bScan.isEmpty() && match.captured().contains(QLatin1String("<SegLine>")))
            bScan = match.captured();
        // Moves on with every image, whether it has segmentation lines or not, so the copies
        // follow the last one.
        imagesEnd = match.capturedEnd();
    }
    if (bScan.isEmpty())
        throw std::runtime_error("the sample has no B-scan with segmentation lines");
    const QByteArray repeated = stretchedLines(bScan, aScans).toUtf8();
    const QByteArray tail = text.mid(imagesEnd).toUtf8();
    QByteArray xml = text.left(imagesEnd).toUtf8();
    xml.reserve(int(size));
    // The tail counts towards the limit. With 1000 bytes before it, a tail of 100, copies of 300
    // and a size of 2000, three copies fit.
    while (xml.size() + repeated.size() + tail.size() <= size)
        xml += repeated;
    return xml + tail;
}

} // namespace krv::test
