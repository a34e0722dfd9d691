#pragma once

#include "Data/Data.h"
#include "krvCoreExport.h"

#include <QObject>

namespace krv {

// The Qt side of the typed collections (CollectionDataT): one signal per kind
// of change, emitted after the same change was announced to the subject's
// observers.
class KRV_CORE_EXPORT CollectionDataBase : public Data
{
    Q_OBJECT

public:
    ~CollectionDataBase() override;

signals:
    void itemChangedSig(unsigned int index);
    void itemRemovedSig(unsigned int index);
    void itemAddedSig(unsigned int index);
    void itemSetChangedSig();

protected:
    CollectionDataBase();
    CollectionDataBase(const CollectionDataBase& other);
    CollectionDataBase& operator=(const CollectionDataBase& other);
};

} // namespace krv
