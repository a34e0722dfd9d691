/*
 * Allocates the buffer of a packed image and instantiates the template for its six group types.
 */
#include "ImageLib/CompressedImageT.h"

#include "ImageLib/krvPixelTraits.h"

namespace krv {

// The byte size is computed from m_numberOfGroups, so the header must keep declaring that count
// before m_sizeInBytes.
template <typename F>
CompressedImageT<F>::CompressedImageT(const Vector3<int>& dimensions)
    : Image(PixelTraits<F>::id, dimensions)
    , m_numberOfGroups(
          countElements(PixelTraits<F>::id, dimensions, PixelTraits<F>::pixelsPerGroup, sizeof(F)))
    , m_size(dimensions)
    , m_sizeInBytes(m_numberOfGroups * static_cast<int>(sizeof(F)))
{
    // A count of zero still gives a valid, empty array.
    m_data.reset(new F[m_numberOfGroups]);
}

template <typename F>
CompressedImageT<F>::~CompressedImageT() = default;

template class CompressedImageT<types::CbYCrY>;
template class CompressedImageT<types::YCbYCr>;
template class CompressedImageT<types::CbYYCrYY>;
template class CompressedImageT<types::Y41P>;
template class CompressedImageT<types::YUYV>;
template class CompressedImageT<types::PbYYPrYY>;

} // namespace krv
