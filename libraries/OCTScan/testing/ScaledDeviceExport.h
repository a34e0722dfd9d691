#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace krv::test {

// A device's export XML grown from a real one (the down-scaled sample):
// the segmentation lines of its first B-scan stretched to aScans values
// each, its own values taken in turn, and that B-scan repeated after its
// images for as long as the XML stays within size bytes. So the XML keeps
// the device's elements, indentation and numbers, as an export of several
// volumes of B-scans of aScans A-scans would have them. Throws
// std::runtime_error when sample holds no B-scan with segmentation lines.
QByteArray scaledDeviceExport(const QByteArray& sample, int aScans, qint64 size);

} // namespace krv::test
