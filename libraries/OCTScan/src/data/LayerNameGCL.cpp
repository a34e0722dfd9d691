/*
 * Supplies the texts, colour and depth of the ganglion cell layer; depth 2 sorts it between ILM
 * and INL.
 */
#include "data/LayerNameGCL.h"

namespace krv::oct {

QString LayerNameGCL::getId() const
{
    return QStringLiteral("GCL");
}

QString LayerNameGCL::getShortName() const
{
    return QStringLiteral("GCL");
}

QString LayerNameGCL::getLongName() const
{
    return QStringLiteral("Ganglion Cell Layer");
}

QColor LayerNameGCL::getColor() const
{
    return QColor(128, 242, 255);
}

float LayerNameGCL::getDepthOrder() const
{
    return 2.0f;
}

} // namespace krv::oct
