#pragma once

#include "AppBase/QtAppModule.h"
#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QtAppMainWindow;
class QtAppModuleProxy;

// The application's modules in registration order (a module's index is its
// position here), with at most one current module. The list owns the
// proxies and through them the modules; it announces what happens to them,
// and selectors and modules steer it through its slots. The first module
// registered becomes active at once.
class KRV_GUI_EXPORT QtModuleList : public QObject
{
    Q_OBJECT

public:
    QtModuleList(QtAppMainWindow* mainWindow, QObject* parent = nullptr);
    // Deactivates every module, stores its configuration and deletes it.
    ~QtModuleList() override;

    QtModuleList(const QtModuleList&) = delete;
    QtModuleList& operator=(const QtModuleList&) = delete;

    // The new module's index; -1 for a null module or when the main window
    // is gone.
    int registerModule(QtAppModule* module);

    // -1 until a module has been made current.
    int currentIndex() const { return m_current; }
    // Null when the current index is outside the list.
    QtAppModuleProxy* currentModuleProxy() const;
    // Empty when there is no current module.
    QString currentName() const;
    // Announces every module, the disabled ones and the current one again,
    // for a selector installed after modules were registered.
    void generateEvents();
    // Stores the configuration of every module that has read its own.
    void storeConfigurations();
    // Asks every module in turn before the program quits
    // (QtAppModule::askBeforeQuit): Refused as soon as one refuses, Agreed
    // when one agreed, else NothingToAsk.
    QtAppModule::QuitAnswer askBeforeQuit();

signals:
    void activated(QString name, int index);
    void activated(const QtAppModuleProxy* proxy);
    void deactivated(QString name, int index);
    void enabled(QString name, int index);
    void disabled(QString name, int index);
    void registered(QString name, int index);

public slots:
    // A name no module bears deactivates every module.
    void activate(QString name);
    // An index outside the list deactivates every module; the current one
    // does nothing.
    void activate(int index);
    // Deactivates every module and shows the empty context page; the
    // current index stays.
    void deactivateAll();
    void next();
    void previous();
    // The next (or previous) enabled module, going round from the last to
    // the first and back; nothing when no other module is enabled.
    void nextAround();
    void previousAround();
    void enableModule(QString name);
    void enableModule(int index);
    void disableModule(QString name);
    void disableModule(int index);

private:
    int findIndex(const QString& name) const;
    bool isIndex(int index) const;
    QtAppModuleProxy* proxy(int index) const { return m_proxies[static_cast<size_t>(index)].get(); }
    // The connections of a registered module to the list and the main
    // window; made at registration, cut before the module goes.
    void wireModule(QtAppModule* module, bool connecting);
    void setModuleEnabled(int index, bool enabled);
    // step is +1 or -1.
    void activateAround(int step);

    QPointer<QtAppMainWindow> m_mainWindow;
    std::vector<std::unique_ptr<QtAppModuleProxy>> m_proxies;
    int m_current = -1;
};
