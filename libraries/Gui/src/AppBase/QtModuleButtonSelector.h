#pragma once

#include "AppBase/QtModuleSelector.h"
#include "krvGuiExport.h"

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QHBoxLayout;

// The module selector of buttons: a row of checkable buttons, one per
// module, of which only the active module's is checked, followed by tool
// buttons that launch the patient viewer, request a screenshot, the
// configuration dialog or the configuration file editor, or ask to exit.
// A module's button is named after the module: its name, "_" and its
// index.
class KRV_GUI_EXPORT QtModuleButtonSelector : public QtModuleSelector
{
    Q_OBJECT

public:
    explicit QtModuleButtonSelector(Position position = Top, bool patientViewer = true, bool screenshot = true,
                                    bool config = true, bool configFileEditor = true, bool exit = true);
    ~QtModuleButtonSelector() override;

public slots:
    void addModule(QString name, int index) override;
    void moduleActivated(QString name, int index) override;
    void moduleDeactivated(QString name, int index) override;
    void moduleDisabled(QString name, int index) override;
    void moduleEnabled(QString name, int index) override;

protected:
    void showEvent(QShowEvent* event) override;

    // The exclusive group of the module buttons.
    QButtonGroup* moduleGroup() const { return m_group; }
    QGroupBox* groupBox() const { return m_groupBox; }
    // The group box's row: module row, stretch, tool row.
    QHBoxLayout* groupBoxRow() const { return m_groupBoxRow; }
    static QString buttonName(const QString& name, int index);

private slots:
    void buttonClicked(QAbstractButton* button);

private:
    void addToolButtons(const bool (&wanted)[5]);
    // Null when no module button bears that name and index.
    QAbstractButton* find(QString name, int index);
    // Every module button at least as wide as the widest.
    void modifyButtonSizes();

    QButtonGroup* m_group;
    QGroupBox* m_groupBox;
    QHBoxLayout* m_groupBoxRow;
    QHBoxLayout* m_moduleRow;
};
