/*
 * Makes the application's options a data item that can be created through the data factory,
 * copied, saved and loaded. Each setter stores its value and then announces a content change,
 * which is how an observer of the item learns that options must be applied again. Saving and
 * loading let the base class go first and stop at its error, so the two attributes here are
 * touched only after the base part succeeded.
 */
#include "AppBase/AppBaseConfig.h"

#include "AppBase/ConfigItemSupport.h"
#include "AppBase/MainWindowConfig.h"
#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"

namespace {

class AppBaseConfigFactory : public CaFactory<Data>::Factory
{
public:
    AppBaseConfigFactory() { Data::getFactory().registerFactory(AppBaseConfig::classId(), this); }
    Data* createInstance() override { return new AppBaseConfig; }
};

const QString touchAttribute = QStringLiteral("m_touchScreenModeEnabled");
const QString showModeAttribute = QStringLiteral("m_showMode");

} // namespace

KRV_FACTORY_REGISTRATION(AppBaseConfigFactory)

AppBaseConfig::AppBaseConfig() = default;

AppBaseConfig::AppBaseConfig(const AppBaseConfig& other)
    : Data(other), m_touchScreenModeEnabled(other.m_touchScreenModeEnabled), m_showMode(other.m_showMode)
{
}

AppBaseConfig& AppBaseConfig::operator=(const AppBaseConfig& other)
{
    // Assigning an item to itself must not announce a change, as nothing changed.
    if (&other != this) {
        m_touchScreenModeEnabled = other.m_touchScreenModeEnabled;
        m_showMode = other.m_showMode;
        // Announces the change, now that all of it is in place.
        Data::operator=(other);
    }
    return *this;
}

AppBaseConfig::~AppBaseConfig() = default;

_krv::StringMixer AppBaseConfig::classId()
{
    return "AppBaseConfig";
}

_krv::StringMixer AppBaseConfig::getClassId() const
{
    return classId();
}

bool AppBaseConfig::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

void AppBaseConfig::setTouchScreenModeEnabled(bool enabled)
{
    m_touchScreenModeEnabled = enabled;
    krv::config::announceContentChange(*this);
}

void AppBaseConfig::setShowMode(ShowMode mode)
{
    m_showMode = mode;
    krv::config::announceContentChange(*this);
}

DataPointer<MainWindowConfig> AppBaseConfig::mainWindowConfig()
{
    return krv::config::childOnDemand<MainWindowConfig>(*this, QStringLiteral("MainWindowConfig"));
}

CaError AppBaseConfig::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    node->writeAttribute(touchAttribute, m_touchScreenModeEnabled);
    // Written as a number, so the enumerator values are part of the stored form: Maximized is
    // written as 2, and renumbering would change what stored options mean.
    node->writeAttribute(showModeAttribute, static_cast<int>(m_showMode));
    return CaError::nullError;
}

CaError AppBaseConfig::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    const CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    node->readAttribute(touchAttribute, m_touchScreenModeEnabled);
    // With showModeCount at 4, a stored 2 becomes Maximized, while a stored 7 leaves m_showMode as
    // it was.
    krv::config::readEnumeration(*node, showModeAttribute, m_showMode, showModeCount);
    return CaError::nullError;
}
