/*
 * Collects a study's segmentations, builds 8-bit volumes from a scan or a segmentation, and writes
 * both to files. The folder exports take one path: checkedFolderExport validates the input and
 * yields the scan and mask, each exportable boundary is held against the mask's shape, its content
 * is built in memory, and writeNamed stores it and then records its name. The MetaImage exports
 * build the volume first and pass it to storeVolume. Mask and layer matrices are indexed by
 * B-scan, then A-scan, so entry (r, c) belongs to volume position z = r, x = c.
 */
#include "data/OCTScanUtils.h"

#include "data/LayerDistance.h"
#include "data/LayerMatrix.h"
#include "data/LayerName.h"
#include "data/OCTCheck.h"

#include "Base/Exception.h"
#include "Data/Study.h"
#include "IO/AtomicFile.h"
#include "ImageLib/ImageTools.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace krv::oct {

namespace {


// What every folder export reads: the scan and the mask matrix.
struct ExportSource
{
    // Only writeThicknessCSV reads it, for the slice spacing, but every folder export refuses a
    // segmentation without a scan.
    OCTScanPtr scan;
    // The matrix that the mask item itself holds, not a copy: it must not be written through this
    // pointer.
    MaskMatrixPtr mask;
};

// Runs before the first file is written, so bad input leaves the folder untouched. KRV_OCT_CHECK
// takes the condition that means failure, not the one that must hold. Both pointers in the result
// are non-null, which lets the callers dereference them without a test.
ExportSource checkedFolderExport(const OCTScanSegPtr& segmentation, const QString& folder,
                                 const char* operation)
{
    KRV_OCT_CHECK(!segmentation, operation, "OCT scan segmentation is null.");
    ExportSource source;
    source.scan = segmentation->getOCTScan();
    KRV_OCT_CHECK(!source.scan, operation, "OCT scan is null.");
    const SegmentationMaskPtr mask = segmentation->getSegmentationMask();
    KRV_OCT_CHECK(!mask, operation, "Segmentation mask is null.");
    source.mask = mask->getMaskMatrix();
    KRV_OCT_CHECK(!source.mask, operation, "Segmentation mask is null.");
    // An empty path would otherwise name the working directory.
    if (!QFileInfo(folder).isDir())
        throw krv::IOFailure(detail::checkMessage(__FILE__, operation, "Directory does not exist."));
    return source;
}

// A null name counts as not exportable. The function also serves as the predicate that finds the
// lower boundary in writeThicknessCSV.
bool isExported(const LayerNamePtr& name)
{
    return name && name->isExportable();
}

// The mask is read at the layer's positions; a mask of another shape (a scan
// whose B-scans differ in A-scans) would be read out of its bounds.
void checkMaskFits(const MaskMatrix& mask, const LayerMatrix& layer, const char* operation)
{
    KRV_OCT_CHECK(mask.rows() != layer.rows() || mask.columns() != layer.columns(), operation,
                  QString("Mismatch between the mask (%1 x %2) and the layers (%3 x %4).")
                      .arg(mask.rows())
                      .arg(mask.columns())
                      .arg(layer.rows())
                      .arg(layer.columns()));
}

QString exportPath(const QString& folder, const QString& fileName)
{
    return QDir(folder).filePath(fileName);
}

// Replaces the file with the whole content, or leaves it as it was and
// throws krv::IOFailure naming it.
void writeWhole(const QString& path, const QByteArray& content, const char* operation)
{
    krv::AtomicFile file(path);
    // The chain stops at the first step that fails, so commit is reached only after the whole
    // content was accepted.
    if (file.open() && file.write(content.constData(), content.size()) && file.commit())
        return;
    throw krv::IOFailure(detail::checkMessage(
        __FILE__, operation,
        QString("Could not write the file \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString())));
}

// writeWhole into folder, and name into written once the file is whole.
void writeNamed(const QString& folder, const QString& name, const QByteArray& content, const char* operation,
                QStringList* written)
{
    // Must come before the append: when it throws, the name is not listed, while names of earlier
    // files stay in the list.
    writeWhole(exportPath(folder, name), content, operation);
    if (written)
        *written << name;
}

// One line per B-scan, every field followed by a tab; field(r, c) writes the
// value of an unmasked A-scan, masked ones get -1.
template <typename Field>
QByteArray tabSeparated(const MaskMatrix& mask, Field field)
{
    // With the values 12, 13 and 14 and the middle A-scan masked, the line is 12, tab, -1, tab,
    // 14, tab, newline. The tab after the last field belongs to the format. The field callback is
    // not called for masked A-scans.
    QByteArray content;
    QTextStream stream(&content, QIODevice::WriteOnly);
    for (unsigned r = 0; r < mask.rows(); ++r) {
        for (unsigned c = 0; c < mask.columns(); ++c) {
            if (mask(r, c) != 0)
                stream << -1;
            else
                field(stream, r, c);
            stream << '\t';
        }
        stream << '\n';
    }
    // The stream buffers its text, and its destructor runs only after the return value has been
    // formed; without the flush the end of the content could be lost.
    stream.flush();
    return content;
}

// Equal depth keys (ISe and IRPE) keep one fixed order, ISe first, so that
// the same segmentation always pairs the same boundaries.
bool shallowerThan(const LayerNamePtr& a, const LayerNamePtr& b)
{
    // A null name sorts as depth 0, so the comparison never dereferences one.
    const float depthA = a ? a->getDepthOrder() : 0.0f;
    const float depthB = b ? b->getDepthOrder() : 0.0f;
    if (depthA != depthB)
        return depthA < depthB;
    // At equal depth a null name goes before a real one, and two nulls are equivalent. Returning
    // true for both orders of a pair would break the strict ordering that std::sort requires.
    if (!a || !b)
        return !a && b;
    const bool aIsISe = a->getId() == QLatin1String("ISe");
    const bool bIsISe = b->getId() == QLatin1String("ISe");
    if (aIsISe != bIsISe)
        return aIsISe;
    // The last tie-breaker makes the order depend on the ids alone, not on the order in which the
    // names were delivered.
    return a->getId() < b->getId();
}

// The voxels are left for the caller to set; both callers write every one of them.
krv::ImagePtr createVolume(const krv::Vector3<int>& size, const Vector3d& spacing)
{
    return krv::Image::create(krv::ImageBase::UInt8, size,
                              krv::Vector3<double>(spacing.x(), spacing.y(), spacing.z()));
}

// Tested before sizes are cast to std::size_t, where a negative dimension would turn into a huge
// count.
bool hasVoxels(const krv::Vector3<int>& size)
{
    return size.x > 0 && size.y > 0 && size.z > 0;
}

// The volume is a valid 8-bit image by now, so the writer's only check that
// can still fail is the one on creating the file: raised as krv::IOFailure
// naming the file, like every other export. Its write failures already are.
void storeVolume(const krv::ImagePtr& volume, const QString& path, const char* operation)
{
    try {
        krv::ImageTools::storeMetaImage(volume, path);
    } catch (const krv::Assertion& error) {
        throw krv::IOFailure(detail::checkMessage(
            __FILE__, operation,
            QString("Could not write the file \"%1\": %2").arg(QDir::toNativeSeparators(path), error.what())));
    }
}

} // namespace

QList<OCTScanSegPtr> OCTScanUtils::getAllSegmentationsOf(const DataPointer<Study>& study,
                                                         const OCTScanPtr& scan)
{
    std::cout << "OCTScanUtils::getAllSegmentationsOf" << std::endl;
    QList<OCTScanSegPtr> segmentations;
    if (!study)
        return segmentations;
    std::vector<Data*> items;
    study->getAllProcessData(items);
    for (Data* item : items) {
        // Items of the study that do not yield a segmentation pointer come out null here and are
        // skipped.
        const OCTScanSegPtr segmentation(item);
        if (!segmentation)
            continue;
        if (!scan) {
            segmentations.append(segmentation);
            continue;
        }
        // Compared by GUID, so two objects standing for the same scan match. A segmentation
        // without a scan is left out here, though it is listed when no scan is given.
        const OCTScanPtr own = segmentation->getOCTScan();
        if (own && own->getGUID() == scan->getGUID())
            segmentations.append(segmentation);
    }
    return segmentations;
}

krv::ImagePtr OCTScanUtils::getImageVolume(const OCTScanPtr& scan)
{
    const char* const method = "krv::oct::OCTScanUtils::getImageVolume";
    KRV_OCT_CHECK(!scan, method, "OCT scan is null.");
    const krv::Vector3<int> size = scan->getVolumeSize();
    KRV_OCT_CHECK(!hasVoxels(size), method, "No voxels in oct volume.");
    const Vector3d spacing = scan->getVolumeSpacing();
    const QList<krv::ImagePtr> images = scan->getBScanImagesConst();
    // Guards the loop below, which takes one image for each z by index.
    KRV_OCT_CHECK(images.size() != size.z, method, "Dimension mismatch.");

    krv::ImagePtr volume = createVolume(size, spacing);
    // Bytes of one B-scan, one per pixel. For 512 x 496 pixels this is 253952, so B-scan 2 starts
    // at byte 507904. The casts come before the product so that large volumes do not overflow int.
    const std::size_t plane = std::size_t(size.x) * std::size_t(size.y);
    auto* voxels = static_cast<unsigned char*>(volume->getData());
    for (int z = 0; z < size.z; ++z) {
        const krv::ImagePtr& image = images[z];
        KRV_OCT_CHECK(!image, method, "BScan is null.");
        KRV_OCT_CHECK(image->getRows() != size.y, method, "BScan row dimension mismatch.");
        KRV_OCT_CHECK(image->getColumns() != size.x, method, "BScan column dimension mismatch.");
        // The bytes are copied as they are: an image of wider pixels would
        // come out as garbage.
        KRV_OCT_CHECK(image->getPixelTypeId() != krv::ImageBase::UInt8, method,
                      "BScan is not an 8-bit image.");
        const auto* pixels = static_cast<const unsigned char*>(image->getData());
        std::copy(pixels, pixels + plane, voxels + plane * std::size_t(z));
    }
    return volume;
}

krv::ImagePtr OCTScanUtils::getLabelVolume(const OCTScanSegPtr& segmentation)
{
    const char* const method = "krv::oct::OCTScanUtils::getLabelVolume";
    std::cout << "get label volume" << std::endl;
    KRV_OCT_CHECK(!segmentation, method, "OCT segmentation is null.");
    const OCTScanPtr scan = segmentation->getOCTScan();
    KRV_OCT_CHECK(!scan, method, "OCT scan is null.");
    const krv::Vector3<int> size = scan->getVolumeSize();
    const Vector3d spacing = scan->getVolumeSpacing();
    KRV_OCT_CHECK(!hasVoxels(size), method, "No voxels in oct volume.");
    const SegmentationMaskPtr maskItem = segmentation->getSegmentationMask();
    KRV_OCT_CHECK(!maskItem || !maskItem->getMaskMatrix(), method, "Segmentation mask is null.");
    const MaskMatrix& mask = *maskItem->getMaskMatrix();
    // Both loops below read the mask at (z, x) for the whole volume, so its rows must equal the
    // B-scans and its columns the A-scans.
    KRV_OCT_CHECK(mask.rows() != unsigned(size.z) || mask.columns() != unsigned(size.x), method,
                  QString("Mismatch between the mask (%1 x %2) and the volume (%3 x %4).")
                      .arg(mask.rows())
                      .arg(mask.columns())
                      .arg(size.z)
                      .arg(size.x));
    const QList<LayerNamePtr> names = segmentation->getAllLayerNames();

    krv::ImagePtr volume = createVolume(size, spacing);
    auto* voxels = static_cast<unsigned char*>(volume->getData());
    // Label 1 is the region above the first boundary; the boundaries then only count upwards from
    // it.
    std::fill(voxels, voxels + volume->getSizeInBytes(), static_cast<unsigned char>(1));
    const auto voxel = [&](int x, int y, int z) -> unsigned char& {
        return voxels[(std::size_t(z) * size.y + std::size_t(y)) * size.x + std::size_t(x)];
    };

    // Masked columns are cleared first and skipped in the counting below, which keeps 0 reserved
    // for them.
    for (int z = 0; z < size.z; ++z)
        for (int x = 0; x < size.x; ++x)
            if (mask(z, x) != 0)
                for (int y = 0; y < size.y; ++y)
                    voxel(x, y, z) = 0;

    for (const LayerNamePtr& name : names) {
        if (!isExported(name))
            continue;
        const LayerMatrixPtr layer = segmentation->getVolumeLayer(name);
        for (int z = 0; z < size.z; ++z) {
            for (int x = 0; x < size.x; ++x) {
                if (mask(z, x) != 0)
                    continue;
                // Each boundary adds one from its own row down to the bottom. In a column of 5
                // rows with boundaries at rows 1 and 3 the labels become 1, 2, 2, 3, 3. The order
                // of the boundaries does not matter, and one at or past the last row + 1 adds
                // nothing.
                for (int y = (*layer)(z, x); y < size.y; ++y)
                    ++voxel(x, y, z);
            }
        }
    }
    std::cout << "get label volume done" << std::endl;
    return volume;
}

void OCTScanUtils::writeLayersCSV(const OCTScanSegPtr& segmentation, const QString& folder, QStringList* written)
{
    const char* const method = "krv::oct::OCTScanUtils::writeLayersCSV";
    const ExportSource source = checkedFolderExport(segmentation, folder, method);
    for (const LayerNamePtr& name : segmentation->getAllLayerNames()) {
        if (!isExported(name))
            continue;
        const LayerMatrixPtr layer = segmentation->getVolumeLayer(name);
        checkMaskFits(*source.mask, *layer, method);
        // The boundary's row is written as an image row index, not converted to a length.
        const QByteArray content = tabSeparated(
            *source.mask, [&](QTextStream& out, unsigned r, unsigned c) { out << (*layer)(r, c); });
        writeNamed(folder, "layer_" + name->getId() + ".csv", content, method, written);
    }
}

void OCTScanUtils::writeLayersRawUInt16(const OCTScanSegPtr& segmentation, const QString& folder,
                                        QStringList* written)
{
    const char* const method = "krv::oct::OCTScanUtils::writeLayersRawUInt16";
    const ExportSource source = checkedFolderExport(segmentation, folder, method);
    const MaskMatrix& mask = *source.mask;
    for (const LayerNamePtr& name : segmentation->getAllLayerNames()) {
        if (!isExported(name))
            continue;
        const LayerMatrixPtr layer = segmentation->getVolumeLayer(name);
        checkMaskFits(mask, *layer, method);
        QByteArray content;
        content.reserve(int(std::size_t(mask.rows()) * mask.columns() * 2));
        for (unsigned r = 0; r < mask.rows(); ++r) {
            for (unsigned c = 0; c < mask.columns(); ++c) {
                // Masked A-scans get the marker 0xFFFF, as -1 has no place in an unsigned field.
                const unsigned short value = mask(r, c) != 0 ? 0xFFFF : (*layer)(r, c);
                // Low byte first, whatever the machine's own order: row 300 (0x012C) is stored as
                // 2C 01. No header is written, so a reader has to know the numbers of B-scans and
                // A-scans.
                content.append(char(value & 0xFF));
                content.append(char(value >> 8));
            }
        }
        writeNamed(folder, "layer_" + name->getId() + ".raw", content, method, written);
    }
}

void OCTScanUtils::writeThicknessCSV(const OCTScanSegPtr& segmentation, const QString& folder,
                                     QStringList* written)
{
    const char* const method = "krv::oct::OCTScanUtils::writeThicknessCSV";
    const ExportSource source = checkedFolderExport(segmentation, folder, method);
    QList<LayerNamePtr> names = segmentation->getAllLayerNames();
    // Pairs are formed from neighbours in this list, so it must be sorted before the loop.
    std::sort(names.begin(), names.end(), shallowerThan);
    // Spacing is in millimetres: 0.004 gives 4 micrometres per row, and a distance of 50 rows is
    // written as 200.
    const float micrometresPerRow = static_cast<float>(source.scan->getSliceSpacing().y * 1000.0);

    for (int i = 0; i + 1 < names.size(); ++i) {
        if (!isExported(names[i]))
            continue;
        // Boundaries that are not exported are stepped over, not treated as ends. With A, B, C in
        // depth order and B not exportable, the one file is for A and C.
        const auto below = std::find_if(names.begin() + i + 1, names.end(), isExported);
        // No exportable boundary lies deeper, so no later i can form a pair either.
        if (below == names.end())
            break;
        const LayerMatrixPtr top = segmentation->getVolumeLayer(names[i]);
        const LayerMatrixPtr bottom = segmentation->getVolumeLayer(*below);
        const LayerMatrix distance = LayerDistance::absolute(*top, *bottom);
        // The distance matrix is what gets read at the mask's positions, so its shape is the one
        // checked.
        checkMaskFits(*source.mask, distance, method);
        const QByteArray content =
            tabSeparated(*source.mask, [&](QTextStream& out, unsigned r, unsigned c) {
                out << static_cast<float>(static_cast<float>(distance(r, c)) * micrometresPerRow);
            });
        const QString fileName = "thickness_" + names[i]->getId() + "_" + (*below)->getId() + ".csv";
        writeNamed(folder, fileName, content, method, written);
    }
}

void OCTScanUtils::writeMetaImage(const OCTScanPtr& scan, const QString& path)
{
    const char* const method = "krv::oct::OCTScanUtils::writeMetaImage";
    // getImageVolume makes the same check, but failing here names this method in the message.
    KRV_OCT_CHECK(!scan, method, "OCT scan is null.");
    storeVolume(getImageVolume(scan), path, method);
}

void OCTScanUtils::writeMetaImage(const OCTScanSegPtr& segmentation, const QString& path)
{
    // A null segmentation is caught inside getLabelVolume, before the path is used.
    storeVolume(getLabelVolume(segmentation), path, "krv::oct::OCTScanUtils::writeMetaImage");
}

} // namespace krv::oct
