/*
 * Writes a synthetic device export into a folder, as an XML document with PNG images, and returns
 * the truth that tests compare a reader's results with. writeSyntheticExport first lays out the
 * B-scans, then draws and saves the images while noting their boundaries in the truth, and last
 * builds the XML from the shape and the truth. The noise of all images comes from one generator
 * seeded by the shape, so the order of drawing decides which random numbers each image gets. A
 * file that cannot be written ends the run with std::runtime_error.
 */
#include "SyntheticExport.h"

#include "TestRandom.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace krv::test {

namespace {

const double pi = 3.14159265358979323846;

QString number(double value)
{
    // With 17 significant digits a double reads back as exactly the same value; 0.1 is written as
    // 0.10000000000000001.
    return QString::number(value, 'g', 17);
}

QString element(const QString& tag, const QString& text)
{
    // Escaping keeps the XML well-formed when a name holds "&" or "<". Both arguments go into one
    // arg call, so a "%1" inside the text is not replaced in turn.
    return QString("<%1>%2</%1>").arg(tag, text.toHtmlEscaped());
}

QString coord(const QString& tag, const krv::Vector2<double>& point)
{
    return QString("<%1><Coord>%2%3</Coord></%1>").arg(tag, element("X", number(point.x)), element("Y", number(point.y)));
}

bool isCircle(ExportPattern pattern)
{
    return pattern == ExportPattern::CircleClockwise || pattern == ExportPattern::CircleCounterClockwise;
}

QString seriesType(ExportPattern pattern)
{
    switch (pattern) {
    case ExportPattern::VolumeHorizontal:
    case ExportPattern::VolumeVertical:
        return "Volume";
    case ExportPattern::Section:
        return "Section";
    // Both circle directions end here; the direction itself is written in bScanXml.
    default:
        return "Circle";
    }
}

QString patternName(ExportPattern pattern)
{
    switch (pattern) {
    case ExportPattern::VolumeHorizontal:
    case ExportPattern::VolumeVertical:
        return "Volume";
    case ExportPattern::Section:
        return "Single BScan";
    default:
        return "Circular BScan";
    }
}

// Where the B-scans lie. Circles: A-scan 0 a quarter turn from the start
// point, clockwise on the localizer image (y down) unless counter-clockwise.
void placeBScans(const ExportShape& shape, ExportTruth& truth)
{
    // A section has one B-scan, whatever shape.bScans says. drawLayeredRetina applies the same
    // rule to its sample and must stay in step with this line.
    const int count = shape.pattern == ExportPattern::Section ? 1 : shape.bScans;
    for (int i = 0; i < count; ++i) {
        BScanTruth bScan;
        if (isCircle(shape.pattern)) {
            // The circles are concentric and evenly spaced: a circleRadius of 1.5 gives radii of
            // 1.5, 3.0 and 4.5.
            const double radius = shape.circleRadius * (i + 1);
            bScan.centre = shape.origin;
            bScan.start = shape.origin + krv::Vector2<double>(radius, 0.0);
            const double sign = shape.pattern == ExportPattern::CircleClockwise ? -1.0 : 1.0;
            const double first = -pi / 2; // (d.y, -d.x) for d = (r, 0)
            for (int k = 0; k < shape.aScans; ++k) {
                // Divided by aScans, not aScans - 1, so the last A-scan stops one step short of
                // the first instead of repeating it. Four A-scans lie 90 degrees apart.
                const double angle = first + sign * 2 * pi * k / shape.aScans;
                bScan.positions.append(shape.origin + krv::Vector2<double>(radius * std::cos(angle), radius * std::sin(angle)));
            }
        } else {
            const bool vertical = shape.pattern == ExportPattern::VolumeVertical;
            const krv::Vector2<double> along = vertical ? krv::Vector2<double>(0, 1) : krv::Vector2<double>(1, 0);
            const krv::Vector2<double> across = vertical ? krv::Vector2<double>(1, 0) : krv::Vector2<double>(0, 1);
            bScan.start = shape.origin + across * (i * shape.bScanSpacing);
            // The end is the position of the last A-scan, not one spacing past it: 5 A-scans at a
            // spacing of 0.01 end 0.04 from the start.
            bScan.end = bScan.start + along * ((shape.aScans - 1) * shape.lateralSpacing);
            for (int k = 0; k < shape.aScans; ++k)
                bScan.positions.append(bScan.start + along * (k * shape.lateralSpacing));
        }
        // File names count from 1, as the image IDs in bScanXml do; ID 0 belongs to the localizer.
        bScan.fileName = QString("B%1.png").arg(i + 1);
        truth.bScans.append(bScan);
    }
}

// A retina of two bright bands over speckle; the bands bend gently with
// the A-scan and the B-scan.
QImage drawTwoBands(const ExportShape& shape, int index, BScanTruth& bScan, TestRandom& random)
{
    QImage image(shape.aScans, shape.rows, QImage::Format_Grayscale8);
    bScan.innerBoundary.resize(shape.aScans);
    bScan.outerBoundary.resize(shape.aScans);
    for (int column = 0; column < shape.aScans; ++column) {
        // One full wave spans the width, and each further B-scan shifts it by 0.3 radians.
        const double phase = 2 * pi * column / shape.aScans + 0.3 * index;
        // With 400 rows the inner band moves between rows 80 and 120 and the outer between 268 and
        // 292. The bands cannot meet, because inner stays within 0.30 of the height and outer
        // starts from 0.67.
        const int inner = static_cast<int>(shape.rows * 0.25 + shape.rows * 0.05 * std::sin(phase));
        const int outer = static_cast<int>(shape.rows * 0.70 + shape.rows * 0.03 * std::cos(phase));
        bScan.innerBoundary[column] = inner;
        bScan.outerBoundary[column] = outer;
        for (int row = 0; row < shape.rows; ++row) {
            // Drawn for every pixel before its band is known, so the position of the bands does
            // not change how many random numbers an image uses.
            int value = static_cast<int>(random.between(5, 35));
            // The recorded boundary is the topmost bright row of its band: the inner band is 3
            // rows thick, the outer 4.
            if ((row >= inner && row < inner + 3) || (row >= outer && row < outer + 4))
                value += 180;
            else if (row > inner && row < outer)
                value += 50;
            image.scanLine(row)[column] = static_cast<uchar>(std::min(value, 255));
        }
    }
    return image;
}

// Speckle is multiplicative; a little additive noise lifts the dark bands
// off zero.
int speckled(int value, TestRandom& random)
{
    // The factor runs from 0.65 to 1.35, so a value of 100 comes out between 55 and 145 once the
    // offset is added.
    const double factor = 0.65 + 0.7 * static_cast<double>(random.between(0, 1000)) / 1000.0;
    const double offset = static_cast<double>(random.between(-10, 10));
    return std::clamp(static_cast<int>(std::lround(value * factor + offset)), 0, 255);
}

// The noise of an averaged device B-scan after its logarithmic scaling: about
// Gaussian, of the same few grey levels in every band, and grained: each row
// keeps half of the row above's deviation.
class DeviceSpeckle
{
public:
    explicit DeviceSpeckle(TestRandom& random) : m_random(random) {}

