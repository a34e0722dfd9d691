/*
 * Decodes a device's XML export into the decoder's members: patient, study, the wanted series,
 * then its images. decode() wraps decodeExport(), which stops at the first thing it lacks and
 * leaves the reason in m_problem. parseImages() hands each image to parseLocalizer() or
 * parseBScan(), and both load pixels through loadImageOfElement() under one shared budget. An
 * image that cannot be loaded does not fail the export. parseBScan() places A-scans by
 * m_scanPattern, so that must be set before the images are parsed.
 */
#include "data/OCTDecoderHeidelbergXML.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "ImageLib/ImageTools.h"
#include "data/ExportImageFile.h"
#include "data/ExportXmlFile.h"
#include "data/OCTMetaInfoKeys.h"
#include "data/OCTScanPattern.h"
#include "krvBase/QtStreamOperators.h"

#include <QFileInfo>
#include <QUrlQuery>

#include <cmath>
#include <iostream>
#include <new>

namespace BScanMetaKey = krv::oct::BScanMetaKey;
namespace LocalizerMetaKey = krv::oct::LocalizerMetaKey;

namespace {

class OCTDecoderHeidelbergXMLFactory : public CaFactory<OCTDecoder>::Factory
{
public:
    OCTDecoderHeidelbergXMLFactory() { OCTDecoder::getFactory().registerFactory("hra", this); }
    OCTDecoder* createInstance() override { return new OCTDecoderHeidelbergXML; }
};

const double twoPi = 6.283185307179586;
const double threePi = 9.42477796076938;

// The texts of the elements below image that the table names, under their
// keys; only elements that exist are written.
struct KeyOfTag
{
    const char* key;
    const char* tag;
};

// The table is the half-open range from first to last. An element that exists but is empty is
// filed as an empty text, so contains() still tells it from a missing one.
void insertTexts(OCTDecoder::MetaInfo& meta, const QDomElement& parent, const KeyOfTag* first, const KeyOfTag* last)
{
    for (const KeyOfTag* entry = first; entry != last; ++entry) {
        const QDomElement element = OCTDecoderHeidelbergXML::firstElementByTag(parent, entry->tag);
        if (!element.isNull())
            meta.insert(entry->key, element.text());
    }
}

void insertTime(OCTDecoder::MetaInfo& meta, const QDomElement& image)
{
    const QDomElement time = OCTDecoderHeidelbergXML::firstElementByTag(
        OCTDecoderHeidelbergXML::firstElementByTag(image, QStringLiteral("AcquisitionTime")), QStringLiteral("Time"));
    // The B-scan and the localizer file it under the same text.
    if (!time.isNull())
        meta.insert(BScanMetaKey::AcquisitionTime, OCTDecoderHeidelbergXML::readTime(time));
}

void insertExtension(OCTDecoder::MetaInfo& meta, const QDomElement& imageData)
{
    const QDomElement extension = OCTDecoderHeidelbergXML::firstElementByTag(imageData, QStringLiteral("Extension"));
    // A B-scan's extension goes under the localizer's key text too.
    if (!extension.isNull())
        meta.insert(LocalizerMetaKey::ImageFileExtension, extension.text());
}

// A B-scan image of n A-scans from start to end; the first position is the
// start and the last the end.
QList<krv::Vector2<double>> lineRule(const krv::Vector2<double>& start, const krv::Vector2<double>& end, int n)
{
    QList<krv::Vector2<double>> positions;
    // n positions span n - 1 steps, so the last one meets the end: from x = 0 to 9 with n = 4 the
    // step is 3 and the columns lie at 0, 3, 6 and 9. n must be at least 2, or this divides by
    // zero; parseBScan() checks that.
    const krv::Vector2<double> step((end.x - start.x) / (n - 1), (end.y - start.y) / (n - 1));
    for (int i = 0; i < n; ++i)
        positions.append(krv::Vector2<double>(start.x + step.x * i, start.y + step.y * i));
    return positions;
}

// n A-scans on the full circle about centre through start, a quarter turn
// from start first; counter-clockwise on the image when counterClockwise.
QList<krv::Vector2<double>> circleRule(const krv::Vector2<double>& start, const krv::Vector2<double>& centre, int n,
                                       bool counterClockwise)
{
    const krv::Vector2<double> d = start - centre;
    const double radius = std::sqrt(d.x * d.x + d.y * d.y);
    // With the centre at (0, 0) and start at (3, 0), atan2() gives a quarter turn, phi0 is 2.5 pi
    // and the first position is (0, -3).
    const double phi0 = threePi - std::atan2(d.x, -d.y);
    // Dividing by n rather than n - 1 ends the circle one step short of its first position, so no
    // A-scan is placed twice.
    double step = twoPi / n;
    if (counterClockwise)
        step = -step;
    QList<krv::Vector2<double>> positions;
    for (int i = 0; i < n; ++i) {
        const double angle = phi0 + i * step;
        positions.append(krv::Vector2<double>(centre.x + radius * std::cos(angle), centre.y + -(radius * std::sin(angle))));
    }
    return positions;
}

// Spacing of an image from its two texts: both must be positive, else unit
// spacing. A missing text leaves the spacing as the loader gave it.
bool spacingOf(const OCTDecoder::MetaInfo& meta, const QString& xKey, const QString& yKey, krv::Vector2<double>& spacing)
{
    if (!meta.contains(xKey) || !meta.contains(yKey))
        return false;
    const double sx = meta.value(xKey).toString().toDouble();
    const double sy = meta.value(yKey).toString().toDouble();
    spacing = sx > 0 && sy > 0 ? krv::Vector2<double>(sx, sy) : krv::Vector2<double>(1.0, 1.0);
    return true;
}

} // namespace

