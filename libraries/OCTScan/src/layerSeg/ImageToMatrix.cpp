/*
 * Copies the first slice of an image into a matrix, after checks that make the raw byte copy
 * valid.
 */
#include "layerSeg/ImageToMatrix.h"

#include "data/OCTCheck.h"

#include <cstring>

namespace krv::oct {

krv::DynamicMatrix<unsigned short> imageToMatrix(const krv::ConstImagePtr& image)
{
    const char* const method = "krv::oct::imageToMatrix";
    KRV_OCT_CHECK(image.isNull(), method, "Image is null.");
    KRV_OCT_CHECK(image->getPixelTypeId() != krv::ImageBase::UInt16, method,
                  "Image pixels are not 16-bit unsigned.");
    const krv::Vector3<int>& dimensions = image->getDimensions();
    // Rows come first, so height (y) precedes width (x).
    krv::DynamicMatrix<unsigned short> matrix(static_cast<std::uint32_t>(dimensions.y),
                                              static_cast<std::uint32_t>(dimensions.x));
    const std::size_t bytes = matrix.size() * sizeof(unsigned short);
    // A larger buffer passes, and only its first height times width pixels are copied.
    KRV_OCT_CHECK(static_cast<std::size_t>(image->getSizeInBytes()) < bytes, method,
                  "Image holds no complete slice.");
    // An empty matrix skips memcpy, whose pointers must be valid even for zero bytes.
    if (bytes > 0)
        std::memcpy(matrix.data(), image->getData(), bytes);
    return matrix;
}

} // namespace krv::oct
