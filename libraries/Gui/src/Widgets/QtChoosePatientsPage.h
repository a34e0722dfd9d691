#pragma once

#include "Data/DataPointer.h"
#include "Widgets/QtExportDataDialog.h"
#include "krvGuiExport.h"

#include <QMap>
#include <QString>
#include <QWizardPage>

class QListWidget;

// The first page of the export wizard: the patients of the local
// repository, one row each, of which the user selects one or more.
class KRV_GUI_EXPORT QtChoosePatientsPage : public QWizardPage
{
    Q_OBJECT

public:
    // selection (not owned) receives the selected patients.
    explicit QtChoosePatientsPage(PatientExportSelection* selection);
    ~QtChoosePatientsPage() override;

    bool isComplete() const override;

public slots:
    void listSelectionChanged();

private:
    void listPatients();

    // Both by the patient's location in the repository: names need not be
    // unique.
    QMap<QString, DataPointer<Patient>> m_patients;
    QMap<QString, QString> m_paths;
    QListWidget* m_patientList = nullptr;
    bool m_complete = false;
    PatientExportSelection* m_selection;
};
