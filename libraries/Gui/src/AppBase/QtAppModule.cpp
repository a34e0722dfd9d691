/*
 * Gives modules their common base: calls are forwarded to a QtAppModuleImpl, which keeps the
 * state, and that object's signals are relayed as the module's own. Derived classes supply
 * activate() and deactivate() and may replace the default widgets and quit answer.
 */
#include "AppBase/QtAppModule.h"

#include "AppBase/QtAppModuleImpl.h"
#include "Base/Exception.h"

#include <QWidget>

QtAppModule::QtAppModule(QString name, bool viewLocked)
    : m_impl(std::make_unique<QtAppModuleImpl>(std::move(name), viewLocked))
{
    QtAppModuleImpl* impl = m_impl.get();
    // These connections are matched by text at run time, so a signature must be changed in both
    // classes and here. As connect() stands inside KRV_ASSERT, the macro has to evaluate its
    // argument in every build.
    KRV_ASSERT(connect(impl, SIGNAL(activateNextModule()), this, SIGNAL(activateNextModule())));
    KRV_ASSERT(connect(impl, SIGNAL(activatePrevModule()), this, SIGNAL(activatePrevModule())));
    KRV_ASSERT(connect(impl, SIGNAL(activateModule(QString)), this, SIGNAL(activateModule(QString))));
    KRV_ASSERT(connect(impl, SIGNAL(deactivateAllModules()), this, SIGNAL(deactivateAllModules())));
    KRV_ASSERT(connect(impl, SIGNAL(enableModule(QString)), this, SIGNAL(enableModule(QString))));
    KRV_ASSERT(connect(impl, SIGNAL(disableModule(QString)), this, SIGNAL(disableModule(QString))));
    KRV_ASSERT(connect(impl, SIGNAL(controlAreaSize(int)), this, SIGNAL(controlAreaSize(int))));
    KRV_ASSERT(connect(impl, SIGNAL(enableTouchScreenMode(bool)), this, SIGNAL(enableTouchScreenMode(bool))));
    // Created without a parent on purpose: the destructor takes a missing parent as the sign that
    // the widget is still its own to delete.
    m_contextWidget = new QWidget;
}

QtAppModule::~QtAppModule()
{
    // The main window's context stack owns the widget once it holds it.
    if (m_contextWidget && !m_contextWidget->parent())
        delete m_contextWidget.data();
}

QString QtAppModule::name() const
{
    return m_impl->name();
}

bool QtAppModule::isActive() const
{
    return m_impl->isActive();
}

bool QtAppModule::isViewLocked() const
{
    return m_impl->isViewLocked();
}

void QtAppModule::setViewLocked(bool locked)
{
    m_impl->setViewLocked(locked);
}

DataPointer<Data> QtAppModule::configuration()
{
    return m_impl->configuration();
}

void QtAppModule::setConfiguration(Data* item)
{
    m_impl->setConfiguration(DataPointer<Data>(item));
}

QtAppModule::QuitAnswer QtAppModule::askBeforeQuit()
{
    return QuitAnswer::NothingToAsk;
}

QWidget* QtAppModule::getWidget()
{
    return m_contextWidget.data();
}

QWidget* QtAppModule::getMainWidget()
{
    return nullptr;
}
