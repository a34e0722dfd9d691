/*
 * Builds images from literal values and reads their pixels or raw bytes back as vectors, so that
 * tests can compare whole images with plain equality.
 */
#pragma once

#include "ImageLib/Image.h"

#include <QString>

#include <cstring>
#include <initializer_list>
#include <vector>

// Small helpers of the image tool tests: images from literal values and
// their values back.
namespace krv::test {

template <typename T>
ImagePtr makeImageOf(ImageBase::PixelTypeId type, const Vector3<int>& dimensions,
                     std::initializer_list<T> values)
{
    ImagePtr image = Image::create(type, dimensions);
    std::vector<T> buffer(values);
    // A short list is padded with zero pixels and a long one is cut: {1, 2, 3} for a 2x2x1 image
    // becomes 1, 2, 3, 0.
    buffer.resize(std::size_t(image->getNumberOfPixels()));
    if (!buffer.empty())
        std::memcpy(image->getData(), buffer.data(), buffer.size() * sizeof(T));
    return image;
}

template <typename T>
std::vector<T> valuesOf(const Image& image)
{
    // T has to be the pixel type of the image; the cast checks nothing.
    const auto* data = static_cast<const T*>(image.getData());
    return std::vector<T>(data, data + image.getNumberOfPixels());
}

inline std::vector<unsigned char> bytesOf(const Image& image)
{
    const auto* data = static_cast<const unsigned char*>(image.getData());
    return std::vector<unsigned char>(data, data + image.getSizeInBytes());
}

inline void fillBytes(Image& image, unsigned seed)
{
    auto* data = static_cast<unsigned char*>(image.getData());
    // Seed 0 gives 0, 37, 74, 111; the factor is odd, so the pattern repeats only after 256 bytes.
    for (int i = 0; i < image.getSizeInBytes(); ++i)
        data[i] = static_cast<unsigned char>(i * 37 + seed);
}

} // namespace krv::test
