#pragma once

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "Data/DataPointer.h"
#include "ImageLib/Image.h"

#include <QList>
#include <QString>
#include <QStringList>

class Study;

namespace krv::oct {

// Whole-volume views of a scan and its segmentations, and the files that
// carry them to other tools. Volumes are 8-bit images of A-scans x image rows
// x B-scans with the scan's volume spacing. Every export file is written
// completely or not at all: a file that cannot be written raises
// krv::IOFailure naming it, and no half-written file is left behind.
class OCTScanUtils
{
public:
    OCTScanUtils() = delete;

    // The segmentations among the study's process data, in their order; with
    // a scan, only those of that scan (by GUID).
    static QList<OCTScanSegPtr> getAllSegmentationsOf(const DataPointer<Study>& study,
                                                      const OCTScanPtr& scan);

    // The B-scan images stacked into one volume.
    static krv::ImagePtr getImageVolume(const OCTScanPtr& scan);

    // 1 + the number of exportable boundaries at or above each voxel; masked
    // A-scans are 0 from top to bottom.
    static krv::ImagePtr getLabelVolume(const OCTScanSegPtr& segmentation);

    // The folder writers below append the name of each file to written, when
    // given, as soon as it is whole: also those written before a failure.

    // "layer_<id>.csv" per exportable boundary: one line per B-scan, every
    // field followed by a tab, the row of the boundary or -1 where masked.
    static void writeLayersCSV(const OCTScanSegPtr& segmentation, const QString& folder,
                               QStringList* written = nullptr);

    // "layer_<id>.raw" per exportable boundary: B-scan after B-scan, one
    // 16-bit little-endian row per A-scan, 0xFFFF where masked.
    static void writeLayersRawUInt16(const OCTScanSegPtr& segmentation, const QString& folder,
                                     QStringList* written = nullptr);

    // "thickness_<upper>_<lower>.csv" per pair of consecutive exportable
    // boundaries in depth order: the thickness in micrometres, or -1 where
    // masked. Boundaries of equal depth keep one fixed order (ISe first), so
    // one segmentation always gives the same files.
    static void writeThicknessCSV(const OCTScanSegPtr& segmentation, const QString& folder,
                                  QStringList* written = nullptr);

    // The scan volume, or the label volume of the segmentation, as a
    // MetaImage file.
    static void writeMetaImage(const OCTScanPtr& scan, const QString& path);
    static void writeMetaImage(const OCTScanSegPtr& segmentation, const QString& path);
};

} // namespace krv::oct
