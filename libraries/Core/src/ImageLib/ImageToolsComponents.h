#pragma once

#include "ImageLib/Image.h"

#include <QMap>
#include <QSharedPointer>

namespace krv {

namespace types {

// The colour components of a pixel.
enum Component { RED = 0, GREEN = 1, BLUE = 2, ALPHA = 3 };

} // namespace types

// The result of ImageTools::splitComponents, ordered by component.
using ComponentImages = QMap<types::Component, QSharedPointer<Image>>;

} // namespace krv
