#pragma once

#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "krvModulesExport.h"

class DataModelConfig;
class PatientModelConfig;

// The patient manager's configuration item, kept by the module framework in
// the module's stored configuration. It holds the look of the study tree
// and the setup of the patient table as its children "DataModelConfig" and
// "PatientModelConfig", which are stored and loaded as children.
class KRV_MODULES_EXPORT PMConfig : public Data
{
public:
    PMConfig();
    PMConfig(const PMConfig& other);
    PMConfig& operator=(const PMConfig& other);
    ~PMConfig() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // The child of that name; a missing child, or one of another class,
    // is replaced by a default item first.
    DataPointer<DataModelConfig> dataModelConfig();
    DataPointer<PatientModelConfig> patientModelConfig();

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    template <class Child>
    DataPointer<Child> child(const QString& id);
};

// Registers the factory of the item class once; returns 1.
KRV_MODULES_EXPORT int createPMConfigFactory();
