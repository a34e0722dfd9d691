/*
 * Supplies the id and texts that a lookup answers with when no boundary has the wanted id.
 */
#include "data/LayerNameInvalid.h"

namespace krv::oct {

QString LayerNameInvalid::getId() const
{
    return QStringLiteral("invalid");
}

QString LayerNameInvalid::getShortName() const
{
    return QStringLiteral("Invalid");
}

QString LayerNameInvalid::getLongName() const
{
    return QStringLiteral("Invalid Layer");
}

} // namespace krv::oct
