#pragma once

#include "DynamicMatrix.h"

#include <QSharedPointer>

namespace krv::oct {

// One boundary over a whole scan: one row per B-scan, one column per A-scan,
// each entry the boundary's row in the B-scan image.
using LayerMatrix = krv::DynamicMatrix<unsigned short>;
// Masked A-scans of a scan, in the same shape: an entry other than 0 marks one.
using MaskMatrix = krv::DynamicMatrix<unsigned char>;

// Layer and mask matrices travel between the segmentation item, the steps,
// the graph and the utilities as one kind of shared pointer, so that a step
// writes into the very matrix its caller holds.
using LayerMatrixPtr = QSharedPointer<LayerMatrix>;
using MaskMatrixPtr = QSharedPointer<MaskMatrix>;

} // namespace krv::oct
