#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ModuleConfig;
class QtAppMainWindow;
class QtAppModule;

// The application's hold on one module: it owns the module, runs its
// activation sequence and keeps the page of its context widget in the main
// window's context stack. A disabled proxy does not activate its module; it
// still deactivates it, so that the module list never leaves two modules
// active.
class KRV_GUI_EXPORT QtAppModuleProxy : public QObject
{
    Q_OBJECT

public:
    // Without module or main window the proxy stays disabled and empty.
    QtAppModuleProxy(QtAppModule* module, QtAppMainWindow* mainWindow);
    // Deactivates the module when it is active, then deletes it.
    ~QtAppModuleProxy() override;

    void enable();
    void disable();
    // Announced with enabled(bool).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // Null once the module is gone.
    QtAppModule* module() const;
    QString moduleName() const;
    const DataPointer<Data> moduleConfiguration() const;
    const DataPointer<ModuleConfig> moduleGeneralOptions() const;
    void storeConfiguration();

    // Whether the proxy holds module; a proxy without module equals null.
    bool operator==(const QtAppModule* module) const;

public slots:
    // Does nothing when disabled, without module, or when it is active.
    void activate();
    void activate(bool on);
    // Does nothing without module or when it is not active.
    void deactivate();

signals:
    void enabled(bool enabled);
    void raiseWidget(int index);
    void aboutToActivate();

private:
    QPointer<QtAppModule> m_module;
    bool m_enabled = false;
    int m_contextIndex = -1;
};
