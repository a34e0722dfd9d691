/*
 * Supplies the texts, colour and depth of the ISe boundary; depth 5 sorts it after the outer
 * nuclear layer at 4.
 */
#include "data/LayerNameISe.h"

namespace krv::oct {

QString LayerNameISe::getId() const
{
    return QStringLiteral("ISe");
}

QString LayerNameISe::getShortName() const
{
    return QStringLiteral("ISe");
}

QString LayerNameISe::getLongName() const
{
    return QStringLiteral("Inner Segment Elipsoids");
}

QColor LayerNameISe::getColor() const
{
    return QColor(255, 128, 242);
}

float LayerNameISe::getDepthOrder() const
{
    return 5.0f;
}

} // namespace krv::oct
