#pragma once

#include "Widgets/QtExportDataDialog.h"
#include "krvGuiExport.h"

#include <QWizardPage>

class QLabel;

// The last page of the export wizard: entering it exports the selected
// patients into the chosen folder and shows the outcome, with every
// failure and every file left out.
class KRV_GUI_EXPORT QtPerformExportPage : public QWizardPage
{
    Q_OBJECT

public:
    // selection is not owned.
    explicit QtPerformExportPage(PatientExportSelection* selection);
    ~QtPerformExportPage() override;

    void initializePage() override;

private:
    PatientExportSelection* m_selection;
    QLabel* m_label = nullptr;
};
