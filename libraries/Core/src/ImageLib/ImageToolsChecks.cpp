/*
 * Validates the arguments of image operations and turns each failure into an InvalidArgument whose
 * text starts with the operation's name. Callers run requireImage on their pointers before the
 * checks that take references.
 */
#include "ImageLib/ImageToolsChecks.h"

#include "Base/Exception.h"

namespace krv::detail {

std::string describeImage(const Image& image)
{
    const Vector3<int>& d = image.getDimensions();
    return "pixel type " + std::to_string(int(image.getPixelTypeId())) + ", "
           + std::to_string(d.x) + " x " + std::to_string(d.y) + " x " + std::to_string(d.z) + ", "
           + std::to_string(image.getSizeInBytes()) + " bytes";
}

void requireImage(const ConstImagePtr& image, const char* operation)
{
    if (!image)
        throw InvalidArgument(std::string(operation) + ": Image pointer is null.");
}

void requireEnoughBytes(const Image& reference, const Image& other, const char* operation)
{
    // Compares bytes, not shapes: for one pixel type, a 4 x 1 x 1 image passes against a 2 x 2 x 1
    // reference.
    if (other.getSizeInBytes() < reference.getSizeInBytes())
        throw InvalidArgument(std::string(operation) + ": the second image (" + describeImage(other)
                              + ") is smaller than the first (" + describeImage(reference) + ").");
}

void requireMatchingOperand(const Image& reference, const Image& other, const char* operation)
{
    // Equal byte counts alone would let a 32-bit float image pass for a 32-bit integer one.
    if (other.getPixelTypeId() != reference.getPixelTypeId())
        throw InvalidArgument(std::string(operation) + ": the images differ in pixel type ("
                              + describeImage(reference) + "; " + describeImage(other) + ").");
    requireEnoughBytes(reference, other, operation);
}

} // namespace krv::detail
