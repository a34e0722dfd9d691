/*
 * Supplies the texts, colour and depth of the outer nuclear layer; depth 4 sorts it between INL
 * and ISe.
 */
#include "data/LayerNameONL.h"

namespace krv::oct {

QString LayerNameONL::getId() const
{
    return QStringLiteral("ONL");
}

QString LayerNameONL::getShortName() const
{
    return QStringLiteral("ONL");
}

QString LayerNameONL::getLongName() const
{
    return QStringLiteral("Outer Nuclear Layer");
}

QColor LayerNameONL::getColor() const
{
    return QColor(255, 180, 66);
}

float LayerNameONL::getDepthOrder() const
{
    return 4.0f;
}

} // namespace krv::oct
