/*
 * Reports a pixel type pair that has no conversion on standard output, then fails through an
 * assertion.
 */
#include "ImageLib/krvPixelConversions.h"

#include "Base/Exception.h"

#include <iostream>

namespace krv::detail {

void failUnsupportedConversion(const char* sourceName, const char* targetName)
{
    std::cout << "unsupported conversion from " << sourceName << " to " << targetName << std::endl;
    KRV_ASSERT(false);
}

} // namespace krv::detail
