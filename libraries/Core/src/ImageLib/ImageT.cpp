/*
 * Allocates the pixel buffer of an image and instantiates the class for its sixteen value types,
 * matching the extern declarations in the header.
 */
#include "ImageLib/ImageT.h"

#include "ImageLib/krvPixelTraits.h"

namespace krv {

// Members are initialised in declaration order, so m_numberOfPixels must stay declared before
// m_sizeInBytes, which multiplies it: 24 pixels of 8 bytes give 192.
template <typename T>
ImageT<T>::ImageT(const Vector3<int>& dimensions)
    : Image(PixelTraits<T>::id, dimensions)
    , m_size(dimensions)
    , m_numberOfPixels(countElements(PixelTraits<T>::id, dimensions, 1, sizeof(T)))
    , m_sizeInBytes(m_numberOfPixels * static_cast<int>(sizeof(T)))
{
    // Default-initialised: scalars stay as allocated, colours start black.
    m_data.reset(new T[m_numberOfPixels]);
}

template <typename T>
ImageT<T>::~ImageT() = default;

// A new value type needs a line both here and in the header.
template class ImageT<types::UInt8>;
template class ImageT<types::Int16>;
template class ImageT<types::Int32>;
template class ImageT<types::Float>;
template class ImageT<types::Double>;
template class ImageT<types::RGB16>;
template class ImageT<types::RGB24>;
template class ImageT<types::RGB32>;
template class ImageT<types::RGBA32>;
template class ImageT<types::BGR16>;
template class ImageT<types::BGR24>;
template class ImageT<types::BGR32>;
template class ImageT<types::BGRA32>;
template class ImageT<types::ARGB32>;
template class ImageT<types::YUV444>;
template class ImageT<types::UInt16>;

} // namespace krv
