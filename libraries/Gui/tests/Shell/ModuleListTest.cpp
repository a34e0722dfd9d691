// Modules and their list: registration, the activation sequence, stepping,
// enabling and disabling, and the modules' stored configurations.

#include "AppBase/QtModuleList.h"

#include "AppBase/AppBaseImpl.h"
#include "AppBase/ControlList.h"
#include "AppBase/ModuleConfig.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtAppModuleImpl.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtQuadView.h"
#include "Base/Settings.h"
#include "Data/Configuration.h"
#include "DataUtils/DataFactory.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "QtPrinters.h"
#include "StoredConfigurationFiles.h"
#include "StdoutCapture.h"
#include "TestShell.h"

#include <QFile>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using krv::test::GuiTestSession;
using krv::test::configurationFile;
using krv::test::Journal;
using krv::test::LabelModule;
using krv::test::TestShell;

namespace {

// What the list announced, one line per signal.
class ListLog
{
public:
    // Each connection names m_context as receiver, so Qt drops it when the log is destroyed and no
    // lambda runs with a dangling this. QOverload is needed because activated exists in two forms,
    // one with name and index and one with the proxy. Both are logged, so one activation gives two
    // lines.
    explicit ListLog(QtModuleList& list)
    {
        QObject::connect(&list, QOverload<QString, int>::of(&QtModuleList::activated), &m_context,
                         [this](QString name, int index) { add("activated", name, index); });
        QObject::connect(&list, QOverload<const QtAppModuleProxy*>::of(&QtModuleList::activated), &m_context,
                         [this](const QtAppModuleProxy* proxy) { m_lines << "activated proxy " + proxy->moduleName(); });
        QObject::connect(&list, &QtModuleList::deactivated, &m_context,
                         [this](QString name, int index) { add("deactivated", name, index); });
        QObject::connect(&list, &QtModuleList::registered, &m_context,
                         [this](QString name, int index) { add("registered", name, index); });
        QObject::connect(&list, &QtModuleList::enabled, &m_context,
                         [this](QString name, int index) { add("enabled", name, index); });
        QObject::connect(&list, &QtModuleList::disabled, &m_context,
                         [this](QString name, int index) { add("disabled", name, index); });
    }

    // Hands over the lines and leaves the log empty, so an expectation sees only the signals since
    // the previous take.
    QStringList take()
    {
        QStringList lines;
        lines.swap(m_lines);
        return lines;
    }

private:
    void add(const char* what, const QString& name, int index)
    {
        // The two-argument arg fills %1 and %2 in one pass and the second call fills %3, giving
        // for example "activated C 2".
        m_lines << QString("%1 %2 %3").arg(what, name).arg(index);
    }

    QObject m_context;
    QStringList m_lines;
};

// Declaration order matters here: log needs a constructed shell, and destruction runs backwards.
// So context and log, with their connections, are gone before the journal and the shell they refer
// to.
class Modules : public ::testing::Test
{
protected:
    // Registers label modules A, B, C that write into the journal, and
    // makes their proxies write "about to activate" there too.
    void addThree()
    {
        // The modules get the indexes 0, 1 and 2 in this order, and A becomes active as soon as it
        // is registered. A failed ASSERT leaves only this helper, not the test that called it.
        for (const char* name : {"A", "B", "C"}) {
            modules.push_back(new LabelModule(name, journal));
            ASSERT_TRUE(shell.application().addModule(modules.back()));
        }
        // A proxy is fetched by making its module current. The round starts at 1 because 0 is
        // already current and activating the current index does nothing; ending at 0 leaves A
        // active, which the tests take as their starting state.
        for (int index : {1, 2, 0}) {
            list().activate(index);
            QtAppModuleProxy* proxy = list().currentModuleProxy();
            proxies.insert(proxies.begin(), proxy);
            const QString name = proxy->moduleName();
            QObject::connect(proxy, &QtAppModuleProxy::aboutToActivate, &context,
                             [this, name] { journal->append(name + " about to activate"); });
        }
        // Inserting at the front has left the order A, C, B. Sorting by name makes proxies[i]
        // belong to modules[i].
        std::sort(proxies.begin(), proxies.end(),
                  [](QtAppModuleProxy* a, QtAppModuleProxy* b) { return a->moduleName() < b->moduleName(); });
        // Drops what registration and the round above have written, so that a test sees only its
        // own effects.
        journal->clear();
        log.take();
    }

