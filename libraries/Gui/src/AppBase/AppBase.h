#pragma once

#include "Base/CaSubject.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class AppBaseImpl;
class Patient;
class QIcon;
class QtAppModule;
class QtModuleSelector;
class QWidget;
class Study;

// The application object's public face: one instance per process, reached
// through static functions. It publishes the current patient, study and
// data item, which the patient manager sets and the modules and data widgets
// follow: every change is announced first as a subject event on this object
// (no event data), then as the Qt signal of the same meaning.
//
// The state lives in the implementation, which this object owns. Built with
// an implementation that holds state only (the default), the facade works
// without a GUI application or main window. Built with the program's
// arguments, it is the application shell: GUI application object, main
// window, module list, event loop (see AppBaseImpl). The main window is
// held as a QWidget: the window class of the shell derives from it.
class KRV_GUI_EXPORT AppBase : public QObject, public CaSubject
{
    Q_OBJECT

public:
    static const char* const CURRENT_PATIENT_CHANGED;
    static const char* const CURRENT_STUDY_CHANGED;
    static const char* const CURRENT_DATA_ITEM_CHANGED;
    static const char* const TOUCH_SCREEN_MODE_ON;
    static const char* const TOUCH_SCREEN_MODE_OFF;

    // Takes over implementation; null makes one that holds the state only.
    // The new object becomes the instance.
    explicit AppBase(AppBaseImpl* implementation = nullptr);
    // The shell, unless an implementation is given: see AppBaseImpl.
    // argc and argv must outlive the object.
    AppBase(int& argc, char** argv, AppBaseImpl* implementation = nullptr, bool useConfiguration = false,
            bool forceSplashScreen = false);
    // Closes the shell (modules and main window go while the facade is
    // still whole), then deletes the implementation; the instance is then
    // gone.
    ~AppBase() override;

    AppBase(const AppBase&) = delete;
    AppBase& operator=(const AppBase&) = delete;

    // Null before the application object is built and after it is deleted;
    // the static functions below then read nulls and do nothing.
    static AppBase* instance();

    static DataPointer<Patient> getCurrentPatient();
    static DataPointer<Study> getCurrentStudy();
    static DataPointer<Data> getCurrentDataItem();

    // A new patient selects its first study, a new study its first data
    // item; null clears what lies below it. Nothing is announced when the
    // item is the current one already.
    static void setCurrentPatient(DataPointer<Patient> patient);
    static void setCurrentStudy(DataPointer<Study> study);
    static void setCurrentDataItem(DataPointer<Data> item);

    // The wait cursor on the main window, and back; nothing without one.
    static void setBusyCursor();
    static void resetCursor();

    // A patient file of the repository that could not be read (damaged,
    // another user's private file, a folder or a pipe under a patient
    // file's name), and why, in plain words.
    struct UnreadPatientFile
    {
        QString path;
        QString reason;
    };

    // Every patient of the repository that can be read, each with one
    // reference for the caller (release it with Data::unref), appended in
    // listing order; each patient file that cannot be read is appended to
    // unread instead, and the listing goes on past it. The caller tells of
    // those in its own channel: one unreadable file must neither hide the
    // other patients nor be told at every listing. An error only when the
    // repository cannot be listed, which is also reported on "UERROR"
    // (unless its folder cannot be used, which was told where it was found).
    static CaError getPatientList(std::vector<Patient*>& patients, std::vector<UnreadPatientFile>& unread);

    // The implementation's operations of the same names.
    int run();
    bool addModule(QtAppModule* module);
    void setModuleSelector(QtModuleSelector* selector);
    void setApplicationIdentification(const QString& title, const QIcon& icon, const QString& iconText);
    void setTouchScreenModeEnabled(bool enabled);
    void launchSplashScreen();

    AppBaseImpl* implementation() const { return m_impl.get(); }

signals:
    void currentPatientChanged();
    void currentStudyChanged();
    void currentDataItemChanged();
    void touchScreenModeOn();
    void touchScreenModeOff();
    void splashClosed();

public slots:
    // Null once the main window is gone.
    QWidget* getMainWindow();
    void activateModule(QString name);
    void exitApplication();
    void requestScreenshot();
    void requestSystemConfig();
    // There is no patient viewer: does nothing.
    void requestPatientViewer();

private:
    friend class AppBaseImpl;

    // The instance's implementation; null without instance, and while the
    // instance deletes it.
    static AppBaseImpl* impl();

    void sendCurrentPatientChangedEvent();
    void sendCurrentStudyChangedEvent();
    void sendCurrentDataItemChangedEvent();
    void sendTouchScreenModeOnEvent();
    void sendTouchScreenModeOffEvent();
    void sendSplashClosedEvent();

    static AppBase* m_instance;

    std::unique_ptr<AppBaseImpl> m_impl;
};
