/*
 * Supplies the texts, colour and depth of the inner RPE boundary; depth 5 sorts it between ONL and
 * BM.
 */
#include "data/LayerNameIRPE.h"

namespace krv::oct {

QString LayerNameIRPE::getId() const
{
    return QStringLiteral("IRPE");
}

QString LayerNameIRPE::getShortName() const
{
    return QStringLiteral("IRPE");
}

QString LayerNameIRPE::getLongName() const
{
    return QStringLiteral("Inner RPE");
}

QColor LayerNameIRPE::getColor() const
{
    return QColor(140, 128, 255);
}

float LayerNameIRPE::getDepthOrder() const
{
    return 5.0f;
}

} // namespace krv::oct
