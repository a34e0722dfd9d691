#pragma once

#include "Base/CaError.h"
#include "Data/Configuration.h"
#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "Data/DataTreeNode.h"
#include "krvGuiExport.h"

#include <QString>

// What the stored configuration items of the shell share: loading them,
// announcing a change, child items made on demand, and reading stored
// enumerations.
namespace krv::config {

// DataIOManager::loadConfiguration, except for a configuration never
// stored yet, as on the first start: that one is the null error, with an
// empty configuration, where reading the missing file would print an error
// line of the codec. A stored file that cannot be read is still read, and
// reported.
KRV_GUI_EXPORT CaError loadStoredConfiguration(const QString& name, DataPointer<Configuration>& configuration);

// The item's change, as every setter of a configuration item announces it:
// the Qt signal first, then the subject event.
KRV_GUI_EXPORT void announceContentChange(Data& item);

// The child with the identifier when it is of class T; a child of that
// identifier and another class is replaced by a new default T, entered as a
// persistent child.
template <class T>
DataPointer<T> childOnDemand(Data& parent, const QString& id)
{
    Data* existing = parent.hasChildAndGet(id);
    const DataPointer<T> found(existing);
    if (found)
        return found;
    if (existing)
        parent.removeChild(existing);
    DataPointer<T> made(new T);
    made->setId(id);
    parent.addChild(made.get(), true);
    return made;
}

// Reads the attribute as the number of an enumeration of count values
// (0 to count - 1). A missing attribute, or a number outside the
// enumeration, leaves value as it was: a value the program cannot use would
// otherwise reach the widgets that take it as a direction or a mode.
template <class E>
void readEnumeration(const DataTreeNode& node, const QString& id, E& value, int count)
{
    int number = static_cast<int>(value);
    if (node.readAttribute(id, number) && number >= 0 && number < count)
        value = static_cast<E>(number);
}

} // namespace krv::config
