#pragma once

#include "ImageLib/Image.h"

#include <vector>

// Reads and writes single pixels of any uncompressed image as lists of
// numbers: the value of a scalar pixel; R, G, B (and A) of a colour pixel
// whatever its byte order; Cb, Y, Cr of a YUV444 pixel.
namespace krv::test {

std::vector<double> getPixel(const Image& image, int index);
void setPixel(Image& image, int index, const std::vector<double>& components);

} // namespace krv::test
