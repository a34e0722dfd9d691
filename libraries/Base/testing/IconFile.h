#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace krv::test {

// An icon file of one entry holding image, whose directory declares 256 x
// 256 pixels: an ICO file for type 1, a CUR file for type 2. The toolkit
// decodes an image that is a PNG file at the size the PNG declares,
// whatever the directory says.
QByteArray iconHolding(const QByteArray& image, quint16 type = 1);

} // namespace krv::test
