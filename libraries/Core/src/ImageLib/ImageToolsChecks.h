#pragma once

#include "ImageLib/Image.h"

#include <string>

// Checks shared by the sources of krv::ImageTools; internal to the library.
namespace krv::detail {

// Throws krv::InvalidArgument naming the operation for a null image.
void requireImage(const ConstImagePtr& image, const char* operation);

// Throws krv::InvalidArgument unless `other` has `reference`'s pixel type
// and at least as many bytes, so that reading or writing it with
// `reference`'s byte count stays inside its buffer.
void requireMatchingOperand(const Image& reference, const Image& other, const char* operation);

// Throws krv::InvalidArgument unless `other` has at least `reference`'s bytes.
void requireEnoughBytes(const Image& reference, const Image& other, const char* operation);

std::string describeImage(const Image& image);

} // namespace krv::detail
