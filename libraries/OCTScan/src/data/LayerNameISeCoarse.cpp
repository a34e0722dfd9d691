/*
 * Describes the coarse form of the ISe boundary under an id of its own; depth 105 sorts it behind
 * the coarse ILM at 100 too, and both flags override the base class's true.
 */
#include "data/LayerNameISeCoarse.h"

namespace krv::oct {

QString LayerNameISeCoarse::getId() const
{
    return QStringLiteral("ISeCoarse");
}

QString LayerNameISeCoarse::getShortName() const
{
    return QStringLiteral("ISe coarse");
}

QString LayerNameISeCoarse::getLongName() const
{
    return QStringLiteral("Inner Segment Elipsoids (coarse)");
}

QColor LayerNameISeCoarse::getColor() const
{
    return QColor(Qt::magenta);
}

float LayerNameISeCoarse::getDepthOrder() const
{
    return 105.0f;
}

bool LayerNameISeCoarse::isVisibleByDefault() const
{
    return false;
}

bool LayerNameISeCoarse::isExportable() const
{
    return false;
}

} // namespace krv::oct
