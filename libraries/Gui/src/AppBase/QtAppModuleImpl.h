#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QObject>
#include <QString>

class Configuration;
class ModuleConfig;

// The state of a module: its name, whether it is active, whether it locks
// the quad view's aspect ratio while active, and its stored configuration
// (the child "GeneralModuleOptions", a ModuleConfig, and the optional child
// "ModuleSpecificOptions"). The configuration is read from the
// configuration repository on first use, at most once per run.
class KRV_GUI_EXPORT QtAppModuleImpl : public QObject
{
    Q_OBJECT

public:
    QtAppModuleImpl(QString name, bool viewLocked);
    ~QtAppModuleImpl() override;

    QString name() const { return m_name; }
    bool isActive() const { return m_active; }
    bool isViewLocked() const { return m_viewLocked; }

    // The name without blanks (runs of white space count as one) followed
    // by "ModuleConfiguration".
    QString configName() const;
    // Reads the stored configuration unless there is one; an empty one
    // when it cannot be read.
    void loadConfiguration();
    // The child "ModuleSpecificOptions", or null.
    DataPointer<Data> configuration();
    // Replaces the child "ModuleSpecificOptions"; null removes it.
    void setConfiguration(DataPointer<Data> item);
    // The child "GeneralModuleOptions", made as a default ModuleConfig
    // when there is none of that class.
    DataPointer<ModuleConfig> generalOptions();
    // Writes the configuration under configName() when it was ever read;
    // a failure is logged on "ERROR".
    void storeConfiguration();

    // Around the module's own activate() and deactivate().
    void preActivate();
    void postActivate();
    void preDeactivate();
    void postDeactivate();

    // Takes effect at once when the module is active.
    void setViewLocked(bool locked);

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
    // Locks or unlocks the quad view's aspect ratio.
    void lockView(bool locked);

    bool m_viewLocked;
    bool m_active = false;
    QString m_name;
    DataPointer<Configuration> m_configuration;
};
