#pragma once

#include "AppBase/QtAppModule.h"
#include "krvModulesExport.h"

#include <QPointer>

#include <memory>

class QtPatientInfoWidget;
class QtPMControl;
class QWidget;

// The patient manager, the module in which the user chooses the patient
// the other modules work on: its work area is the control "QT_PM_CONTROL"
// (the patient table and study tree), its context area shows the current
// patient. Its configuration item is a PMConfig.
//
// Leaving the module stores the current patient (PatientFiles::store): a
// failure is told to the user. A patient that another program changed or
// removed meanwhile is not stored but read again or let go; when it holds
// changes made here, only after the user said so to the one question. No
// keeps it current as it is here, unstored, and the other tab opens all
// the same: the module list cannot stay on the patient manager.
class KRV_MODULES_EXPORT QtPMModule : public QtAppModule
{
    Q_OBJECT

public:
    // Completes or removes what an ended program left unfinished in the
    // repositories (RepositoryRecovery), and registers the configuration
    // and editing widgets of its own configuration, of patients and of
    // studies.
    QtPMModule();
    ~QtPMModule() override;

public slots:
    void activate() override;
    void deactivate() override;
    // A new panel "Current Patient:" with the current patient's data; the
    // module keeps it up to date.
    QWidget* getWidget() override;

    void currentPatientChangedSlt();

private:
    std::unique_ptr<QtPMControl> m_control;
    QPointer<QtPatientInfoWidget> m_patientInfo;
};
