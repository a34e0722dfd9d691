#include "TestShell.h"

#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/Settings.h"
#include "GuiTestSession.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace krv::test {

namespace {

// Kept in static storage because Qt refers to argc and argv for as long as the application lives.
// The array ends in a null pointer, as main()'s does.
int programArgc = 1;
char programName[] = "krvGuiTests";
char* programArgv[] = {programName, nullptr};

// Counts over the whole process and is never reset, so a test compares the values before and
// after.
int destroyedModules = 0;

} // namespace

TestShell::TestShell(bool useConfiguration, bool forceSplashScreen, bool captureUserLogs)
    : m_application(
          std::make_unique<AppBase>(programArgc, programArgv, nullptr, useConfiguration, forceSplashScreen))
{
    if (captureUserLogs)
        GuiTestSession::captureUserLogs();
}

TestShell::~TestShell() = default;

AppBaseImpl& TestShell::implementation() const
{
    // Needs a live application: after close() neither this nor window() and modules() may be
    // called.
    return *m_application->implementation();
}

QtAppMainWindow& TestShell::window() const
{
    return *implementation().appMainWindow();
}

QtModuleList& TestShell::modules() const
{
    return *implementation().moduleList();
}

void TestShell::close()
{
    m_application.reset();
}

// The previous value is read depending on m_existed, so that member must be declared before
// m_previous.
ScopedSetting::ScopedSetting(const QString& key, const QVariant& value)
    : m_key(key), m_existed(Settings::isKey(key)), m_previous(m_existed ? Settings::get(key, QVariant()) : QVariant())
{
    Settings::set(key, value);
}

ScopedSetting::~ScopedSetting()
{
    // A key that was absent is removed instead of set to an empty value, so that isKey() is false
    // for it again.
    if (m_existed)
        Settings::set(m_key, m_previous);
    else
        Settings::remove(m_key);
}

LabelModule::LabelModule(const QString& name, Journal journal, bool viewLocked)
    : QtAppModule(name, viewLocked), m_journal(std::move(journal)), m_label(new QLabel(name))
{
    // The name serves as the object name as well, so a test can find the label with findChild().
    m_label->setObjectName(name);
    m_label->setAlignment(Qt::AlignCenter);
    // Pale, so that a picture shows how much of the window the module has.
    m_label->setAutoFillBackground(true);
    // This is a copy, which takes effect when it is set on the label again.
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::Window, QColor(0xe3, 0xf2, 0xfd));
    m_label->setPalette(palette);
}

LabelModule::~LabelModule()
{
    ++destroyedModules;
    delete m_label.data();
}

int LabelModule::destroyed()
{
    return destroyedModules;
}

// Gives for example "active idle shown context 0". Without a main window it is just the first
// word, and the context is -1 when there is no stack or the stack is empty.
QString LabelModule::state() const
{
    QStringList parts;
    parts << (isActive() ? "active" : "inactive");
    auto* window = qobject_cast<QtAppMainWindow*>(AppBase::instance()->getMainWindow());
    if (!window)
        return parts.join(' ');
    parts << (window->cursor().shape() == Qt::WaitCursor ? "busy" : "idle");
    // Relative to the window, so a label can count as shown before the window itself is.
    parts << (m_label && m_label->isVisibleTo(window) ? "shown" : "hidden");
    const auto* stack = window->findChild<QStackedWidget*>("contextStack");
    parts << QString("context %1").arg(stack ? stack->currentIndex() : -1);
    return parts.join(' ');
}

void LabelModule::activate()
{
    // A module without a journal works but records nothing.
    if (m_journal)
        m_journal->append(name() + " activate: " + state());
}

void LabelModule::deactivate()
{
    if (m_journal)
        m_journal->append(name() + " deactivate: " + state());
}

QWidget* LabelModule::getMainWidget()
{
    return m_label.data();
}

QStringList tabTexts(const QTabBar* bar)
{
    QStringList tabs;
    // A tab without text appears as its tooltip in brackets, such as "[Patients]", so that the
    // list tells it from a tab with that text.
    for (int i = 0; i < bar->count(); ++i)
        tabs << (bar->tabText(i).isEmpty() ? "[" + bar->tabToolTip(i) + "]" : bar->tabText(i));
    return tabs;
}

void clickTab(QTabBar* bar, int index)
{
    // A real mouse click on the middle of the tab, so the bar reacts as it does to a user and not
    // as to setCurrentIndex().
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
}

void buildDemo(TestShell& shell, const Journal& journal)
{
    shell.application().setApplicationIdentification("Demo", QIcon(), "Demo");
    shell.application().setModuleSelector(new QtModuleTabSelector);
    // All three modules write to the same journal, which therefore shows the order of calls
    // between them.
    for (const char* name : {"Patients", "Segmentation", "Measurement"})
        EXPECT_TRUE(shell.application().addModule(new LabelModule(name, journal)));
}

} // namespace krv::test
