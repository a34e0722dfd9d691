/*
 * Lets the configuration item be created by its class id and hands out its two settings children
 * through one template that looks up, checks and, if needed, creates them.
 */
#include "PMConfig.h"

#include "Base/CaFactory.h"
#include "DataUtils/DataModelConfig.h"
#include "PatientModelConfig.h"

namespace {

class PMConfigFactory : public CaFactory<Data>::Factory
{
public:
    PMConfigFactory()
    {
        createFactory();
        // Registers this very object, so it must live as long as the registry may use it.
        Data::getFactory().registerFactory(PMConfig::classId(), this);
    }
    Data* createInstance() override { return new PMConfig; }
};

} // namespace

KRV_FACTORY_REGISTRATION(PMConfigFactory)

PMConfig::PMConfig() = default;

PMConfig::PMConfig(const PMConfig& other) = default;

PMConfig& PMConfig::operator=(const PMConfig& other) = default;

PMConfig::~PMConfig() = default;

_krv::StringMixer PMConfig::classId()
{
    return "PMConfig";
}

_krv::StringMixer PMConfig::getClassId() const
{
    return classId();
}

bool PMConfig::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

template <class Child>
DataPointer<Child> PMConfig::child(const QString& id)
{
    Data* present = hasChildAndGet(id);
    // The class check makes the cast valid; a child of another class is dropped below with its
    // settings.
    if (present && present->isA(Child::classId()))
        return DataPointer<Child>(present);
    if (present)
        removeChild(id);
    DataPointer<Child> fresh(new Child);
    // Set before adding, so that the next call finds this item by its id.
    fresh->setId(id);
    addChild(fresh.get(), true);
    return fresh;
}

DataPointer<DataModelConfig> PMConfig::dataModelConfig()
{
    return child<DataModelConfig>(QStringLiteral("DataModelConfig"));
}

DataPointer<PatientModelConfig> PMConfig::patientModelConfig()
{
    return child<PatientModelConfig>(QStringLiteral("PatientModelConfig"));
}

// A setting held as a plain member would need writing here and reading in doLoad.
CaError PMConfig::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    return Data::doSave(node, savedPaths);
}

CaError PMConfig::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    return Data::doLoad(node, loadedItems);
}
