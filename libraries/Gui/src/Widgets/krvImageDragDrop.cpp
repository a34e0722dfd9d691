/*
 * Moves the image into its member first, then reads the GUID from there.
 */
#include "Widgets/krvImageDragDrop.h"

#include <utility>

namespace dnd {

krvImageDragDrop::krvImageDragDrop(krv::ConstImagePtr image)
    : m_image(std::move(image))
    , m_guid(m_image ? m_image->getGUID() : QString())
{
}

krvImageDragDrop::~krvImageDragDrop() = default;

} // namespace dnd
