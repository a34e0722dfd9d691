#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QMap>
#include <QString>
#include <QWizard>

#include <string>

class Patient;

// The repository files of the patients chosen for export, by patient.
using PatientExportSelection = QMap<DataPointer<Patient>, QString>;

// The export wizard: the user picks patients of the local repository, then
// an existing folder, and entering the third page copies the patients with
// their files into a new export folder there (see PatientExporter).
class KRV_GUI_EXPORT QtExportDataDialog : public QWizard
{
    Q_OBJECT

public:
    // A patient given as item (the patient manager's open one) is offered
    // and chosen as the wizard opens, wherever its file lies (see
    // QtChoosePatientsPage). The text and the parent are not used.
    QtExportDataDialog(DataPointer<Data> item, const std::string& text, QWidget* parent = nullptr);
    ~QtExportDataDialog() override;

private:
    PatientExportSelection m_selection;
};
