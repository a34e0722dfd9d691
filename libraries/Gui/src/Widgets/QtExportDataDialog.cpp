#include "Widgets/QtExportDataDialog.h"

#include "Data/Patient.h"
#include "Widgets/QtChooseExportPathWizardPage.h"
#include "Widgets/QtChoosePatientsPage.h"
#include "Widgets/QtPerformExportPage.h"

QtExportDataDialog::QtExportDataDialog(DataPointer<Data>, const std::string&, QWidget* parent)
    : QWizard(parent)
{
    setWindowTitle(tr("Export Wizard"));
    addPage(new QtChoosePatientsPage(&m_selection));
    addPage(new QtChooseExportPathWizardPage);
    addPage(new QtPerformExportPage(&m_selection));
}

QtExportDataDialog::~QtExportDataDialog() = default;
