#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QtAppModuleImpl;
class QWidget;

// Base of every module, one workflow page of the application: a main widget
// shown in the main window's module area while the module is active, a
// context widget shown in the context area, and a stored configuration.
// Once handed to the application a module belongs to it; the module steers
// the module list and the main window through its signals.
class KRV_GUI_EXPORT QtAppModule : public QObject
{
    Q_OBJECT

public:
    // Throws krv::WatchdogException when its signals cannot be wired.
    QtAppModule(QString name, bool viewLocked = false);
    // Deletes the context widget only when nothing took it.
    ~QtAppModule() override;

    QtAppModule(const QtAppModule&) = delete;
    QtAppModule& operator=(const QtAppModule&) = delete;

    QString name() const;
    bool isActive() const;
    bool isViewLocked() const;
    void setViewLocked(bool locked);

    // The module-specific options (child "ModuleSpecificOptions" of the
    // stored configuration, read on first use), or null.
    DataPointer<Data> configuration();
    // Replaces the module-specific options; null removes them.
    void setConfiguration(Data* item);

    // What a module at work answers when the user asks to quit (the main
    // window's close, "Quit Application"), before anything else is done.
    enum class QuitAnswer {
        // Nothing of the module's stands in the way: the usual question, if
        // any, decides.
        NothingToAsk,
        // The module has settled its work with the user (asked, and done
        // what the user agreed to, or waited for it, saying so): nothing
        // more is asked.
        Agreed,
        // The program keeps running, and the module has told the user why.
        Refused
    };
    // Nothing to ask by default.
    virtual QuitAnswer askBeforeQuit();

public slots:
    // The module's own work when it becomes active, and when it stops.
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    // The context widget; a module may return another one.
    virtual QWidget* getWidget();
    // Null; a module returns the widget to show in the module area.
    virtual QWidget* getMainWidget();

signals:
    void activateNextModule();
    void activatePrevModule();
    void activateModule(QString name);
    void deactivateAllModules();
    void enableModule(QString name);
    void disableModule(QString name);
    void controlAreaSize(int size);
    void enableTouchScreenMode(bool enabled);

private:
    friend class QtAppModuleProxy;

    QtAppModuleImpl* implementation() const { return m_impl.get(); }

    std::unique_ptr<QtAppModuleImpl> m_impl;
    QPointer<QWidget> m_contextWidget;
};
