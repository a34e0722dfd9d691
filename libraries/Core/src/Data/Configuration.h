#pragma once

#include "Data/StorableData.h"
#include "krvCoreExport.h"

#include <string>

// A settings document stored by name in the configuration repository. A
// plain configuration holds nothing beyond the base attributes and its
// children (configuration items); subclasses add their own attributes.
class KRV_CORE_EXPORT Configuration : public StorableData
{
public:
    Configuration();
    // A fresh, empty configuration whatever the source.
    Configuration(const Configuration& other);
    // Takes the item part of other and keeps its own location.
    Configuration& operator=(const Configuration& other);
    ~Configuration() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    // The text of the tree that save would write, below a node named
    // "Configuration" also for subclasses; for display and logging.
    virtual std::string toString() const;

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createConfigurationFactory();
