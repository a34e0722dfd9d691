#pragma once

#include <QStringList>

namespace krv::oct {

class GISliceSegmentationViewer;

namespace test {

// Ids of the visible layer items of the viewer's scene, sorted; one per item.
QStringList shownLayers(const GISliceSegmentationViewer& viewer);
// Ids of the visible layer items with the glow of a layer pointed at while
// Shift is held, sorted.
QStringList glowingLayers(const GISliceSegmentationViewer& viewer);

} // namespace test
} // namespace krv::oct
