/*
 * Supplies the texts, colour and depth of the internal limiting membrane; depth 1 puts it before
 * the other final boundaries.
 */
#include "data/LayerNameILM.h"

namespace krv::oct {

QString LayerNameILM::getId() const
{
    return QStringLiteral("ILM");
}

QString LayerNameILM::getShortName() const
{
    return QStringLiteral("ILM");
}

QString LayerNameILM::getLongName() const
{
    return QStringLiteral("Internal Limiting Membrane");
}

QColor LayerNameILM::getColor() const
{
    return QColor(128, 255, 140);
}

float LayerNameILM::getDepthOrder() const
{
    return 1.0f;
}

} // namespace krv::oct