KRV_FACTORY_REGISTRATION(OCTDecoderHeidelbergXMLFactory)

OCTDecoderHeidelbergXML::OCTDecoderHeidelbergXML() = default;

OCTDecoderHeidelbergXML::~OCTDecoderHeidelbergXML() = default;

QString OCTDecoderHeidelbergXML::xmlPath() const
{
    // The first URI alone names the export; FullyDecoded turns "%20" in its path back into a
    // space.
    if (uris().empty())
        return QString();
    const QString path = uris().front().path(QUrl::FullyDecoded);
    // The images are looked for in the XML file's folder, which a bare
    // name ("scan.xml") does not name.
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// The id is taken from the URI's query: "?seriesId=3" gives "3", and a URI without that item gives
// an empty text.
QString OCTDecoderHeidelbergXML::seriesIdOf(const krv::URI& scanUri)
{
    return QUrlQuery(scanUri).queryItemValue(QStringLiteral("seriesId"), QUrl::FullyDecoded);
}

bool OCTDecoderHeidelbergXML::decode()
{
    m_problem.clear();
    // Memory running out anywhere but in the loading of a single image ends here and fails the
    // whole export.
    try {
        return decodeExport();
    } catch (const std::bad_alloc&) {
        KRV_WARNING << "The export " << xmlPath() << " could not be decoded: the memory ran out.";
        return refuse(QStringLiteral("the memory ran out while the export file %1 was read").arg(xmlPath()));
    }
}

bool OCTDecoderHeidelbergXML::refuse(const QString& problem)
{
    m_problem = problem;
    return false;
}

// exists() follows a link, so a link that leads nowhere counts as not existing; isSymLink() keeps
// it from being called missing and leaves the judgement to readDocument(). True means that the
// series has Image elements, not that their pixels were loaded.
bool OCTDecoderHeidelbergXML::decodeExport()
{
    if (uris().empty())
        return refuse(QStringLiteral("no export file is named"));
    const QString path = xmlPath();
    // A scan whose copied export was removed with its patient by another
    // program, or moved away by hand, is told in plain words.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return refuse(QStringLiteral("the export file %1 is missing: it was removed or moved after the scan was "
                                     "imported").arg(path));
    QDomDocument document;
    const QString unread = krv::oct::ExportXmlFile::readDocument(path, document);
    if (!unread.isEmpty()) {
        KRV_WARNING << "The export XML " << path << " is not read: " << unread << ".";
        // Both texts go into one arg() call, which replaces the markers in a single pass, so a
        // path that itself contains "%2" stays as it is.
        return refuse(QStringLiteral("the export file %1 is not read: %2").arg(path, unread));
    }

    const QDomElement patient = findPatientElement(document);
    if (patient.isNull())
        return refuse(QStringLiteral("the export file %1 names no patient").arg(path));
    readPatientMetaInfo(patient);
    const QDomElement study = firstElementByTag(patient, QStringLiteral("Study"));
    if (study.isNull())
        return refuse(QStringLiteral("the export file %1 names no study").arg(path));
    const QList<QDomElement> seriesList = childElementsByTag(study, QStringLiteral("Series"));
    if (seriesList.isEmpty())
        return refuse(QStringLiteral("the export file %1 holds no series").arg(path));
    const QString seriesId = seriesIdOf(uris().front());
    const QDomElement series = findSeriesElement(seriesList, seriesId);
    if (series.isNull())
        return refuse(QStringLiteral("the export file %1 holds no series %2").arg(path, seriesId));
    readSeriesMetaInfo(series);
    const QList<QDomElement> images = childElementsByTag(series, QStringLiteral("Image"));
    if (images.isEmpty())
        return refuse(QStringLiteral("the series %1 of the export file %2 has no images").arg(seriesId, path));
    parseImages(images);
    return true;
}

