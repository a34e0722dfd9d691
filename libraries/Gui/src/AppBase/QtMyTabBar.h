#pragma once

#include "krvGuiExport.h"

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

#include <vector>

class QKeyEvent;
class QtTabBar;

// A tab bar of module tabs followed by tool tabs. The open module's tab
// stays selected: a module tab clicked (or reached by the arrows) is
// reported, and selected only when the owner says its module is open
// (setCurrentIndex); clicking a tool tab reports the tool by its position
// among the tool tabs. Tools requested before the first module tab wait
// for it. A click gives the bar the
// keyboard; its arrows (also Up and Down on a bar at the left or right)
// move along the module tabs and on past the last one onto the tool tabs,
// stopping at either end. A tool tab reached so is only marked (selected,
// with its tool tip shown, while the module stays open): Space or Return
// starts the tool; Escape, a click or the keyboard leaving the bar selects
// the open module's tab again.
class KRV_GUI_EXPORT QtMyTabBar : public QWidget
{
    Q_OBJECT

public:
    explicit QtMyTabBar(QWidget* parent = nullptr);
    ~QtMyTabBar() override;

    // Inserts a module tab after the module tabs, before the tool tabs;
    // the new tab's index.
    int addTab(const QString& title);
    int addTab(const QIcon& icon, const QString& title);
    // Before any module tab: queues the tool and returns its position in
    // the queue. Afterwards: appends a tool tab with the icon and the tool
    // tip and returns its tab index.
    int addToolButton(const QIcon& icon, const QString& name, const QString& toolTip);

    // The number of module tabs.
    int count() const;
    int currentIndex() const;
    // Selects the module tab as the open module's; asks for its module as
    // a click on it does.
    void setCurrentIndex(int index);
    void setIconSize(const QSize& size);
    void setShape(QTabBar::Shape shape);
    QTabBar::Shape shape() const;

signals:
    void toolButtonClickedSGN(int index);
    void currentChangedSGN(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void currentChangedSL(int index);

private:
    struct PendingTool
    {
        QIcon icon;
        QString name;
        QString toolTip;
    };

    void announceNewSize();
    bool keyPressed(const QKeyEvent& key);
    void markTool(int tab);
    // The open module's tab selected again in place of a marked tool.
    void unmarkTool();
    // Selects the open module's tab again without asking for its module.
    void reselectOpenModuleTab();
    // +1 for an arrow towards the later tabs, -1 towards the earlier ones,
    // 0 for any other key.
    int arrowStep(const QKeyEvent& key) const;

    QtTabBar* m_tabBar;
    std::vector<PendingTool> m_pendingTools;
    QStringList m_toolNames;
    QStringList m_moduleTitles;
    // The open module's tab: the first one, or the one last selected by
    // setCurrentIndex.
    int m_currentIndex = -1;
    // The tool tab that the arrows have marked, -1 for none.
    int m_markedTool = -1;
    bool m_reselecting = false;
};
