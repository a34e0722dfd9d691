#pragma once

#include "AppBase/QtModuleSelector.h"
#include "krvGuiExport.h"

#include <QIcon>
#include <QMap>

#include <array>

class QtMyTabBar;

// The module selector of tabs: one tab per module, followed by tool tabs
// that request a screenshot, the configuration dialog, the configuration
// file editor or the exit. The tools' requests go to the application's main
// window.
class KRV_GUI_EXPORT QtModuleTabSelector : public QtModuleSelector
{
    Q_OBJECT

public:
    explicit QtModuleTabSelector(Position position = Top, bool screenshot = true, bool config = true,
                                 bool configFileEditor = true, bool exit = true);
    ~QtModuleTabSelector() override;

signals:
    void exitRequestSGN();
    void configRequestSGN();
    void configFileEditorRequestSGN();
    void screenShotRequestSGN();

public slots:
    void addModule(QString name, int index) override;
    void moduleActivated(QString name, int index) override;
    void moduleDeactivated(QString name, int index) override;
    void moduleDisabled(QString name, int index) override;
    void moduleEnabled(QString name, int index) override;

private slots:
    void currentTabChanged(int index);
    void toolButtonClickedSL(int index);

private:
    enum Tool { Screenshot = 0, Configuration = 1, ConfigFileEditor = 2, Exit = 3 };

    void addTool(Tool tool);
    // The icon in a transparent picture 2 pixels larger (plus the offset),
    // turned to stand upright on a tab bar at the left or right.
    QIcon createOffsetIcon(const QIcon& icon, int dx, int dy);

    QtMyTabBar* m_tabBar;
    QMap<int, int> m_moduleToTab;
    QMap<int, int> m_tabToModule;
    // Each created tool's position among the tool tabs; -1 for a tool not
    // created.
    std::array<int, 4> m_toolIndexes{-1, -1, -1, -1};
};