    // Call this before the first row of each column; otherwise its top would carry on the
    // deviation from the bottom of the column before. The first row varies a little less for it,
    // by about 6.9 grey levels instead of 8.
    void startColumn() { m_previous = 0.0; }

    int apply(int value)
    {
        constexpr double kSigma = 8.0;
        constexpr double kCarried = 0.5;
        // A sum of four uniforms, scaled to unit variance.
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += static_cast<double>(m_random.between(0, 65535)) / 65535.0;
        // Four uniforms from 0 to 1 have a mean of 2 and a variance of 4/12 together, so taking
        // off 2 and multiplying by the root of 3 gives mean 0 and variance 1. The result stays
        // within about 3.46 either way.
        const double fresh = (sum - 2.0) * std::sqrt(3.0);
        // The squares of the two weights, 0.25 and 0.75, add up to 1, so the variance settles at 1
        // down the column instead of growing or fading. The deviation is carried on unclamped;
        // only the returned grey value is limited.
        m_previous = kCarried * m_previous + std::sqrt(1.0 - kCarried * kCarried) * fresh;
        return std::clamp(static_cast<int>(std::lround(value + kSigma * m_previous)), 0, 255);
    }

private:
    // Shares the caller's generator, which must outlive this object; each pixel takes four numbers
    // from it.
    TestRandom& m_random;
    double m_previous = 0.0;
};

QImage drawLayeredRetina(const ExportShape& shape, int index, BScanTruth& bScan,
                         TestRandom& random)
{
    QImage image(shape.aScans, shape.rows, QImage::Format_Grayscale8);
    // Sized before the loop, because the columns are written by index.
    for (const QString& id : retinaLayerIds())
        bScan.layers[id].resize(shape.aScans);
    RetinaSample sample;
    sample.bScan = index;
    sample.aScans = shape.aScans;
    sample.bScans = shape.pattern == ExportPattern::Section ? 1 : shape.bScans;
    sample.lateralSpacing = shape.lateralSpacing;
    sample.bScanSpacing = shape.bScanSpacing;
    sample.circle = isCircle(shape.pattern);
    const RetinaContrast contrast = shape.retina.contrast;
    DeviceSpeckle deviceSpeckle(random);
    for (int column = 0; column < shape.aScans; ++column) {
        sample.aScan = column;
        // The same boundaries go into the truth and into the grey values, so the truth describes
        // exactly what was drawn.
        const RetinaColumn boundaries = retinaColumn(shape.retina, sample, shape.rows, shape.axialSpacing);
        for (const QString& id : retinaLayerIds())
            bScan.layers[id][column] = boundaries.value(id);
        const QVector<int> values = retinaIntensities(boundaries, shape.rows, contrast);
        deviceSpeckle.startColumn();
        for (int row = 0; row < shape.rows; ++row) {
            int value = values[row];
            // Without noise no random number is drawn here, and the value goes into the pixel
            // unclamped, so it must already lie between 0 and 255.
            if (shape.retina.noise)
                value = contrast == RetinaContrast::Hard ? speckled(value, random) : deviceSpeckle.apply(value);
            image.scanLine(row)[column] = static_cast<uchar>(value);
        }
    }
    // Fills the two fields that drawTwoBands sets as well, so a test can read an inner and an
    // outer boundary for either kind of retina.
    bScan.innerBoundary = bScan.layers.value("ILM");
    bScan.outerBoundary = bScan.layers.value("IRPE");
    return image;
}

QImage drawBScan(const ExportShape& shape, int index, BScanTruth& bScan, TestRandom& random)
{
    if (shape.retina.kind == RetinaKind::TwoBands)
        return drawTwoBands(shape, index, bScan, random);
    return drawLayeredRetina(shape, index, bScan, random);
}

QImage drawLocalizer(const ExportShape& shape, TestRandom& random)
{
    QImage image(shape.localizerSize, shape.localizerSize, QImage::Format_Grayscale8);
    for (int row = 0; row < shape.localizerSize; ++row)
        for (int column = 0; column < shape.localizerSize; ++column)
            image.scanLine(row)[column] = static_cast<uchar>((row * 2 + column) % 200 + random.between(0, 40));
    return image;
}

void save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG"))
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString localizerXml(const ExportShape& shape, const QString& url)
{
    QString xml = "<Image>" + element("ID", "0") + element("ImageNumber", "0") + element("Laterality", shape.laterality);
    xml += "<AcquisitionTime><Time>" + element("Hour", "11") + element("Minute", "15") + element("Second", "40.046")
           + element("UTCBias", "60") + "</Time></AcquisitionTime>";
    xml += "<ImageType>" + element("Type", "LOCALIZER") + element("LightSource", "IR") + "</ImageType>";
    xml += "<OphthalmicAcquisitionContext>" + element("Width", QString::number(shape.localizerSize))
           + element("Height", QString::number(shape.localizerSize)) + element("ScaleX", number(shape.localizerSpacing))
           + element("ScaleY", number(shape.localizerSpacing)) + element("Angle", "30") + element("Focus", "-1.5")
           + element("Resolution", "HIGH") + element("AutoSensorGain", "false") + element("SensorGain", "46")
           + element("NumAve", "9") + element("FixationTarget", "5") + "</OphthalmicAcquisitionContext>";
    xml += "<ImageData>" + element("Extension", "PNG") + element("ExamURL", url) + "</ImageData></Image>";
    return xml;
}

QString bScanXml(const ExportShape& shape, int index, const BScanTruth& bScan)
{
    QString xml = "<Image>" + element("ID", QString::number(index + 1)) + element("Laterality", shape.laterality);
    // Each B-scan is a quarter of a second later than the one before: index 2 gets 41.5.
    xml += "<AcquisitionTime><Time>" + element("Hour", "11") + element("Minute", "15")
           + element("Second", number(41 + index * 0.25)) + "</Time></AcquisitionTime>";
    xml += "<ImageType>" + element("Type", "OCT") + "</ImageType>";
    xml += "<OphthalmicAcquisitionContext>" + element("Width", QString::number(shape.aScans))
           + element("Height", QString::number(shape.rows)) + element("ScaleX", number(shape.lateralSpacing))
           + element("ScaleY", number(shape.axialSpacing)) + element("Resolution", "HIGH") + element("NumAve", "12")
           + element("ImageQuality", "31.5");
    // A circle is described by its start point and centre, a line by its two ends. A clockwise
    // circle gets no Direction element, so a reader has to take clockwise as the default.
    if (isCircle(shape.pattern)) {
        if (shape.pattern == ExportPattern::CircleCounterClockwise)
            xml += element("Direction", "CCW");
        xml += coord("Start", bScan.start) + coord("Center", bScan.centre);
    } else {
        xml += coord("Start", bScan.start) + coord("End", bScan.end);
    }
    xml += "</OphthalmicAcquisitionContext>";
    xml += "<ImageData>" + element("Extension", "PNG") + element("ExamURL", shape.examUrlFolder + bScan.fileName)
           + "</ImageData></Image>";
    return xml;
}

QString documentXml(const ExportShape& shape, const ExportTruth& truth)
{
    QString xml;
    // An empty encoding leaves out the XML declaration altogether.
    if (!shape.encoding.isEmpty())
        xml += QString("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(shape.encoding);
    xml += "<HEDX>\n<BODY>" + element("ExportType", "Data");
    // The month and day below are padded to two digits, so March becomes "03".
    xml += "<Patient>" + element("ID", "P-0001") + element("LastName", shape.lastName)
           + element("FirstNames", shape.firstNames) + element("Sex", "F")
           + "<Birthdate><Date>" + element("Year", QString::number(shape.birthDate.year()))
           + element("Month", QString("%1").arg(shape.birthDate.month(), 2, 10, QChar('0')))
           + element("Day", QString("%1").arg(shape.birthDate.day(), 2, 10, QChar('0')))
           + "</Date></Birthdate>\n";
    xml += "<Study>" + element("ID", "1");
    xml += "<Series>" + element("ID", shape.seriesId) + element("Modality", "OCT")
           + element("ModalityProcedure", "IR_OCT") + element("Type", seriesType(shape.pattern))
           + "<GeneralEquipment>" + element("Manufacturer", "Synthetic Optics")
           + element("ManufacturerModelName", "Generator 1") + "</GeneralEquipment>\n";
    // Every setting but NotNamed names the localizer file in the XML, although only Written saves
    // it; this allows an export that points to an absent image.
    if (shape.localizer != ExportLocalizer::NotNamed)
        xml += localizerXml(shape, shape.examUrlFolder + truth.localizerFileName) + "\n";
    for (int i = 0; i < truth.bScans.size(); ++i)
        xml += bScanXml(shape, i, truth.bScans.at(i)) + "\n";
    xml += "</Series></Study></Patient></BODY>\n</HEDX>\n";
    return xml;
}

} // namespace

QVector<QVector<int>> ExportTruth::layer(const QString& id) const
{
    QVector<QVector<int>> rows;
    // Gives one entry for each B-scan, in order. An id that was not drawn gives empty entries, not
    // an empty result.
    for (const BScanTruth& bScan : bScans)
        rows.append(bScan.layers.value(id));
    return rows;
}

QString ExportTruth::scanUri() const
{
    return "file++hra:" + xmlPath + "?seriesId=" + seriesId;
}

// The folder must exist already, since nothing here creates it. Files of the same names in it are
// overwritten.
ExportTruth writeSyntheticExport(const QString& folder, const ExportShape& shape)
{
    ExportTruth truth;
    truth.folder = QDir(folder).absolutePath();
    truth.xmlPath = truth.folder + "/export.xml";
    truth.seriesId = shape.seriesId;
    truth.scanPattern = patternName(shape.pattern);
    // The eye is read from the localizer's element only.
    if (shape.localizer != ExportLocalizer::NotNamed)
        truth.eye = shape.laterality == "R" ? "OD" : shape.laterality == "L" ? "OS" : "O_Unknown";
    truth.localizerFileName = "L.png";
    // Has to come before the drawing and the XML: both go through truth.bScans and use the file
    // names and positions set here.
    placeBScans(shape, truth);
    const RetinaKind kind = shape.retina.kind;
    // Only these two kinds on straight scans get a pit centre; in the other cases truth.pit keeps
    // its initial value.
    if ((kind == RetinaKind::Human || kind == RetinaKind::Drusen) && !isCircle(shape.pattern))
        retinaPitCentre(shape.retina, shape.aScans, truth.bScans.size(), truth.pit.x, truth.pit.y);

    TestRandom random(shape.seed);
    // Drawn in every case, so that the B-scans get the same speckle.
    const QImage localizer = drawLocalizer(shape, random);
    if (shape.localizer == ExportLocalizer::Written)
        save(localizer, truth.folder + "/" + truth.localizerFileName);
    // Drawing also fills the boundaries of truth.bScans[i], so the truth is complete only after
    // this loop.
    for (int i = 0; i < truth.bScans.size(); ++i)
        save(drawBScan(shape, i, truth.bScans[i], random), truth.folder + "/" + truth.bScans.at(i).fileName);

    const QString xml = documentXml(shape, truth);
    // Only UTF-8, in upper or lower case, is written as UTF-8. Any other name, and an empty one,
    // gives Latin-1 bytes, which cannot hold characters beyond that set.
    const QByteArray bytes = shape.encoding.compare("UTF-8", Qt::CaseInsensitive) == 0 ? xml.toUtf8() : xml.toLatin1();
    QFile file(truth.xmlPath);
    // A short write counts as a failure too, not only a file that does not open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + truth.xmlPath.toStdString());
    return truth;
}

} // namespace krv::test
