#pragma once

#include "Base/CaSubject.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <iosfwd>
#include <memory>

class AppBase;
class AppBaseConfig;
class Patient;
class QApplication;
class QIcon;
class QSplashScreen;
class QtAppMainWindow;
class QtAppModule;
class QtMessageBoxLogger;
class QtModuleList;
class QtModuleSelector;
class QWidget;
class Study;

// The application behind the facade: the GUI application object, the user
// log channels shown as message boxes, the splash screen, the application
// configuration item, the main window with its module list, the progress
// monitor, the event loop, and the current patient, study and data item,
// whose changes are announced through the facade that owns this object.
//
// Built with the default constructor it holds state only: no GUI
// application, no main window (tests and programs without a shell); a
// window can then be handed over with setMainWindow. The other constructor
// builds the whole shell. Closing it deletes the module list (so every
// module is deactivated and stores its configuration) and the main window
// before the GUI application object.
class KRV_GUI_EXPORT AppBaseImpl : public QObject, public CaSubject
{
    Q_OBJECT

public:
    AppBaseImpl();
    // The shell. Uses the GUI application object that exists already, else
    // makes one with the arguments, which must outlive it. With
    // useConfiguration the configuration item is read from, and at the end
    // of run() written to, the configuration repository.
    AppBaseImpl(int& argc, char** argv, bool useConfiguration, bool forceSplashScreen);
    ~AppBaseImpl() override;

    AppBaseImpl(const AppBaseImpl&) = delete;
    AppBaseImpl& operator=(const AppBaseImpl&) = delete;

    // Shows the main window, runs the event loop until exitApplication()
    // ends it, then stores every module's configuration and, with
    // configuration use, the application's; 0.
    int run();
    // The list owns the module from then on; false for a null module or
    // without list.
    bool addModule(QtAppModule* module);
    void activateModule(const QString& name);
    // Wires the selector to the module list and hands it to the main
    // window, which places and owns it.
    void setModuleSelector(QtModuleSelector* selector);
    void setApplicationIdentification(const QString& title, const QIcon& icon, const QString& iconText);
    // On: the main window's icons grow to 100 x 100, its touch-screen mode
    // is switched on and AppBase::TOUCH_SCREEN_MODE_ON announced. Off: only
    // when it was on, switched off and AppBase::TOUCH_SCREEN_MODE_OFF
    // announced.
    void setTouchScreenModeEnabled(bool enabled);
    // The splash screen whatever the settings say, closing after 2.5 s.
    void launchSplashScreen();

    // Null once the window is deleted.
    QWidget* getMainWindow() const;
    // The main window as the shell's window class; null for another one.
    QtAppMainWindow* appMainWindow() const;
    // Not owned: the window lives by its own parent or its maker.
    void setMainWindow(QWidget* window);
    // Null without shell.
    QtModuleList* moduleList() const;
    DataPointer<AppBaseConfig> applicationConfiguration() const;
    // Null when none is showing.
    QSplashScreen* splashScreen() const;

    void setBusyCursor();
    void resetCursor();

    DataPointer<Patient> getCurrentPatient() const;
    DataPointer<Study> getCurrentStudy() const;
    DataPointer<Data> getCurrentDataItem() const;

    void setCurrentPatient(DataPointer<Patient> patient);
    void setCurrentStudy(DataPointer<Study> study);
    void setCurrentDataItem(DataPointer<Data> item);

public slots:
    void unixSignalHandler(int signal);
    // The configuration dialog over the application configuration item and
    // the current module's options, run modally.
    void showConfigDialog();
    // The settings editor over the application's store, run modally.
    void showConfigFileEditorDialog();
    // A picture of the main window for the current patient: previewed, and
    // kept with the patient when the user saves it. Nothing without a main
    // window.
    void showScreenShotDialog();
    // Stores the current patient and ends the event loop. When that would
    // lose something (the patient cannot be stored, or another program
    // changed or removed its file and it was changed here too), one
    // question names the patient and what would be lost: Yes ends the loop
    // without storing, No keeps the program running and the copy in memory
    // as it is. A copy that another program made stale and that holds
    // nothing of this program's own is read again, which is only logged.
    // The main window's requests to exit come here through its exit
    // decision, so that the user is asked once, not once more by the
    // window.
    void exitApplication();
    void splashCloseSL();

private:
    friend class AppBase;

    // The first study of the patient, or null.
    static DataPointer<Study> firstStudy(Patient* patient);
    // The first child, data item or process-data item of the study, or null.
    static DataPointer<Data> firstItem(Study* study);

    void setApplicationName();
    void loadConfigurationItem();
    void buildMainWindow();
    void initSplashScreen(bool force);
    void showSplashScreenMessage(const QString& text);
    void setLogStreams();
    void restoreLogStreams();
    void setShowMode();
    void storeConfigurationItem();
    // Whether the program may end now (exitApplication): the modules at
    // work are asked first (QtModuleList::askBeforeQuit), then the current
    // patient is stored. ask says whether the main window's plain question
    // is wanted when nothing would be lost and no module asked; blocked
    // that a modal dialog blocks the window, under which only a module's
    // work lets the program end. A request that comes while one is being
    // decided (a second close while its question is open) does nothing:
    // false, and the first goes on as the user answers it.
    bool mayExit(bool ask, bool blocked);
    // What the store of the current patient before the end leaves.
    enum class ExitStore {
        // Nothing would be lost: the usual question, if any, decides.
        Plain,
        // The user agreed to lose what could not be stored.
        Agreed,
        // The user keeps the program open.
        Refused
    };
    // Stores the current patient, asking the one question when quitting
    // would lose what was changed in it here.
    ExitStore storeCurrentPatient();
    // Lets go of the current items without announcing it: the program ends
    // without the copy that the user chose to give up, and no module may
    // store it as the shell closes.
    void letGoOfCurrentItems();
    void reconfigure(CaSubject* subject, void* userData, const char* event, void* callData);
    // Deletes the module list, then the main window this object built.
    void closeShell();

    // The facade that announces the changes; set when it takes this object.
    AppBase* m_appBase = nullptr;
    QPointer<QtModuleList> m_moduleList;
    QPointer<QWidget> m_mainWindow;
    DataPointer<Patient> m_currentPatient;
    DataPointer<Study> m_currentStudy;
    DataPointer<Data> m_currentDataItem;
    DataPointer<AppBaseConfig> m_config;
    std::unique_ptr<QSplashScreen> m_splashScreen;
    bool m_touchScreenModeApplied = false;
    bool m_useConfiguration = false;
    // While mayExit decides, with its questions open.
    bool m_decidingExit = false;
    const QString m_configItemId = QStringLiteral("AppBaseConfiguration");
    const QString m_configName = QStringLiteral("AppBase");

    // Made here only when no GUI application object existed.
    std::unique_ptr<QApplication> m_application;
    // The window built here; deleted when the shell closes.
    QPointer<QtAppMainWindow> m_shellWindow;
    // The streams of "UINFO", "UWARNING" and "UERROR", and what those
    // channels wrote to before.
    std::array<std::unique_ptr<QtMessageBoxLogger>, 3> m_loggers;
    std::array<std::ostream*, 3> m_previousStreams{};
};
