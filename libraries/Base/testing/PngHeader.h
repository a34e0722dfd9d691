#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace krv::test {

// The first bytes of an 8-bit grey PNG that declares width x height pixels:
// signature, header chunk and the compressed first row, then the end. A few
// dozen bytes that promise as much memory as the size asks for; decoding
// them fails for want of the other rows.
QByteArray pngHeaderDeclaring(quint32 width, quint32 height);

} // namespace krv::test
