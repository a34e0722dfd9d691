#pragma once

#include "AppBase/QtModuleSelector.h"
#include "krvGuiExport.h"

class QLabel;
class QPushButton;

// The module selector that steps: the active module's name over "Prev" and
// "Next", each disabled where there is no module to step to.
class KRV_GUI_EXPORT QtModuleStepper : public QtModuleSelector
{
    Q_OBJECT

public:
    QtModuleStepper();
    ~QtModuleStepper() override;

public slots:
    void addModule(QString name, int index) override;
    void moduleActivated(QString name, int index) override;
    void moduleDeactivated(QString name, int index) override;
    void moduleDisabled(QString name, int index) override;
    void moduleEnabled(QString name, int index) override;

private:
    QPushButton* m_prev;
    QPushButton* m_next;
    QLabel* m_label;
    int m_highestIndex = 0;
};
