#pragma once

#include "DynamicMatrix.h"
#include "ImageLib/Image.h"

namespace krv::oct {

// The pixels of a single-slice B-scan of 16-bit unsigned pixels as a matrix
// of height rows and width columns, in row order. Other pixel types and null
// images are refused: their buffers do not hold 16-bit rows.
krv::DynamicMatrix<unsigned short> imageToMatrix(const krv::ConstImagePtr& image);

} // namespace krv::oct
