#pragma once

#include "krvCoreExport.h"

#include "ImageLib/Image.h"
#include "ImageLib/PixelTypes.h"

#include <memory>

namespace krv {

// The image of one uncompressed value type T: one T per pixel, x fastest,
// then y, then z, without gaps. Instantiated for the sixteen uncompressed
// value types inside the library.
template <typename T>
class KRV_CORE_EXPORT ImageT final : public Image
{
public:
    ~ImageT() override;

    ImageT(const ImageT&) = delete;
    ImageT& operator=(const ImageT&) = delete;

    int getSizeInBytes() const override { return m_sizeInBytes; }
    const void* getData() const override { return m_data.get(); }
    void* getData() override { return m_data.get(); }

private:
    friend class Image;

    explicit ImageT(const Vector3<int>& dimensions);

    std::unique_ptr<T[]> m_data;
    Vector3<int> m_size;
    int m_numberOfPixels;
    int m_sizeInBytes;
};

extern template class ImageT<types::UInt8>;
extern template class ImageT<types::Int16>;
extern template class ImageT<types::Int32>;
extern template class ImageT<types::Float>;
extern template class ImageT<types::Double>;
extern template class ImageT<types::RGB16>;
extern template class ImageT<types::RGB24>;
extern template class ImageT<types::RGB32>;
extern template class ImageT<types::RGBA32>;
extern template class ImageT<types::BGR16>;
extern template class ImageT<types::BGR24>;
extern template class ImageT<types::BGR32>;
extern template class ImageT<types::BGRA32>;
extern template class ImageT<types::ARGB32>;
extern template class ImageT<types::YUV444>;
extern template class ImageT<types::UInt16>;

} // namespace krv
