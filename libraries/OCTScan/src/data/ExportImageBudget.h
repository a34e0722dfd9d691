#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>

namespace krv::oct {

// What the images of one export may declare before any of them is decoded.
// A few hundred bytes of PNG can declare a picture of gigabytes: each image
// is judged by the size its header declares, and every image admitted counts
// towards the scan's total, whether it then decodes or not.
class ExportImageBudget
{
public:
    // Pixels along either side of one image; the devices write well under
    // 2000.
    static constexpr int maximumSide = 8192;
    // Pixels of all images of one scan together: 256 MiB at the 8 bits per
    // pixel a scan keeps, five times a volume of 97 B-scans of 1024 x 496.
    static constexpr qint64 maximumTotal = qint64(1) << 28;

    // Empty when an image of the declared size may be loaded, and it is
    // counted then; otherwise why it may not, for the log.
    QString admit(const QSize& declared);

private:
    qint64 m_admitted = 0;
};

} // namespace krv::oct
