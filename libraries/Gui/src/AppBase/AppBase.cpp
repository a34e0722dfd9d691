#include "AppBase/AppBase.h"

#include "AppBase/AppBaseImpl.h"
#include "Data/Patient.h"
#include "Data/Study.h"

const char* const AppBase::CURRENT_PATIENT_CHANGED = "AppBase::CURRENT_PATIENT_CHANGED";
const char* const AppBase::CURRENT_STUDY_CHANGED = "AppBase::CURRENT_STUDY_CHANGED";
const char* const AppBase::CURRENT_DATA_ITEM_CHANGED = "AppBase::CURRENT_DATA_ITEM_CHANGED";
const char* const AppBase::TOUCH_SCREEN_MODE_ON = "AppBase::TOUCH_SCREEN_MODE_ON";
const char* const AppBase::TOUCH_SCREEN_MODE_OFF = "AppBase::TOUCH_SCREEN_MODE_OFF";

AppBase* AppBase::m_instance = nullptr;

AppBase::AppBase(AppBaseImpl* implementation)
    : m_impl(implementation ? implementation : new AppBaseImpl)
{
    m_impl->m_appBase = this;
    m_instance = this;
}

AppBase::~AppBase()
{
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

DataPointer<Patient> AppBase::getCurrentPatient()
{
    return m_instance ? m_instance->m_impl->getCurrentPatient() : DataPointer<Patient>();
}

DataPointer<Study> AppBase::getCurrentStudy()
{
    return m_instance ? m_instance->m_impl->getCurrentStudy() : DataPointer<Study>();
}

DataPointer<Data> AppBase::getCurrentDataItem()
{
    return m_instance ? m_instance->m_impl->getCurrentDataItem() : DataPointer<Data>();
}

void AppBase::setCurrentPatient(DataPointer<Patient> patient)
{
    if (m_instance)
        m_instance->m_impl->setCurrentPatient(patient);
}

void AppBase::setCurrentStudy(DataPointer<Study> study)
{
    if (m_instance)
        m_instance->m_impl->setCurrentStudy(study);
}

void AppBase::setCurrentDataItem(DataPointer<Data> item)
{
    if (m_instance)
        m_instance->m_impl->setCurrentDataItem(item);
}

void AppBase::setBusyCursor()
{
    if (m_instance)
        m_instance->m_impl->setBusyCursor();
}

void AppBase::resetCursor()
{
    if (m_instance)
        m_instance->m_impl->resetCursor();
}

QWidget* AppBase::getMainWindow()
{
    return m_impl->getMainWindow();
}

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

void AppBase::sendSplashClosedEvent()
{
    emit splashClosed();
}
