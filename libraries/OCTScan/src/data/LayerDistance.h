#pragma once

#include "DynamicMatrix.h"

namespace krv::oct {

// The distance between two boundaries over a whole scan, entry by entry: the
// thickness of the tissue between them in image rows. Kept beside the scan
// data so that the exports and the layer utilities compute it alike.
class LayerDistance
{
public:
    using LayerMatrix = krv::DynamicMatrix<unsigned short>;

    LayerDistance() = delete;

    // |bottom - top| per entry, whichever of the two lies higher. Throws
    // krv::Assertion when the two matrices differ in shape.
    static LayerMatrix absolute(const LayerMatrix& top, const LayerMatrix& bottom);
};

} // namespace krv::oct
