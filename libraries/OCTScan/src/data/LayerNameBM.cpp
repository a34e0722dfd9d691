/*
 * Supplies the texts, colour and depth of Bruch's membrane; depth 6 sorts it after the inner RPE
 * at 5.
 */
#include "data/LayerNameBM.h"

namespace krv::oct {

QString LayerNameBM::getId() const
{
    return QStringLiteral("BM");
}

QString LayerNameBM::getShortName() const
{
    return QStringLiteral("BM");
}

QString LayerNameBM::getLongName() const
{
    return QStringLiteral("Bruch's Membrane");
}

QColor LayerNameBM::getColor() const
{
    return QColor(128, 242, 255);
}

float LayerNameBM::getDepthOrder() const
{
    return 6.0f;
}

} // namespace krv::oct
