/*
 * Gives the application one facade over an AppBaseImpl, which holds the current patient, study and
 * data item and does the work. The getters and setters for the current items and the cursor go
 * through the latest instance and do nothing, or return an empty pointer, when there is none. The
 * other requests are forwarded directly to the object's own implementation. Changes are announced
 * by the send methods, mostly both through notify and as Qt signals. The patient list is read from
 * the repository through DataIOManager and does not touch the current items.
 */
#include "AppBase/AppBase.h"

#include "AppBase/AppBaseImpl.h"
#include "Base/ErrorWords.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"

const char* const AppBase::CURRENT_PATIENT_CHANGED = "AppBase::CURRENT_PATIENT_CHANGED";
const char* const AppBase::CURRENT_STUDY_CHANGED = "AppBase::CURRENT_STUDY_CHANGED";
const char* const AppBase::CURRENT_DATA_ITEM_CHANGED = "AppBase::CURRENT_DATA_ITEM_CHANGED";
const char* const AppBase::TOUCH_SCREEN_MODE_ON = "AppBase::TOUCH_SCREEN_MODE_ON";
const char* const AppBase::TOUCH_SCREEN_MODE_OFF = "AppBase::TOUCH_SCREEN_MODE_OFF";

AppBase* AppBase::m_instance = nullptr;

// A null implementation is replaced by a default one, so m_impl is set from here until the
// destructor. The newest instance replaces an earlier one as the target of the static calls.
AppBase::AppBase(AppBaseImpl* implementation)
    : m_impl(implementation ? implementation : new AppBaseImpl)
{
    m_impl->m_appBase = this;
    m_instance = this;
}

// When an implementation is passed in, argc, argv and both flags are ignored here; they only reach
// an AppBaseImpl created by this constructor.
AppBase::AppBase(int& argc, char** argv, AppBaseImpl* implementation, bool useConfiguration,
                 bool forceSplashScreen)
    : AppBase(implementation ? implementation
                             : new AppBaseImpl(argc, argv, useConfiguration, forceSplashScreen))
{
}

AppBase::~AppBase()
{
    // Comes first, while the back pointer, m_impl and the instance are still set, so that whatever
    // closing the shell calls can still reach them.
    m_impl->closeShell();
    // Releasing the current items announces nothing: the facade is going.
    m_impl->m_appBase = nullptr;
    m_impl.reset();
    // Static calls after this point find no instance instead of a deleted one.
    if (m_instance == this)
        m_instance = nullptr;
}

AppBase* AppBase::instance()
{
    return m_instance;
}

// Null without an instance, and also once the destructor has released m_impl, so callers have to
// test the result.
AppBaseImpl* AppBase::impl()
{
    return m_instance ? m_instance->m_impl.get() : nullptr;
}

DataPointer<Patient> AppBase::getCurrentPatient()
{
    AppBaseImpl* state = impl();
    return state ? state->getCurrentPatient() : DataPointer<Patient>();
}

DataPointer<Study> AppBase::getCurrentStudy()
{
    AppBaseImpl* state = impl();
    return state ? state->getCurrentStudy() : DataPointer<Study>();
}

DataPointer<Data> AppBase::getCurrentDataItem()
{
    AppBaseImpl* state = impl();
    return state ? state->getCurrentDataItem() : DataPointer<Data>();
}

void AppBase::setCurrentPatient(DataPointer<Patient> patient)
{
    if (AppBaseImpl* state = impl())
        state->setCurrentPatient(patient);
}

void AppBase::setCurrentStudy(DataPointer<Study> study)
{
    if (AppBaseImpl* state = impl())
        state->setCurrentStudy(study);
}

void AppBase::setCurrentDataItem(DataPointer<Data> item)
{
    if (AppBaseImpl* state = impl())
        state->setCurrentDataItem(item);
}

void AppBase::setBusyCursor()
{
    if (AppBaseImpl* state = impl())
        state->setBusyCursor();
}

