/*
 * Stores a localizer's image, refusing a null one before the member changes.
 */
#include "data/Localizer.h"

#include "data/OCTCheck.h"

namespace krv::oct {

void Localizer::setImage(krv::ImagePtr image)
{
    KRV_OCT_CHECK(image.isNull(), "krv::oct::Localizer::setImage", "Localizer image is null.");
    m_image = image;
}

} // namespace krv::oct
