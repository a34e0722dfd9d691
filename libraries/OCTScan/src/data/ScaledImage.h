#pragma once

#include "ImageLib/Image.h"
#include "ImageLib/Vector3.h"

namespace krv::oct {

// A copy of the first slice of an 8-bit grey image resampled to the new
// columns and rows with the toolkit's smooth scaling, the aspect ratio not
// kept. The spacing grows as the image shrinks (old spacing x old size / new
// size), depth spacing kept. Null for an empty target size. Throws
// krv::InvalidArgument for other pixel types: B-scans are always 8-bit grey.
krv::ImagePtr scaleImageSmoothly(const krv::Image& source, const krv::Vector3<int>& dimensions);

} // namespace krv::oct
