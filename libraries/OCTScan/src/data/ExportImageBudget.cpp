/*
 * Judges each image by its declared size, first alone and then against what earlier admitted
 * images left of the total.
 */
#include "data/ExportImageBudget.h"

namespace krv::oct {

QString ExportImageBudget::admit(const QSize& declared)
{
    if (!declared.isValid() || declared.isEmpty())
        return QStringLiteral("its header declares no size");
    if (declared.width() > maximumSide || declared.height() > maximumSide) {
        return QStringLiteral("it declares %1 x %2 pixels, more than %3 on a side")
            .arg(declared.width())
            .arg(declared.height())
            .arg(maximumSide);
    }
    const qint64 pixels = qint64(declared.width()) * declared.height();
    // Reaching the total exactly is allowed: four images of 8192 x 8192 fill it, and after them
    // even one pixel is refused.
    if (pixels > maximumTotal - m_admitted) {
        return QStringLiteral("its %1 x %2 pixels would take the scan's images beyond %3 pixels together")
            .arg(declared.width())
            .arg(declared.height())
            .arg(maximumTotal);
    }
    m_admitted += pixels;
    return QString();
}

} // namespace krv::oct
