/*
 * Takes a module through activation and deactivation in a fixed order and connects it to the main
 * window. activate() marks the module active, places its main widget, runs its own activate() and
 * last raises its context page; deactivate() leaves the window as it is. The module is held by a
 * QPointer, so methods test it before use and return empty values once it is gone.
 */
#include "AppBase/QtAppModuleProxy.h"

#include "AppBase/AppBase.h"
#include "AppBase/ModuleConfig.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtAppModule.h"
#include "AppBase/QtAppModuleImpl.h"

QtAppModuleProxy::QtAppModuleProxy(QtAppModule* module, QtAppMainWindow* mainWindow)
{
    if (!module || !mainWindow)
        return;
    setObjectName(module->name() + QStringLiteral(" Proxy"));
    // getWidget() is asked only here: a different widget returned later does not reach the stack.
    m_contextIndex = mainWindow->addContextWidget(module->getWidget());
    connect(this, SIGNAL(raiseWidget(int)), mainWindow, SLOT(raiseContextWidget(int)));
    m_enabled = true;
    m_module = module;
}

QtAppModuleProxy::~QtAppModuleProxy()
{
    // Must come before the delete, while the derived module's deactivate() can still be called.
    deactivate();
    delete m_module.data();
}

void QtAppModuleProxy::enable()
{
    setEnabled(true);
}

void QtAppModuleProxy::disable()
{
    setEnabled(false);
}

void QtAppModuleProxy::setEnabled(bool on)
{
    // Disabling does not stop an active module, it only blocks the next activate(). The signal is
    // sent even when the value stays the same.
    m_enabled = on;
    emit enabled(on);
}

QtAppModule* QtAppModuleProxy::module() const
{
    return m_module.data();
}

QString QtAppModuleProxy::moduleName() const
{
    return m_module ? m_module->name() : QString();
}

const DataPointer<Data> QtAppModuleProxy::moduleConfiguration() const
{
    return m_module ? m_module->configuration() : DataPointer<Data>();
}

const DataPointer<ModuleConfig> QtAppModuleProxy::moduleGeneralOptions() const
{
    return m_module ? m_module->implementation()->generalOptions() : DataPointer<ModuleConfig>();
}

void QtAppModuleProxy::storeConfiguration()
{
    if (m_module)
        m_module->implementation()->storeConfiguration();
}

bool QtAppModuleProxy::operator==(const QtAppModule* module) const
{
    return m_module.data() == module;
}

void QtAppModuleProxy::activate()
{
    if (!m_enabled || !m_module || m_module->isActive())
        return;
    // Sent while isActive() is still false for this module.
    emit aboutToActivate();
    QtAppModuleImpl* impl = m_module->implementation();
    impl->preActivate();
    // A module without a main widget leaves the module area as it is.
    if (QWidget* widget = m_module->getMainWidget()) {
        AppBase* application = AppBase::instance();
        auto* mainWindow = application ? qobject_cast<QtAppMainWindow*>(application->getMainWindow()) : nullptr;
        if (mainWindow)
            mainWindow->occupyWindow(this, widget);
    }
    m_module->activate();
    impl->postActivate();
    emit raiseWidget(m_contextIndex);
}

void QtAppModuleProxy::activate(bool on)
{
    if (on)
        activate();
    else
        deactivate();
}

void QtAppModuleProxy::deactivate()
{
    // Also when disabled: a module the list leaves must not stay active.
    if (!m_module || !m_module->isActive())
        return;
    QtAppModuleImpl* impl = m_module->implementation();
    impl->preDeactivate();
    m_module->deactivate();
    // Runs after the module's own deactivate(), during which isActive() is still true.
    impl->postDeactivate();
}