// Starts from empty lists, so decoding again does not append to an earlier run's B-scans.
// m_imageURLs holds the references of loaded images only, the localizer's included, so its indexes
// do not match those of the B-scan lists.
void OCTDecoderHeidelbergXML::parseImages(const QList<QDomElement>& images)
{
    m_bScanImages.clear();
    m_bScanPositions.clear();
    m_bScanAxialResolutions.clear();
    m_bScanMetaInfo.clear();
    m_bScanImageProblems.clear();
    m_imageURLs.clear();
    m_imageBudget = krv::oct::ExportImageBudget();
    for (int i = 0; i < images.size(); ++i) {
        const QDomElement& image = images.at(i);
        if (image.isNull()) {
            std::cout << "image element " << i << " is null" << std::endl;
            continue;
        }
        const QDomElement type = firstElementByTag(firstElementByTag(image, QStringLiteral("ImageType")),
                                                   QStringLiteral("Type"));
        // An image skipped here adds nothing to the B-scan lists, so a B-scan's index can be lower
        // than its image's place in the series.
        if (type.isNull()) {
            std::cout << "no image type information found for image " << i << std::endl;
            continue;
        }
        // A type other than LOCALIZER and OCT leaves url empty and is passed over without a
        // message.
        QString url;
        if (type.text() == QLatin1String("LOCALIZER"))
            url = parseLocalizer(image);
        else if (type.text() == QLatin1String("OCT"))
            url = parseBScan(image);
        if (!url.isEmpty())
            m_imageURLs.append(url);
    }
}

// The texts are filed before the image is loaded, so they are kept when loading fails. The result
// is the reference as the export writes it, not the resolved path, and is empty when no image was
// loaded.
QString OCTDecoderHeidelbergXML::parseLocalizer(const QDomElement& image)
{
    const KeyOfTag imageTexts[] = {{LocalizerMetaKey::Id, "ID"}, {LocalizerMetaKey::Laterality, "Laterality"}};
    insertTexts(m_localizerMetaInfo, image, std::begin(imageTexts), std::end(imageTexts));
    insertTime(m_localizerMetaInfo, image);
    const KeyOfTag lightSource[] = {{LocalizerMetaKey::LightSource, "LightSource"}};
    insertTexts(m_localizerMetaInfo, firstElementByTag(image, QStringLiteral("Type")), std::begin(lightSource),
                std::end(lightSource));
    const KeyOfTag contextTexts[] = {
        {LocalizerMetaKey::Width, "Width"},
        {LocalizerMetaKey::Height, "Height"},
        {LocalizerMetaKey::SpacingX, "ScaleX"},
        {LocalizerMetaKey::SpacingY, "ScaleY"},
        {LocalizerMetaKey::Angle, "Angle"},
        {LocalizerMetaKey::Focus, "Focus"},
        {LocalizerMetaKey::ResolutionType, "Resolution"},
        {LocalizerMetaKey::AutoSensorGain, "AutoSensorGain"},
        {LocalizerMetaKey::SensorGain, "SensorGain"},
        {LocalizerMetaKey::NumberAveraged, "NumAve"},
        {LocalizerMetaKey::FixationTarget, "FixationTarget"},
    };
    insertTexts(m_localizerMetaInfo, firstElementByTag(image, QStringLiteral("OphthalmicAcquisitionContext")),
                std::begin(contextTexts), std::end(contextTexts));

    // A missing Laterality reads as an empty text and ends as O_Unknown. A B-scan's own laterality
    // has no say in the target.
    const QString laterality = m_localizerMetaInfo.value(LocalizerMetaKey::Laterality).toString();
    if (laterality == QLatin1String("R"))
        m_anatomicalTarget = QStringLiteral("OD");
    else if (laterality == QLatin1String("L"))
        m_anatomicalTarget = QStringLiteral("OS");
    else
        m_anatomicalTarget = QStringLiteral("O_Unknown");

    const QDomElement imageData = firstElementByTag(image, QStringLiteral("ImageData"));
    if (imageData.isNull())
        return {};
    insertExtension(m_localizerMetaInfo, imageData);
    const QDomElement examUrl = firstElementByTag(imageData, QStringLiteral("ExamURL"));
    QString problem;
    const krv::ImagePtr localizer = loadImageOfElement(examUrl, problem);
    if (localizer.isNull()) {
        std::cout << "localizer image not loaded" << std::endl;
        return {};
    }
    std::cout << "localizer image loaded with size " << localizer->getColumns() << "x" << localizer->getRows() << "x"
              << localizer->getPixelTypeId() << std::endl;
    krv::Vector2<double> spacing;
    if (spacingOf(m_localizerMetaInfo, LocalizerMetaKey::SpacingX, LocalizerMetaKey::SpacingY, spacing)) {
        localizer->setSpacing(krv::Vector3<double>(spacing.x, spacing.y, 1.0));
        m_localizerSpacing = spacing;
    }
    m_localizerImage = localizer;
    return examUrl.text();
}

