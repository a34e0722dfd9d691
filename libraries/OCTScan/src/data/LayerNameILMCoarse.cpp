/*
 * Describes the coarse form of the ILM under an id of its own, so both can be stored side by side;
 * depth 100 sorts it behind the final boundaries, and it starts hidden and unexported.
 */
#include "data/LayerNameILMCoarse.h"

namespace krv::oct {

QString LayerNameILMCoarse::getId() const
{
    return QStringLiteral("ILMcoarse");
}

QString LayerNameILMCoarse::getShortName() const
{
    return QStringLiteral("ILM coarse");
}

QString LayerNameILMCoarse::getLongName() const
{
    return QStringLiteral("Internal Limiting Membrane (coarse)");
}

QColor LayerNameILMCoarse::getColor() const
{
    return QColor(Qt::green);
}

float LayerNameILMCoarse::getDepthOrder() const
{
    return 100.0f;
}

bool LayerNameILMCoarse::isVisibleByDefault() const
{
    return false;
}

bool LayerNameILMCoarse::isExportable() const
{
    return false;
}

} // namespace krv::oct
