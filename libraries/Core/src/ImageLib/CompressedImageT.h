#pragma once

#include "krvCoreExport.h"

#include "ImageLib/Image.h"
#include "ImageLib/PixelTypes.h"

#include <memory>

namespace krv {

// The image of one packed YUV format F: a plain sequence of groups of
// consecutive pixels in buffer order. Pixels past the last whole group have
// no storage. Instantiated for the six group types inside the library.
template <typename F>
class KRV_CORE_EXPORT CompressedImageT final : public Image
{
public:
    ~CompressedImageT() override;

    CompressedImageT(const CompressedImageT&) = delete;
    CompressedImageT& operator=(const CompressedImageT&) = delete;

    int getSizeInBytes() const override { return m_sizeInBytes; }
    const void* getData() const override { return m_data.get(); }
    void* getData() override { return m_data.get(); }

private:
    friend class Image;

    explicit CompressedImageT(const Vector3<int>& dimensions);

    std::unique_ptr<F[]> m_data;
    int m_numberOfGroups;
    Vector3<int> m_size;
    int m_sizeInBytes;
};

extern template class CompressedImageT<types::CbYCrY>;
extern template class CompressedImageT<types::YCbYCr>;
extern template class CompressedImageT<types::CbYYCrYY>;
extern template class CompressedImageT<types::Y41P>;
extern template class CompressedImageT<types::YUYV>;
extern template class CompressedImageT<types::PbYYPrYY>;

} // namespace krv
