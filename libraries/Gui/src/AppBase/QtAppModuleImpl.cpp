/*
 * Keeps a module's active flag, view lock and configuration. The pre and post methods bracket the
 * module's own activate() and deactivate(), and each pre call needs its post call to reset the
 * busy cursor. The configuration is loaded by the first method that needs it.
 */
#include "AppBase/QtAppModuleImpl.h"

#include "AppBase/AppBase.h"
#include "AppBase/ConfigItemSupport.h"
#include "AppBase/ControlList.h"
#include "AppBase/ModuleConfig.h"
#include "AppBase/QtModuleConfigWidgetDataFactoryRegistration.h"
#include "AppBase/QtQuadView.h"
#include "Base/LogLine.h"
#include "Data/Configuration.h"
#include "DataUtils/DataFactory.h"
#include "IO/DataIOManager.h"

namespace {

const QString generalOptionsId = QStringLiteral("GeneralModuleOptions");
const QString specificOptionsId = QStringLiteral("ModuleSpecificOptions");

} // namespace

QtAppModuleImpl::QtAppModuleImpl(QString name, bool viewLocked)
    : m_viewLocked(viewLocked), m_name(std::move(name))
{
    setObjectName(m_name);
    createModuleConfigFactory();
    createQtModuleConfigWidgetFactory();
    linkDataToWidget("ModuleConfig", "QtModuleConfigWidget", "Module General Options", 4, "");
}

QtAppModuleImpl::~QtAppModuleImpl() = default;

QString QtAppModuleImpl::configName() const
{
    // "Image  Import" gives "ImageImportModuleConfiguration". Names that differ only in blanks
    // therefore share one stored configuration.
    return m_name.simplified().remove(QLatin1Char(' ')) + QStringLiteral("ModuleConfiguration");
}

void QtAppModuleImpl::loadConfiguration()
{
    if (m_configuration)
        return;
    DataPointer<Configuration> loaded(new Configuration);
    // Whatever a failed load left in the object is dropped. m_configuration is set either way, so
    // callers may use it untested and the load is not repeated.
    if (krv::config::loadStoredConfiguration(configName(), loaded) != CaError::nullError)
        loaded = new Configuration;
    m_configuration = loaded;
}

DataPointer<Data> QtAppModuleImpl::configuration()
{
    loadConfiguration();
    return DataPointer<Data>(m_configuration->hasChildAndGet(specificOptionsId));
}

void QtAppModuleImpl::setConfiguration(DataPointer<Data> item)
{
    loadConfiguration();
    if (Data* previous = m_configuration->hasChildAndGet(specificOptionsId))
        m_configuration->removeChild(previous);
    if (!item)
        return;
    // The child is looked up by this id, so it is set whatever id the item had.
    item->setId(specificOptionsId);
    m_configuration->addChild(item.get(), true);
}

DataPointer<ModuleConfig> QtAppModuleImpl::generalOptions()
{
    loadConfiguration();
    return krv::config::childOnDemand<ModuleConfig>(*m_configuration, generalOptionsId);
}

void QtAppModuleImpl::storeConfiguration()
{
    // Null means that nothing was read in this run, so the stored configuration stays untouched.
    if (!m_configuration)
        return;
    const CaError error = DataIOManager::storeConfiguration(configName(), m_configuration);
    if (error != CaError::nullError)
        KRV_ERROR << "Module: " << m_name << ": Could not store configuration. Reason: " << error.toString();
}

void QtAppModuleImpl::preActivate()
{
    // Set before the module's own activate() runs, so a setViewLocked() call made there reaches
    // the viewer at once.
    m_active = true;
    lockView(m_viewLocked);
    AppBase::setBusyCursor();
}

void QtAppModuleImpl::postActivate()
{
    AppBase::resetCursor();
}

void QtAppModuleImpl::preDeactivate()
{
    AppBase::setBusyCursor();
}

void QtAppModuleImpl::postDeactivate()
{
    // Releases the aspect ratio for the next module; m_viewLocked keeps the wish for the next
    // activation.
    if (m_active)
        lockView(false);
    m_active = false;
    AppBase::resetCursor();
}

void QtAppModuleImpl::setViewLocked(bool locked)
{
    m_viewLocked = locked;
    if (m_active)
        lockView(locked);
}

void QtAppModuleImpl::lockView(bool locked)
{
    QtQuadView* viewer = krv::ControlList::instance()->getViewer();
    // Without a viewer nothing is locked now; preActivate() tries again next time.
    if (!viewer)
        return;
    if (locked)
        viewer->lockAspectRatio();
    else
        viewer->unlockAspectRatio();
}
