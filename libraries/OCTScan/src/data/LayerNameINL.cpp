/*
 * Supplies the texts, colour and depth of the inner nuclear layer; depth 3 sorts it between GCL
 * and ONL.
 */
#include "data/LayerNameINL.h"

namespace krv::oct {

QString LayerNameINL::getId() const
{
    return QStringLiteral("INL");
}

QString LayerNameINL::getShortName() const
{
    return QStringLiteral("INL");
}

QString LayerNameINL::getLongName() const
{
    return QStringLiteral("Inner Nuclear Layer");
}

QColor LayerNameINL::getColor() const
{
    return QColor(242, 255, 128);
}

float LayerNameINL::getDepthOrder() const
{
    return 3.0f;
}

} // namespace krv::oct