void AppBase::resetCursor()
{
    if (AppBaseImpl* state = impl())
        state->resetCursor();
}

QWidget* AppBase::getMainWindow()
{
    // Can be asked for even when the implementation is already gone, unlike the forwarding methods
    // below, which need it.
    return m_impl ? m_impl->getMainWindow() : nullptr;
}

int AppBase::run()
{
    return m_impl->run();
}

bool AppBase::addModule(QtAppModule* module)
{
    return m_impl->addModule(module);
}

void AppBase::setModuleSelector(QtModuleSelector* selector)
{
    m_impl->setModuleSelector(selector);
}

void AppBase::setApplicationIdentification(const QString& title, const QIcon& icon, const QString& iconText)
{
    m_impl->setApplicationIdentification(title, icon, iconText);
}

void AppBase::setTouchScreenModeEnabled(bool enabled)
{
    m_impl->setTouchScreenModeEnabled(enabled);
}

void AppBase::launchSplashScreen()
{
    m_impl->launchSplashScreen();
}

void AppBase::activateModule(QString name)
{
    m_impl->activateModule(name);
}

void AppBase::exitApplication()
{
    m_impl->exitApplication();
}

void AppBase::requestScreenshot()
{
    m_impl->showScreenShotDialog();
}

void AppBase::requestSystemConfig()
{
    m_impl->showConfigFileEditorDialog();
}

void AppBase::requestPatientViewer()
{
}

// Appends to both vectors without clearing them. Each patient added carries one reference that the
// caller has to release. An unreadable file does not fail the call: of three locations with the
// second unreadable, patients gains two entries, unread gains one, and nullError is returned.
CaError AppBase::getPatientList(std::vector<Patient*>& patients, std::vector<UnreadPatientFile>& unread)
{
    std::vector<krv::URI> locations;
    CaError error = DataIOManager::patientList(locations);
    if (error != CaError::nullError) {
        // A repository folder that cannot be used was told once, where it
        // was found.
        if (error.getId() != DataTreeIO::folderUnusableError)
            KRV_UERROR << "Patient list is empty. Reason: " << krv::errorWords(error);
        // The caller gets the error even when it was not logged, with both vectors untouched.
        return error;
    }
    for (const krv::URI& location : locations) {
        DataPointer<Patient> patient;
        error = DataIOManager::loadPatient(location, patient);
        if (error != CaError::nullError) {
            const QString path = location.path(QUrl::FullyDecoded);
            // The caller names the file already.
            unread.push_back({path, krv::errorReason(error, path)});
            continue;
        }
        // The caller's reference, which outlives this pointer's.
        patient->ref();
        patients.push_back(patient.get());
    }
    return CaError::nullError;
}

// Observers registered for the notification are told before the slots connected to the signal.
// Neither gets the new patient passed along; it has to be fetched with getCurrentPatient.
void AppBase::sendCurrentPatientChangedEvent()
{
    notify(CURRENT_PATIENT_CHANGED, nullptr);
    emit currentPatientChanged();
}

void AppBase::sendCurrentStudyChangedEvent()
{
    notify(CURRENT_STUDY_CHANGED, nullptr);
    emit currentStudyChanged();
}

void AppBase::sendCurrentDataItemChangedEvent()
{
    notify(CURRENT_DATA_ITEM_CHANGED, nullptr);
    emit currentDataItemChanged();
}

void AppBase::sendTouchScreenModeOnEvent()
{
    notify(TOUCH_SCREEN_MODE_ON, nullptr);
    emit touchScreenModeOn();
}

void AppBase::sendTouchScreenModeOffEvent()
{
    notify(TOUCH_SCREEN_MODE_OFF, nullptr);
    emit touchScreenModeOff();
}

// Only a Qt signal: there is no notification name for it.
void AppBase::sendSplashClosedEvent()
{
    emit splashClosed();
}
