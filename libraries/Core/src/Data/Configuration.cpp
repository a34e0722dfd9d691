/*
 * Makes the class Configuration known to the factory of Data, so that loading can create one from
 * its class id, and forwards saving and loading to Data. Its text form comes from running the
 * normal save into a tree held in memory.
 */
#include "Data/Configuration.h"

#include "Base/CaFactory.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"

namespace {

class ConfigurationFactory : public CaFactory<Data>::Factory
{
public:
    ConfigurationFactory() { Data::getFactory().registerFactory(Configuration::classId(), this); }
    Data* createInstance() override { return new Configuration; }
};

} // namespace

KRV_FACTORY_REGISTRATION(ConfigurationFactory)

Configuration::Configuration() = default;

Configuration::Configuration(const Configuration&)
    : StorableData()
{
}

Configuration& Configuration::operator=(const Configuration& other)
{
    // Calls the assignment of Data directly, passing over StorableData, whose own members
    // therefore stay as they are.
    if (&other != this)
        Data::operator=(other);
    return *this;
}

Configuration::~Configuration() = default;

_krv::StringMixer Configuration::classId()
{
    return "Configuration";
}

_krv::StringMixer Configuration::getClassId() const
{
    return classId();
}

bool Configuration::isA(const _krv::StringMixer& id) const
{
    return id == classId() || StorableData::isA(id);
}

CaError Configuration::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    return Data::doSave(node, savedPaths);
}

CaError Configuration::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    return Data::doLoad(node, loadedItems);
}

std::string Configuration::toString() const
{
    DataTree tree;
    CaError error;
    DataTreeNode* node = tree.getRootNode()->insertChildNode(QStringLiteral("Configuration"), error);
    QMap<QString, QString> savedPaths;
    // An error from either step ends in the fixed message below, so callers get a text and no
    // error value.
    if (error == CaError::nullError)
        error = recSave(node, savedPaths);
    if (error != CaError::nullError)
        return "Error while serializing the Configuration object !";
    return tree.toString();
}
