#pragma once

#include <QStringList>

namespace krv::oct {

class GISliceSegmentationViewer;

namespace test {

// Ids of the visible layer items of the viewer's scene, sorted; one per item.
QStringList shownLayers(const GISliceSegmentationViewer& viewer);

} // namespace test
} // namespace krv::oct