// Nothing returns before the end: meta information, problem, axial resolution, image and positions
// each gain one entry per call, whatever fails. One index therefore names the same B-scan in all
// five lists; an early return would shift the later ones.
QString OCTDecoderHeidelbergXML::parseBScan(const QDomElement& image)
{
    MetaInfo meta;
    const KeyOfTag imageTexts[] = {{BScanMetaKey::Id, "ID"}, {BScanMetaKey::Laterality, "Laterality"}};
    insertTexts(meta, image, std::begin(imageTexts), std::end(imageTexts));
    insertTime(meta, image);
    const KeyOfTag contextTexts[] = {
        {BScanMetaKey::Width, "Width"},
        {BScanMetaKey::Height, "Height"},
        {BScanMetaKey::SpacingX, "ScaleX"},
        {BScanMetaKey::SpacingY, "ScaleY"},
        {BScanMetaKey::ResolutionType, "Resolution"},
        {BScanMetaKey::NumberAveraged, "NumAve"},
        {BScanMetaKey::Quality, "ImageQuality"},
        {BScanMetaKey::Direction, "Direction"},
    };
    insertTexts(meta, firstElementByTag(image, QStringLiteral("OphthalmicAcquisitionContext")),
                std::begin(contextTexts), std::end(contextTexts));
    bool hasStart = false;
    bool hasCenter = false;
    bool hasEnd = false;
    // The flags tell a missing coordinate from a true (0, 0), so only those found are filed, as
    // numbers rather than texts.
    const krv::Vector2<double> start = readStartCoord(image, hasStart);
    const krv::Vector2<double> centre = readCenterCoord(image, hasCenter);
    const krv::Vector2<double> end = readEndCoord(image, hasEnd);
    if (hasStart) {
        meta.insert(BScanMetaKey::StartX, start.x);
        meta.insert(BScanMetaKey::StartY, start.y);
    }
    if (hasCenter) {
        meta.insert(BScanMetaKey::CenterX, centre.x);
        meta.insert(BScanMetaKey::CenterY, centre.y);
    }
    if (hasEnd) {
        meta.insert(BScanMetaKey::EndX, end.x);
        meta.insert(BScanMetaKey::EndY, end.y);
    }

    const QDomElement imageData = firstElementByTag(image, QStringLiteral("ImageData"));
    krv::ImagePtr bScan;
    QDomElement examUrl;
    QString problem = QStringLiteral("the export names no image data for it");
    if (!imageData.isNull()) {
        insertExtension(meta, imageData);
        examUrl = firstElementByTag(imageData, QStringLiteral("ExamURL"));
        bScan = loadImageOfElement(examUrl, problem);
    }
    m_bScanMetaInfo.append(meta);
    m_bScanImageProblems.append(problem);

    // The axial resolution looks at ScaleY alone, whereas spacingOf() wants both scales: ScaleX
    // "0" with ScaleY "0.004" gives a resolution of 0.004 but an image spacing of 1 x 1.
    const double spacingY = meta.value(BScanMetaKey::SpacingY).toString().toDouble();
    m_bScanAxialResolutions.append(meta.contains(BScanMetaKey::SpacingY) && spacingY > 0 ? spacingY : 1.0);

    QString url;
    if (!imageData.isNull() && bScan.isNull())
        std::cout << "bscan image not loaded!" << std::endl;
    if (!bScan.isNull()) {
        std::cout << "bscan image loaded with size " << bScan->getColumns() << "x" << bScan->getRows() << "x"
                  << bScan->getPixelTypeId() << std::endl;
        url = examUrl.text();
        krv::Vector2<double> spacing;
        if (spacingOf(meta, BScanMetaKey::SpacingX, BScanMetaKey::SpacingY, spacing))
            bScan->setSpacing(krv::Vector3<double>(spacing.x, spacing.y, 1.0));
    }
    m_bScanImages.append(bScan);

    // Without an image there is no A-scan count to place; a single column
    // has no step between A-scans. Both get no positions, and the scan
    // refuses such B-scans when it builds them.
    const int columns = bScan.isNull() ? 0 : bScan->getColumns();
    // Volume, single and star scans lay a B-scan on a straight line and need start and end; a
    // circle needs start and centre. Another pattern leaves the list empty without a message.
    QList<krv::Vector2<double>> positions;
    if (m_scanPattern == krv::oct::OCTScanPatternVolume().name()
        || m_scanPattern == krv::oct::OCTScanPatternSingleBScan().name()
        || m_scanPattern == krv::oct::OCTScanPatternStar().name()) {
        if (!hasStart || !hasEnd)
            std::cout << "parse bscan: could not find start/end coords" << std::endl;
        else if (columns >= 2)
            positions = lineRule(start, end, columns);
    } else if (m_scanPattern == krv::oct::OCTScanPatternCircularBScan().name()) {
        std::cout << "reading circular bscan" << std::endl;
        // One column is enough here, since the circle's step divides by n. Only the exact text
        // "CCW" sets the direction flag; a missing Direction leaves it false.
        if (!hasStart || !hasCenter)
            std::cout << "parse bscan: could not find start/center coords" << std::endl;
        else if (columns >= 1)
            positions = circleRule(start, centre, columns,
                                   meta.value(BScanMetaKey::Direction).toString() == QLatin1String("CCW"));
    }
    m_bScanPositions.append(positions);
    return url;
}

