#pragma once

#include "krvGuiExport.h"

#include <QString>
#include <QWizardPage>

class QLabel;
class QLineEdit;

// The second page of the export wizard: the existing folder the export
// goes into, typed or chosen; registered as the wizard field "exportPath".
class KRV_GUI_EXPORT QtChooseExportPathWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    QtChooseExportPathWizardPage();
    ~QtChooseExportPathWizardPage() override;

    bool isComplete() const override;

public slots:
    void handleBrowseButtonClicked();
    void handleTextEdited(QString text);

private:
    QLineEdit* m_lineEdit = nullptr;
    QLabel* m_messageLabel = nullptr;
    bool m_complete = false;
};
