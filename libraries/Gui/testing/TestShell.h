#pragma once

#include "AppBase/AppBase.h"
#include "AppBase/QtAppModule.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class AppBaseImpl;
class QTabBar;
class QtAppMainWindow;
class QtModuleList;

namespace krv::test {

// The application shell built the way the program builds it, on the test
// program's application object. The user log channels go back to the
// session's strings after the shell routed them to message boxes, unless
// asked otherwise.
class TestShell
{
public:
    explicit TestShell(bool useConfiguration = false, bool forceSplashScreen = false,
                       bool captureUserLogs = true);
    ~TestShell();

    TestShell(const TestShell&) = delete;
    TestShell& operator=(const TestShell&) = delete;

    AppBase& application() const { return *m_application; }
    AppBaseImpl& implementation() const;
    QtAppMainWindow& window() const;
    QtModuleList& modules() const;

    // Deletes the application object now.
    void close();

private:
    std::unique_ptr<AppBase> m_application;
};

// A setting for the life of the object; afterwards the key holds what it
// held before, or nothing.
class ScopedSetting
{
public:
    ScopedSetting(const QString& key, const QVariant& value);
    ~ScopedSetting();

    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString m_key;
    bool m_existed;
    QVariant m_previous;
};

// Where a recording module writes what happens to it, one line per step.
using Journal = std::shared_ptr<QStringList>;

// A module whose main widget is a label with its name. With a journal it
// writes down its own activate() and deactivate(), with what the shell has
// done by then: whether it counts as active, whether the main window shows
// the busy cursor, whether its label is in the module area, which context
// page is up.
class LabelModule : public QtAppModule
{
    Q_OBJECT

public:
    explicit LabelModule(const QString& name, Journal journal = nullptr, bool viewLocked = false);
    ~LabelModule() override;

    QLabel* label() const { return m_label.data(); }
    // Counted for every module made, alive or not.
    static int destroyed();

public slots:
    void activate() override;
    void deactivate() override;
    QWidget* getMainWidget() override;

private:
    QString state() const;

    Journal m_journal;
    QPointer<QLabel> m_label;
};

// The tabs of the bar: module titles, then "[" + tool tip + "]" for every
// tool tab.
QStringList tabTexts(const QTabBar* bar);
// A click of the left button on the tab.
void clickTab(QTabBar* bar, int index);

// The demo of the shell: a tab selector with its tool tabs and three label
// modules, "Patients", "Segmentation" and "Measurement".
void buildDemo(TestShell& shell, const Journal& journal = nullptr);

} // namespace krv::test
