#pragma once

#include "krvCoreExport.h"

#include "ImageLib/Image.h"

#include <QMap>
#include <QSharedPointer>

namespace krv {

namespace types {

// The colour components of a pixel.
enum Component { RED = 0, GREEN = 1, BLUE = 2, ALPHA = 3 };

} // namespace types

using ComponentImages = QMap<types::Component, QSharedPointer<Image>>;

// One UInt8 image per component of a colour image (the nine RGB-family
// types): red, green and blue, and alpha for the types that carry it. Each
// has the source's dimensions, spacing, origin and orientation and an
// identity of its own; the values are taken as they are, so the 5- and
// 6-bit fields of the 16-bit types stay within 0-31 and 0-63. Any other
// pixel type throws krv::WatchdogException from the colour-type switch and
// creates nothing. The source is not changed.
KRV_CORE_EXPORT ComponentImages splitComponents(const QSharedPointer<Image>& image);

} // namespace krv
