#pragma once

#include "Data/DataPointer.h"
#include "Widgets/QtExportDataDialog.h"
#include "krvGuiExport.h"

#include <QMap>
#include <QString>
#include <QWizardPage>

class QListWidget;
class QListWidgetItem;

// The first page of the export wizard: the patients of the local
// repository, one row each, of which the user selects one or more. The
// application's current patient is offered as it is here (with what was
// not stored yet), and so is the patient to choose, wherever their files
// lie: a patient lives in the repository it was read from, which need not
// be the one the settings name by now. The patient to choose is selected as
// the page opens.
class KRV_GUI_EXPORT QtChoosePatientsPage : public QWizardPage
{
    Q_OBJECT

public:
    // selection (not owned) receives the selected patients; chosen, when
    // not null, is selected at once.
    explicit QtChoosePatientsPage(PatientExportSelection* selection,
                                  const DataPointer<Patient>& chosen = DataPointer<Patient>());
    ~QtChoosePatientsPage() override;

    bool isComplete() const override;

public slots:
    void listSelectionChanged();

private:
    void listPatients();
    // Adds a row for patient, open here, unless a row lists its file
    // already (that row then exports this object); its row, or null where
    // it was never stored or its file holds another patient by now.
    QListWidgetItem* offerOpenPatient(const DataPointer<Patient>& patient);
    QListWidgetItem* addRow(const DataPointer<Patient>& patient, const QString& location, const QString& path);

    // Both by the patient's location in the repository: names need not be
    // unique.
    QMap<QString, DataPointer<Patient>> m_patients;
    QMap<QString, QString> m_paths;
    QListWidget* m_patientList = nullptr;
    bool m_complete = false;
    PatientExportSelection* m_selection;
};
