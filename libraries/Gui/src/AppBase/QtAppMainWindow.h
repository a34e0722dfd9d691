#pragma once

#include "AppBase/MainWindowConfig.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class BlockedCloseFilter;
class CaSubject;
class QBoxLayout;
class QStackedWidget;
class QtAppModuleProxy;
class QtMainWinScrollArea;
class QtMainWinSplitter;
class QtModuleSelector;

namespace krv {
class ControlList;
}

// The application's single top-level window: the module area, which shows
// the active module's main widget or the control list's window; the context
// area at its left, a stack with one context widget per module over an
// empty page 0; and the module selector on the side its position names.
// Requests that leave the window for the application (screenshot,
// configuration, configuration file editor, exit, the next or previous
// module) are its signals. Ctrl+Tab and Ctrl+PageDown anywhere in the
// window ask for the next module, Ctrl+Shift+Tab and Ctrl+PageUp for the
// previous one. Closing the window only asks to exit. The module and
// context areas scroll where a module needs more room than the window has:
// the window never grows for it.
class KRV_GUI_EXPORT QtAppMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    QtAppMainWindow(DataPointer<MainWindowConfig> config, QWidget* parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());
    // The modules go before the widgets they show in the window.
    ~QtAppMainWindow() override;

    QtAppMainWindow(const QtAppMainWindow&) = delete;
    QtAppMainWindow& operator=(const QtAppMainWindow&) = delete;

    // Appends the widget to the context stack; its page index.
    int addContextWidget(QWidget* widget);
    // A module's main widget into the module area (null empties it); the
    // controls are hidden and so is the context area.
    void occupyWindow(QtAppModuleProxy* proxy, QWidget* widget);
    // Installs the selector in place of the one before, which is deleted.
    void setModuleSelector(QtModuleSelector* selector);
    void setMaxWindowSize(QRect size);

    // Decides, asking the user as it needs, whether the program may end
    // now; ask says whether the plain question (askExit) is wanted, blocked
    // that a modal dialog blocks the window (blockedCloseRequest). The
    // application object decides in the window's place: it asks the modules
    // at work first, stores the current patient, and asks one question of
    // its own instead when quitting would lose something. Without a
    // decision the window asks the plain question itself.
    using ExitDecision = std::function<bool(bool ask, bool blocked)>;
    void setExitDecision(ExitDecision decision);
    // "Exit <title>? Do you really want to exit?"; whether the answer is Yes.
    bool askExit();

signals:
    void screenShotRequest();
    void configRequest();
    void configFileEditorRequest();
    void moduleActivated(const QtAppModuleProxy* proxy);
    void exitApplication();
    void nextModuleRequest();
    void previousModuleRequest();

public slots:
    void setMainLayoutDirection(MainWindowConfig::LayoutDirections direction);
    // The inner box of the context area takes direction; the outer box runs
    // bottom to top for BottomToTop, right to left for RightToLeft when
    // adjustMainWindowButtons is set, else top to bottom.
    void setSecondaryLayoutDirection(MainWindowConfig::LayoutDirections direction, bool adjustMainWindowButtons);
    void setSecondaryLayoutDirection(MainWindowConfig::LayoutDirections direction);
    void raiseContextWidget(int id);
    void setControlAreaSize(int size);
    void setTouchScreenMode(bool onOrOff);
    void toggleContextAreaVisible();
    // Asks the user unless "Korvel/Application/ExitWithoutRequest" is set,
    // through the exit decision when there is one; exitApplication() when
    // the program may end.
    void exitRequest();
    // The window system's close of the window while a modal dialog blocks
    // it, which Qt itself drops (see BlockedCloseFilter): the exit decision
    // is asked as blocked; without one nothing happens.
    void blockedCloseRequest();
    // The control list's window into the module area, with the context
    // area shown.
    void occupyWindow(krv::ControlList* controlList);

    // Shown for the first time without a size of its own, the window is
    // wide enough (or high enough, beside a selector on the left or right)
    // for the whole module selector, as far as the screen allows.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildRegions();
    void addShortcuts();
    QSize firstSize();
    void addLogo();
    void removeCurrentModuleWidget();
    void setNewCurrentModuleWidget(QWidget* widget);
    void reconfigure(CaSubject* subject, void* userData, const char* event, void* callData);

    QWidget* m_centralWidget = nullptr;
    QtMainWinScrollArea* m_scrollArea = nullptr;
    QWidget* m_moduleArea = nullptr;
    QPointer<QWidget> m_currentModuleWidget;
    QtMainWinSplitter* m_splitter = nullptr;
    QWidget* m_contextArea = nullptr;
    QBoxLayout* m_outerBox = nullptr;
    QBoxLayout* m_innerBox = nullptr;
    QStackedWidget* m_contextStack = nullptr;
    QPointer<QtModuleSelector> m_moduleSelector;
    DataPointer<MainWindowConfig> m_config;
    QList<int> m_savedSizes;
    ExitDecision m_exitDecision;
    std::unique_ptr<BlockedCloseFilter> m_blockedClose;
};