krv::ImagePtr OCTDecoderHeidelbergXML::loadImageOfElement(const QDomElement& examUrl, QString& problem)
{
    problem.clear();
    if (examUrl.isNull()) {
        problem = QStringLiteral("the export names no image file for it");
        return {};
    }
    const QString reference = examUrl.text();
    const QString path = xmlPath();
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    // This name serves the log only; the file to open comes from resolveExportImageFile(). Without
    // a backslash the whole reference is printed, as -1 + 1 is 0.
    std::cout << "got file name: " << reference.mid(reference.lastIndexOf(QLatin1Char('\\')) + 1) << std::endl;
    std::cout << "got folder path: " << folder << std::endl;
    const QString file = krv::oct::resolveExportImageFile(folder, reference);
    if (file.isEmpty()) {
        std::cout << "image file of " << reference << " is not a file inside the export folder" << std::endl;
        const QString name = krv::oct::exportImageFileName(reference);
        problem = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
                      ? QStringLiteral("its image reference \"%1\" in the export names no file").arg(reference)
                      : QStringLiteral("the image %1 of the export is missing or is no file inside the export's "
                                       "folder")
                            .arg(folder + name);
        return {};
    }
    std::cout << "full image path: " << file << std::endl;
    // Within this method the lambda hides the member refuse(): it fails one image and leaves
    // m_problem alone, so the export goes on.
    const auto refuse = [&problem, &file](const QString& reason) {
        problem = QStringLiteral("the image %1 of the export is not loaded: %2").arg(file, reason);
        KRV_WARNING << "The image " << file << " of the export is not loaded: " << reason << ".";
        return krv::ImagePtr();
    };
    // The size is put to the budget before any pixels are loaded, so a refused image takes no
    // memory for them. The budget lasts through the whole run and so covers the localizer and the
    // B-scans together.
    const QSize declared = krv::ImageTools::imageFileSize(file);
    const QString refusal = m_imageBudget.admit(declared);
    if (!refusal.isEmpty())
        return refuse(refusal);
    // Caught here, a shortage of memory costs this image alone; passed on, it would reach decode()
    // and fail the export.
    try {
        // Never more than was counted, whatever the file holds by now.
        const krv::ImagePtr image = krv::ImageTools::loadImage(file, declared);
        if (image.isNull())
            return refuse(QStringLiteral("it cannot be read as an image"));
        // Converted inside the try block, since this step needs memory as well; localizer and
        // B-scans thus share one pixel type.
        return image->convertTo(krv::ImageBase::UInt8);
    } catch (const std::bad_alloc&) {
        return refuse(QStringLiteral("the memory ran out"));
    }
}
