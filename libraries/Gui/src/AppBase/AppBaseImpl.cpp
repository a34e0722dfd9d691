#include "AppBase/AppBaseImpl.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtScreenShotDialog.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataIterator.h"
#include "Widgets/SettingsEditorDialog.h"

#include <QWidget>

#include <iostream>

namespace {

// Makes next current; false when it is the current one already.
template <class T>
bool change(DataPointer<T>& current, const DataPointer<T>& next)
{
    if (next == current)
        return false;
    current = next;
    return true;
}

} // namespace

AppBaseImpl::AppBaseImpl() = default;

AppBaseImpl::~AppBaseImpl() = default;

QWidget* AppBaseImpl::getMainWindow() const
{
    return m_mainWindow.data();
}

void AppBaseImpl::setMainWindow(QWidget* window)
{
    m_mainWindow = window;
}

void AppBaseImpl::setBusyCursor()
{
    if (m_mainWindow)
        m_mainWindow->setCursor(Qt::WaitCursor);
}

void AppBaseImpl::resetCursor()
{
    if (m_mainWindow)
        m_mainWindow->unsetCursor();
}

DataPointer<Patient> AppBaseImpl::getCurrentPatient() const
{
    return m_currentPatient;
}

DataPointer<Study> AppBaseImpl::getCurrentStudy() const
{
    return m_currentStudy;
}

DataPointer<Data> AppBaseImpl::getCurrentDataItem() const
{
    return m_currentDataItem;
}

void AppBaseImpl::setCurrentPatient(DataPointer<Patient> patient)
{
    if (!change(m_currentPatient, patient))
        return;
    if (m_appBase)
        m_appBase->sendCurrentPatientChangedEvent();
    // Without a patient no study of the previous one may stay current.
    setCurrentStudy(firstStudy(patient.get()));
}

void AppBaseImpl::setCurrentStudy(DataPointer<Study> study)
{
    if (!change(m_currentStudy, study))
        return;
    if (m_appBase)
        m_appBase->sendCurrentStudyChangedEvent();
    // Without a study no item of the previous one may stay current.
    setCurrentDataItem(firstItem(study.get()));
}

void AppBaseImpl::setCurrentDataItem(DataPointer<Data> item)
{
    if (!change(m_currentDataItem, item))
        return;
    if (m_appBase)
        m_appBase->sendCurrentDataItemChangedEvent();
}

DataPointer<Study> AppBaseImpl::firstStudy(Patient* patient)
{
    if (!patient)
        return DataPointer<Study>();
    DataIterator position(patient, DataIterator::STUDY);
    for (++position; position.isValid(); ++position) {
        if (position.isStudy())
            return DataPointer<Study>(position.get());
    }
    return DataPointer<Study>();
}

DataPointer<Data> AppBaseImpl::firstItem(Study* study)
{
    if (!study)
        return DataPointer<Data>();
    DataIterator position(study, DataIterator::CHILD | DataIterator::DATA | DataIterator::PROCESS_DATA);
    for (++position; position.isValid(); ++position) {
        if (position.isData() || position.isProcessData() || position.isChild())
            return DataPointer<Data>(position.get());
    }
    return DataPointer<Data>();
}

void AppBaseImpl::showConfigFileEditorDialog()
{
    std::cout << "AppBaseImpl::showConfigFileEditorDialog" << std::endl;
    krv::SettingsEditorDialog dialog;
    dialog.exec();
}

void AppBaseImpl::showScreenShotDialog()
{
    QtScreenShotDialog dialog(m_currentPatient.get());
    dialog.grab(m_mainWindow.data());
}
