/*
 * Keeps one shared name object per boundary id and supplies the defaults that a boundary may
 * override. A lookup fills the registry first if it is still empty, then searches it by id.
 * Equality compares ids alone.
 */
#include "data/LayerName.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameGCL.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameILMCoarse.h"
#include "data/LayerNameINL.h"
#include "data/LayerNameIRPE.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameISeCoarse.h"
#include "data/LayerNameInvalid.h"
#include "data/LayerNameONL.h"

#include <QMap>

namespace krv::oct {

namespace {

QMap<QString, LayerNamePtr>& registry()
{
    // Built on the first call, so no use of it depends on the order in which static objects are
    // initialised.
    static QMap<QString, LayerNamePtr> names;
    return names;
}

void registerName(const LayerNamePtr& name)
{
    // The key comes from the object itself; a second name with the same id would replace the
    // first.
    registry().insert(name->getId(), name);
}

void fillRegistry()
{
    registerName(std::make_shared<LayerNameILM>());
    registerName(std::make_shared<LayerNameILMCoarse>());
    registerName(std::make_shared<LayerNameGCL>());
    registerName(std::make_shared<LayerNameINL>());
    registerName(std::make_shared<LayerNameONL>());
    registerName(std::make_shared<LayerNameISe>());
    registerName(std::make_shared<LayerNameISeCoarse>());
    registerName(std::make_shared<LayerNameIRPE>());
    registerName(std::make_shared<LayerNameBM>());
    registerName(std::make_shared<LayerNameInvalid>());
}

} // namespace

QColor LayerName::getColor() const
{
    return QColor(Qt::white);
}

float LayerName::getDepthOrder() const
{
    return 0.0f;
}

bool LayerName::isVisibleByDefault() const
{
    return true;
}

bool LayerName::isExportable() const
{
    return true;
}

LayerNamePtr LayerName::getLayerNameById(const QString& id)
{
    // Emptiness is the only sign that filling is due, so a name registered earlier by another
    // route would keep the rest out.
    if (registry().isEmpty())
        fillRegistry();
    const auto found = registry().constFind(id);
    if (found != registry().constEnd())
        return found.value();
    return std::make_shared<LayerNameInvalid>();
}

bool operator==(const LayerName& a, const LayerName& b)
{
    return a.getId() == b.getId();
}

bool operator!=(const LayerName& a, const LayerName& b)
{
    return !(a == b);
}

} // namespace krv::oct