    QtModuleList& list() { return shell.modules(); }
    bool active(int index) const { return modules[static_cast<size_t>(index)]->isActive(); }
    // Asks the modules themselves, not the list, so it also shows a module left active by mistake.
    // It dereferences every pointer, so a test that deletes a module must erase it from the vector
    // first.
    QStringList activeModules() const
    {
        QStringList names;
        for (const LabelModule* module : modules) {
            if (module->isActive())
                names << module->name();
        }
        return names;
    }

    TestShell shell;
    Journal journal = std::make_shared<QStringList>();
    ListLog log{shell.modules()};
    std::vector<LabelModule*> modules;
    std::vector<QtAppModuleProxy*> proxies;
    QObject context;
};

TEST_F(Modules, TheFirstModuleRegisteredIsActiveAtOnceAndLaterOnesAreNot)
{
    // This reference hides the fixture's vector of the same name for the rest of the test.
    QtModuleList& modules = list();
    // A null module is refused with -1 and leaves no trace: the index stays -1 and the log taken
    // below starts with First.
    EXPECT_EQ(modules.registerModule(nullptr), -1);
    EXPECT_FALSE(shell.application().addModule(nullptr));
    EXPECT_EQ(modules.currentIndex(), -1);
    EXPECT_EQ(modules.currentModuleProxy(), nullptr);
    EXPECT_EQ(modules.currentName(), "");

    EXPECT_EQ(modules.registerModule(new LabelModule("First", journal)), 0);
    EXPECT_EQ(modules.registerModule(new LabelModule("Second", journal)), 1);
    // Registration is announced before the activation it brings about, and the name and index form
    // comes before the proxy form. Second is only registered.
    EXPECT_EQ(log.take(), QStringList({"registered First 0", "activated First 0", "activated proxy First",
                                       "registered Second 1"}));
    EXPECT_EQ(modules.currentIndex(), 0);
    EXPECT_EQ(modules.currentName(), "First");
    ASSERT_NE(modules.currentModuleProxy(), nullptr);
    EXPECT_EQ(modules.currentModuleProxy()->objectName(), "First Proxy");
    EXPECT_EQ(*journal, QStringList({"First activate: active busy shown context 0"}));
}

TEST_F(Modules, SwitchingRunsTheActivationSequenceInItsOrder)
{
    addThree();
    QtAppMainWindow* window = &shell.window();
    auto* stack = window->findChild<QStackedWidget*>("contextStack");
    ASSERT_NE(stack, nullptr);

    // Module i has context page i + 1, and page 0 is shown when no module is active. Going from A
    // to C therefore works under page 1, since the page changes only after both modules have done
    // their part, and ends on page 3.
    list().activate(2);
    // While C works its label is in the module area, the window is busy and
    // C's context page is not up yet; afterwards all is at rest.
    EXPECT_EQ(*journal, QStringList({"A deactivate: active busy shown context 1", "C about to activate",
                                     "C activate: active busy shown context 1"}));
    EXPECT_EQ(log.take(), QStringList({"deactivated A 0", "activated C 2", "activated proxy C"}));
    EXPECT_EQ(stack->currentIndex(), 3);
    EXPECT_NE(window->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(activeModules(), QStringList{"C"});
    EXPECT_TRUE(modules[2]->label()->isVisibleTo(window));
    EXPECT_EQ(modules[0]->label()->parent(), nullptr) << "a widget that leaves the module area has no parent";
    EXPECT_FALSE(modules[0]->label()->isVisible());

    journal->clear();
    // Activation by name takes the same path as by index: C's page 3 stays up during the work,
    // then B's page 1 + 1 = 2 follows.
    list().activate("B");
    EXPECT_EQ(*journal, QStringList({"C deactivate: active busy shown context 3", "B about to activate",
                                     "B activate: active busy shown context 3"}));
    EXPECT_EQ(log.take(), QStringList({"deactivated C 2", "activated B 1", "activated proxy B"}));
    EXPECT_EQ(stack->currentIndex(), 2);
}

TEST_F(Modules, SteppingPastEitherEndDeactivatesEveryModule)
{
    addThree();
    list().activate(2);
    log.take();
    journal->clear();

    // Index 2 is the last, so the step leads past the end. The list announces a deactivation for
    // all three modules, but the journal shows that only C, the active one, has work to do.
    list().next();
    EXPECT_EQ(log.take(), QStringList({"deactivated A 0", "deactivated B 1", "deactivated C 2"}));
    EXPECT_EQ(*journal, QStringList({"C deactivate: active busy shown context 3"}));
    EXPECT_TRUE(activeModules().isEmpty());
    EXPECT_EQ(list().currentIndex(), 2) << "the current index stays";
    EXPECT_EQ(shell.window().findChild<QStackedWidget*>("contextStack")->currentIndex(), 0);

    // The current index does nothing, also now that nothing is active.
    list().activate(2);
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_TRUE(activeModules().isEmpty());

    // Stepping counts from the index that stayed, 2 - 1 = 1, although nothing is active. C is
    // announced as deactivated once more without having been active.
    list().previous();
    EXPECT_EQ(log.take(), QStringList({"deactivated C 2", "activated B 1", "activated proxy B"}));
    EXPECT_EQ(activeModules(), QStringList{"B"});

    // An unknown name is not ignored: it deactivates B, which was active until here.
    list().activate("No such module");
    EXPECT_TRUE(activeModules().isEmpty());
    // Makes the first index current, so that the next step back leads past the front.
    list().activate(0);
    list().previous();
    EXPECT_TRUE(activeModules().isEmpty());
}

TEST_F(Modules, ModulesSteerTheListThroughTheirSignals)
{
    addThree();
    // The cases build on each other: from A, next gives B, the name gives C, previous gives B
    // again, and the last leaves none. Reordering them changes the expected results.
    struct Case
    {
        const char* what;
        std::function<void()> emitting;
        QStringList active;
    };
    // All signals come from A, which is inactive after the first case, so the list must also
    // listen to modules that are not active.
    LabelModule* a = modules[0];
    const Case cases[] = {
        {"next", [a] { emit a->activateNextModule(); }, {"B"}},
        {"by name", [a] { emit a->activateModule("C"); }, {"C"}},
        {"previous", [a] { emit a->activatePrevModule(); }, {"B"}},
        {"none", [a] { emit a->deactivateAllModules(); }, {}},
    };
    for (const Case& c : cases) {
        c.emitting();
        EXPECT_EQ(activeModules(), c.active) << c.what;
    }
    emit a->disableModule("B");
    EXPECT_FALSE(proxies[1]->isEnabled());
    emit a->enableModule("B");
    EXPECT_TRUE(proxies[1]->isEnabled());
}

TEST_F(Modules, EnablingAndDisablingTakesOnlyIndexesOfTheList)
{
    addThree();
    struct Case
    {
        const char* what;
        std::function<void(QtModuleList&)> call;
        QStringList announced;
        std::vector<bool> enabled;
    };
    // The state carries over from case to case, and enabled is the full expected state of A, B and
    // C after the call. Thus the indexes 7 and -1 repeat the state left by "disable 2" and
    // announce nothing.
    const Case cases[] = {
        {"disable 2", [](QtModuleList& l) { l.disableModule(2); }, {"disabled C 2"}, {true, true, false}},
        {"disable 7", [](QtModuleList& l) { l.disableModule(7); }, {}, {true, true, false}},
        {"disable -1", [](QtModuleList& l) { l.disableModule(-1); }, {}, {true, true, false}},
        {"disable by name", [](QtModuleList& l) { l.disableModule("A"); }, {"disabled A 0"}, {false, true, false}},
        {"enable unknown name", [](QtModuleList& l) { l.enableModule("Z"); }, {}, {false, true, false}},
        {"enable 2", [](QtModuleList& l) { l.enableModule(2); }, {"enabled C 2"}, {false, true, true}},
        {"enable by name", [](QtModuleList& l) { l.enableModule("A"); }, {"enabled A 0"}, {true, true, true}},
    };
    for (const Case& c : cases) {
        c.call(list());
        EXPECT_EQ(log.take(), c.announced) << c.what;
        for (size_t i = 0; i < proxies.size(); ++i)
            EXPECT_EQ(proxies[i]->isEnabled(), c.enabled[i]) << c.what << ", module " << i;
    }
    // The proxy has one signal for both directions, with the new state as its argument, so
    // disabling emits enabled(false). The count is asserted because front() on an empty spy would
    // be undefined.
    QSignalSpy announced(proxies[1], SIGNAL(enabled(bool)));
    list().disableModule(1);
    ASSERT_EQ(announced.count(), 1);
    EXPECT_FALSE(announced.front().front().toBool());
}

TEST_F(Modules, ADisabledModuleIsNotActivatedButStillDeactivated)
{
    addThree();
    // A is current and active; disabling leaves it active.
    list().disableModule(0);
    EXPECT_EQ(activeModules(), QStringList{"A"});

    // Two modules are never active at once.
    list().activate(1);
    EXPECT_EQ(activeModules(), QStringList{"B"});

    // Activating the disabled C still takes B down and moves the current index to 2, but C gets
    // neither "about to activate" nor its activation.
    list().disableModule(2);
    journal->clear();
    list().activate(2);
    EXPECT_TRUE(activeModules().isEmpty());
    EXPECT_EQ(*journal, QStringList({"B deactivate: active busy shown context 2"}));
    EXPECT_EQ(list().currentIndex(), 2);

    // The proxy refuses as well when called directly, with or without the argument. Once enabled,
    // the same call works.
    proxies[2]->activate();
    EXPECT_FALSE(active(2));
    proxies[2]->activate(true);
    EXPECT_FALSE(active(2));
    proxies[2]->enable();
    proxies[2]->activate(true);
    EXPECT_TRUE(active(2));
    // Being disabled blocks only the way in: a module that is active when disabled can still be
    // deactivated.
    proxies[2]->disable();
    proxies[2]->activate(false);
    EXPECT_FALSE(active(2));
}

TEST_F(Modules, GeneratedEventsBringALateSelectorUpToDate)
{
    addThree();
    list().activate(1);
    list().disableModule(2);
    log.take();
    // Replays the present state for a listener connected late: the registrations in index order,
    // then the disabled modules, then the current one in both forms. Enabled modules are not
    // announced as such.
    list().generateEvents();
    EXPECT_EQ(log.take(), QStringList({"registered A 0", "registered B 1", "registered C 2", "disabled C 2",
                                       "activated B 1", "activated proxy B"}));
}

TEST_F(Modules, AViewLockedModuleLocksTheViewerWhileItIsActive)
{
    // The last argument makes the module view-locked. Free is registered first and so becomes the
    // active one, which leaves the viewer unlocked until Locked is activated.
    auto* locked = new LabelModule("Locked", journal, true);
    shell.application().addModule(new LabelModule("Free", journal));
    shell.application().addModule(locked);
    QtQuadView* viewer = krv::ControlList::instance()->getViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->isAspectRatioLocked());

    list().activate("Locked");
    EXPECT_TRUE(viewer->isAspectRatioLocked());
    // A change made while the module is active reaches the viewer at once, in both directions.
    locked->setViewLocked(false);
    EXPECT_FALSE(viewer->isAspectRatioLocked());
    locked->setViewLocked(true);
    EXPECT_TRUE(viewer->isAspectRatioLocked());
    // Leaving the module releases the viewer only; the module keeps its own flag, as the last line
    // checks.
    list().activate("Free");
    EXPECT_FALSE(viewer->isAspectRatioLocked());
    EXPECT_TRUE(locked->isViewLocked());
}

TEST_F(Modules, TheProxyComparesWithItsModuleAndForgetsADeletedOne)
{
    addThree();
    EXPECT_TRUE(*proxies[1] == modules[1]);
    EXPECT_FALSE(*proxies[1] == modules[0]);
    EXPECT_FALSE(*proxies[1] == nullptr);

    // B is made active first, so that the module deleted is the one the list holds as current.
    list().activate(1);
    delete modules[1];
    // From here modules[1] is C, while proxies[1] still belongs to the deleted B.
    modules.erase(modules.begin() + 1);
    EXPECT_TRUE(*proxies[1] == nullptr);
    EXPECT_EQ(proxies[1]->moduleName(), "");
    EXPECT_TRUE(proxies[1]->moduleConfiguration().isNull());
    EXPECT_TRUE(proxies[1]->moduleGeneralOptions().isNull());
    // Neither call has a module to reach, and the list must still be able to leave the vanished B
    // for C.
    proxies[1]->deactivate();
    proxies[1]->activate();
    list().activate(2);
    EXPECT_EQ(activeModules(), QStringList{"C"});

    // A proxy that never had a module behaves like one that lost it. The final activate has no
    // expectation: it only has to return.
    QtAppModuleProxy empty(nullptr, &shell.window());
    EXPECT_FALSE(empty.isEnabled());
    EXPECT_TRUE(empty == nullptr);
    empty.activate();
}


TEST(ModuleConfiguration, TheNameLosesEveryBlank)
{
    // The descriptions are looked up only after a module object exists. The variable is otherwise
    // unused and must stay ahead of the check.
    QtAppModuleImpl registering("Registering", false);
    EXPECT_TRUE(DataFactory::dataDescriptionList(4).contains("Module General Options"));
    // Tabs, line ends and repeated blanks go as well as single ones. Names that differ only in
    // blanks therefore share one stored configuration, as the first two rows do.
    const std::vector<std::pair<QString, QString>> names = {
        {"Patient Manager", "PatientManagerModuleConfiguration"},
        {"Patient  Manager", "PatientManagerModuleConfiguration"},
        {" Auto\tSegmentation \n", "AutoSegmentationModuleConfiguration"},
        {"Help", "HelpModuleConfiguration"},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(QtAppModuleImpl(name, false).configName(), expected) << name.toStdString();
}

TEST(ModuleConfiguration, OptionsAreReadOnFirstUseAndWrittenWhenTheListGoes)
{
    {
        // The inner scope ends this shell, and with it the application object, before the file is
        // looked for.
        TestShell shell;
        auto* module = new LabelModule("Layout Work");
        shell.application().addModule(module);
        QtAppModuleProxy* proxy = shell.modules().currentModuleProxy();
        EXPECT_TRUE(proxy->moduleConfiguration().isNull());
        const DataPointer<ModuleConfig> general = proxy->moduleGeneralOptions();
        ASSERT_FALSE(general.isNull());
        EXPECT_EQ(general->getId(), "GeneralModuleOptions");
        EXPECT_EQ(general->noDimensionSets(), 5);
        // Changes the object the proxy handed out, with no call to set it back. The 3 read by the
        // second shell shows that the module stores this very object.
        general->setNoDimensionSets(3);
        auto* specific = new ModuleConfig;
        specific->setNoDimensionSets(1);
        module->setConfiguration(specific);
        EXPECT_EQ(module->configuration().get(), specific);
        EXPECT_EQ(specific->getId(), "ModuleSpecificOptions");
        EXPECT_FALSE(QFile::exists(configurationFile("LayoutWorkModuleConfiguration")));
    }
    ASSERT_TRUE(QFile::exists(configurationFile("LayoutWorkModuleConfiguration")))
        << "stored when the application object is deleted";

    TestShell shell;
    // Two blanks instead of one still give LayoutWorkModuleConfiguration, so this module reads
    // what the first one stored: 3 instead of the default 5, and 1 for its specific options.
    auto* module = new LabelModule("Layout  Work");
    shell.application().addModule(module);
    QtAppModuleProxy* proxy = shell.modules().currentModuleProxy();
    EXPECT_EQ(proxy->moduleGeneralOptions()->noDimensionSets(), 3);
    const DataPointer<ModuleConfig> specific(module->configuration());
    ASSERT_FALSE(specific.isNull());
    EXPECT_EQ(specific->noDimensionSets(), 1);
    module->setConfiguration(nullptr);
    EXPECT_TRUE(module->configuration().isNull());
}

TEST(ModuleConfiguration, AGeneralOptionsChildOfAnotherClassIsReplacedByDefaults)
{
    DataPointer<Configuration> stored(new Configuration);
    // A plain Configuration under the id of the general options: it is found by id but is no
    // ModuleConfig. It is stored under the name that configName() forms for "Odd".
    auto* stranger = new Configuration;
    stranger->setId("GeneralModuleOptions");
    stored->addChild(stranger, true);
    ASSERT_EQ(DataIOManager::storeConfiguration("OddModuleConfiguration", stored), CaError::nullError);

    QtAppModuleImpl module("Odd", false);
    const DataPointer<ModuleConfig> general = module.generalOptions();
    ASSERT_FALSE(general.isNull());
    EXPECT_EQ(general->noDimensionSets(), 5);
    // The defaults are created once and kept; a second call gives the same object, so changes to
    // it are not lost.
    EXPECT_EQ(module.generalOptions(), general);
}

TEST(ModuleConfiguration, AnUnreadableConfigurationGivesDefaultsAndAFailedStoreIsLogged)
{
    QFile damaged(configurationFile("BrokenModuleConfiguration"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("<not a configuration");
    // Closing writes the buffered text out, so the module really meets the damaged file when it
    // first reads its options.
    damaged.close();

    QtAppModuleImpl module("Broken", false);
    EXPECT_EQ(module.generalOptions()->noDimensionSets(), 5);

    // A repository the codec does not know.
    const krv::test::ScopedSetting repository("Korvel/Application/ConfigurationBaseUri",
                                              QString("file++nosuchcodec:/tmp"));
    // The options were read above, before the setting changed, so only the store meets the unknown
    // codec. The test looks for the failure in the log line on standard output, which names the
    // module.
    const std::string output = krv::test::stdoutOf([&module] { module.storeConfiguration(); });
    EXPECT_NE(output.find("Module: Broken: Could not store configuration. Reason: "), std::string::npos) << output;
}

} // namespace
