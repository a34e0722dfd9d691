#include "DataUtils/PatientItems.h"

#include "Data/Data.h"
#include "Data/Patient.h"
#include "DataUtils/DataIterator.h"

#include <QHash>

namespace krv {

namespace {

// Adds the items of a walk along the links of types that items does not
// hold yet, each named after the item it was reached from.
void addItems(Patient* patient, int types, std::vector<PatientItem>& items, QHash<const Data*, QString>& names)
{
    for (DataIterator position(patient, types); position.isValid(); ++position) {
        Data* item = position.get();
        if (!item || names.contains(item))
            continue;
        const DataIterator parent = position.parent();
        const QString above = parent.isValid() ? names.value(parent.get()) : QString();
        const QString name = !parent.isValid() ? QString()
                             : above.isEmpty() ? item->getId()
                                               : above + QLatin1Char('/') + item->getId();
        names.insert(item, name);
        items.push_back({item, parent.isValid() ? parent.get() : nullptr, name});
    }
}

} // namespace

std::vector<PatientItem> patientItems(Patient* patient)
{
    std::vector<PatientItem> items;
    QHash<const Data*, QString> names;
    // An item is reached once per kind of link and once per item that
    // holds it. It is named after its place among the children first, so
    // that a scan that a segmentation was computed from is the study's
    // scan; only an item that is nobody's child is named below the result
    // that holds it.
    addItems(patient, DataIterator::CHILD, items, names);
    addItems(patient, DataIterator::ALL, items, names);
    return items;
}

} // namespace krv
