// The stored options of the shell: application, main window and module
// options, in memory, through the configuration repository with the names
// of their attributes, and as the library registers them when it loads.

#include "AppBase/AppBaseConfig.h"
#include "AppBase/MainWindowConfig.h"
#include "AppBase/ModuleConfig.h"
#include "AppBase/QuadViewConfig.h"
#include "Data/Configuration.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/QtDataConfigurationWidget.h"
#include "IO/DataIOManager.h"
#include "QtPrinters.h"
#include "StoredConfigurationFiles.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using krv::test::configurationFile;
using krv::test::fileText;
using krv::test::writeFileText;
using krv::test::xmlAttribute;

namespace {

using Sizes = std::array<QSize, 4>;

// The attribute ids of the file.
QStringList attributeIds(const QString& text)
{
    QStringList ids;
    // Matches elements whose one attribute is the id. Group 1 takes the text up to the closing
    // quote, and ids are listed in file order with duplicates kept.
    const QRegularExpression pattern("<Attribute id=\"([^\"]+)\">");
    for (auto match = pattern.globalMatch(text); match.hasNext();)
        ids << match.next().captured(1);
    return ids;
}

// Stores item as the only child of a configuration of that name.
void store(const QString& name, Data* item)
{
    // The configuration is held by this local pointer, so callers hand item over and do not use it
    // again after the call. A failed assertion here leaves this function but not the calling test.
    DataPointer<Configuration> configuration(new Configuration);
    configuration->setId(name);
    // loadItem() looks the child up under this same id, so the two must change together.
    item->setId("item");
    configuration->addChild(item, true);
    ASSERT_EQ(DataIOManager::storeConfiguration(name, configuration), CaError::nullError);
}

// Loads a configuration written by store() and returns its child. The configuration goes into the
// caller's holder so that it outlives this function and the item stays in its tree while the test
// reads it.
template <class T>
DataPointer<T> loadItem(const QString& name, DataPointer<Configuration>& holder)
{
    // Clearing the holder first makes sure that what is read afterwards comes from this load.
    holder = DataPointer<Configuration>();
    EXPECT_EQ(DataIOManager::loadConfiguration(name, holder), CaError::nullError);
    return DataPointer<T>(holder->getChild("item"));
}

// Reads the four sizes of one set. They start as (-1, -1), so a set the item does not have can be
// told from a real one: the call leaves the sizes alone and the marker comes back.
Sizes sizesOf(const ModuleConfig& config, int set)
{
    Sizes sizes{QSize(-1, -1), QSize(-1, -1), QSize(-1, -1), QSize(-1, -1)};
    config.resourceDimensions(set, sizes[0], sizes[1], sizes[2], sizes[3]);
    return sizes;
}

// Has the signature that attach() expects; the untyped pointer must be the address of an int
// counter that lives until detach().
void countEvent(CaSubject*, void* count, const char*)
{
    ++*static_cast<int*>(count);
}

// The sizes of a set nobody has changed: four equal quarters of 500 by 500.
const Sizes even{QSize(500, 500), QSize(500, 500), QSize(500, 500), QSize(500, 500)};

TEST(ShellConfiguration, TheLibraryRegistersItemsAndWidgetsWhenItLoads)
{
    // The instances are made by name before this test calls any factory function itself, so the
    // loop relies on what was registered at load.
    for (const char* classId : {"AppBaseConfig", "MainWindowConfig", "ModuleConfig"}) {
        DataPointer<Data> made(Data::createInstance(classId));
        ASSERT_FALSE(made.isNull()) << classId;
        EXPECT_EQ(made->getClassId().toStdString(), classId);
        EXPECT_TRUE(made->isA(classId));
        EXPECT_TRUE(made->isA(Data::classId()));
        EXPECT_EQ(made->getId(), "");
    }
    EXPECT_EQ(createAppBaseConfigFactory(), 1);
    EXPECT_EQ(createMainWindowConfigFactory(), 1);
    EXPECT_EQ(createModuleConfigFactory(), 1);

    // The widgets are found by name once a class is linked to them.
    const std::vector<std::pair<const char*, const char*>> links = {
        {"AppBaseConfig", "QtAppBaseConfigWidget"}, {"ModuleConfig", "QtModuleConfigWidget"}};
    for (const auto& [classId, widget] : links) {
        // The link has to exist before the lookup below, which goes from the item's class to the
        // widget's name.
        linkDataToWidget(classId, widget, "Probe", 4);
        DataPointer<Data> item(Data::createInstance(classId));
        // Built without a parent, so the unique_ptr has to delete it.
        std::unique_ptr<QtDataConfigurationWidget> built(DataFactory::configurationWidget(item.get(), nullptr));
        ASSERT_NE(built, nullptr) << widget;
        // The pointer has the base type; the meta object gives the class that was really built.
        EXPECT_EQ(QString(built->metaObject()->className()), widget);
    }
}

TEST(ShellConfiguration, DefaultsCopiesAndChangeAnnouncements)
{
    DataPointer<AppBaseConfig> application(new AppBaseConfig);
    EXPECT_FALSE(application->isTouchScreenModeEnabled());
    EXPECT_EQ(application->showMode(), AppBaseConfig::Normal);
    DataPointer<MainWindowConfig> window(new MainWindowConfig);
    EXPECT_EQ(window->innerLayoutDirection(), MainWindowConfig::TopToBottom);
    EXPECT_EQ(window->outerLayoutDirection(), MainWindowConfig::TopToBottom);
    DataPointer<ModuleConfig> module(new ModuleConfig);
    ASSERT_EQ(module->noDimensionSets(), 5);
    for (int set = 0; set < 5; ++set)
        EXPECT_EQ(sizesOf(*module, set), even) << set;

    // One change and the number of announcements it should cause, counted both as a Qt signal and
    // as a subject event. The item is a borrowed pointer; the DataPointers above keep it alive
    // through the loop.
    struct Case
    {
        const char* what;
        Data* item;
        std::function<void()> change;
        int announcements;
    };
    // Unlike the default 500 by 500 in both width and height, so a set that took it is easy to
    // recognise.
    const QSize a(100, 200);
    // The cases share their items and run in order, and the checks after the loop depend on what
    // they leave behind. With five sets, index 4 is the last valid one, so 7 and -1 announce
    // nothing. A negative count does announce once, although the five sets remain.
    const Case cases[] = {
        {"touch-screen flag", application.get(), [&] { application->setTouchScreenModeEnabled(true); }, 1},
        {"show mode", application.get(), [&] { application->setShowMode(AppBaseConfig::FullScreen); }, 1},
        {"inner direction", window.get(), [&] { window->setInnerLayoutDirection(MainWindowConfig::RightToLeft); }, 1},
        {"outer direction", window.get(), [&] { window->setOuterLayoutDirection(MainWindowConfig::BottomToTop); }, 1},
        {"a set that exists", module.get(), [&] { module->setResourceDimensions(4, a, a, a, a); }, 1},
        {"a set past the end", module.get(), [&] { module->setResourceDimensions(7, a, a, a, a); }, 0},
        {"a negative set", module.get(), [&] { module->setResourceDimensions(-1, a, a, a, a); }, 0},
        {"a negative count", module.get(), [&] { module->setNoDimensionSets(-1); }, 1},
    };
    for (const Case& c : cases) {
        // Spy and counter are made anew for each case, so earlier announcements on the same item
        // are not counted.
        QSignalSpy signal(c.item, SIGNAL(contentChanged()));
        int events = 0;
        c.item->attach(Data::CONTENT_CHANGED, &countEvent, &events);
        c.change();
        EXPECT_EQ(signal.count(), c.announcements) << c.what;
        EXPECT_EQ(events, c.announcements) << c.what;
        // The items outlive this pass of the loop but the counter does not; a callback left
        // attached would write to a dead variable at the next change. The arguments repeat those
        // of attach().
        c.item->detach(Data::CONTENT_CHANGED, &countEvent, &events);
    }
    EXPECT_TRUE(application->isTouchScreenModeEnabled());
    EXPECT_EQ(application->showMode(), AppBaseConfig::FullScreen);
    // The count of -1 set in the last case left the number as it was.
    EXPECT_EQ(module->noDimensionSets(), 5);
    EXPECT_EQ(sizesOf(*module, 4), (Sizes{a, a, a, a}));
    // Index 5 is the first one past the end, so the markers from sizesOf() come back unchanged.
    EXPECT_EQ(sizesOf(*module, 5)[0], QSize(-1, -1)) << "a set past the end leaves the sizes alone";

    // Application and module options are copied by constructor, the window options by assignment,
    // each after the loop has moved them off their defaults, so a copy that merely started fresh
    // would fail.
    const AppBaseConfig applicationCopy(*application);
    EXPECT_TRUE(applicationCopy.isTouchScreenModeEnabled());
    EXPECT_EQ(applicationCopy.showMode(), AppBaseConfig::FullScreen);
    MainWindowConfig windowCopy;
    windowCopy = *window;
    EXPECT_EQ(windowCopy.innerLayoutDirection(), MainWindowConfig::RightToLeft);
    EXPECT_EQ(windowCopy.outerLayoutDirection(), MainWindowConfig::BottomToTop);
    const ModuleConfig moduleCopy(*module);
    EXPECT_EQ(sizesOf(moduleCopy, 4), (Sizes{a, a, a, a}));
}

TEST(ShellConfiguration, TheNumberOfLayoutsKeepsOrDropsSetsAndStaysWithinTheWidgetsLimit)
{
    DataPointer<ModuleConfig> module(new ModuleConfig);
    const QSize a(300, 700);
    // Marks set 1, so the end of the test can tell a set that was kept from one made anew.
    module->setResourceDimensions(1, a, a, a, a);
    // Pairs of requested and resulting count, applied one after another to the same item. Going
    // down to 0 drops the marked set 1, and the later growth to 3 and 10 has to make it again.
    // Above 10 the count is capped: 11 gives 10, and so does 1 << 30, without an attempt to make
    // that many sets.
    const std::vector<std::pair<int, int>> counts = {{2, 2}, {0, 0}, {3, 3}, {10, 10}, {11, 10}, {1 << 30, 10}};
    for (const auto& [asked, expected] : counts) {
        module->setNoDimensionSets(asked);
        EXPECT_EQ(module->noDimensionSets(), expected) << asked;
    }
    // Sets dropped and added again start even.
    EXPECT_EQ(sizesOf(*module, 1), even);
    // Index 9 is the last set at the limit of ten.
    EXPECT_EQ(sizesOf(*module, 9), even);
}

TEST(ShellConfiguration, ChildOptionsAreMadeOnDemandAndReplaceAChildOfAnotherClass)
{
    DataPointer<AppBaseConfig> application(new AppBaseConfig);
    // The first call creates the child and adds it under its class name. It is persistent, which
    // lets it be stored along with its parent.
    const DataPointer<MainWindowConfig> made = application->mainWindowConfig();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->getId(), "MainWindowConfig");
    EXPECT_TRUE(application->isChildPersistent(made.get()));
    EXPECT_EQ(application->mainWindowConfig(), made) << "asked again, the same child";
    const DataPointer<QuadViewConfig> quadView = made->quadViewConfig();
    ASSERT_FALSE(quadView.isNull());
    EXPECT_EQ(quadView->getId(), "QuadViewConfig");
    EXPECT_EQ(made->quadViewConfig(), quadView);

    // Children of the right identifier but another class.
    DataPointer<AppBaseConfig> withStranger(new AppBaseConfig);
    // Takes the identifier the getter looks for, so a lookup by id alone would find an object of
    // the wrong class.
    auto* stranger = new Configuration;
    stranger->setId("MainWindowConfig");
    withStranger->addChild(stranger, true);
    const DataPointer<MainWindowConfig> replaced = withStranger->mainWindowConfig();
    ASSERT_FALSE(replaced.isNull());
    // A count of 1 shows that the stranger was removed and not merely joined by a second child of
    // the same identifier.
    EXPECT_EQ(withStranger->childrenCount(), 1);
    EXPECT_EQ(withStranger->getChild("MainWindowConfig"), replaced.get());

    // The same rule one level down: a ModuleConfig sits where the quad view options belong and has
    // to give way.
    DataPointer<MainWindowConfig> window(new MainWindowConfig);
    auto* wrongView = new ModuleConfig;
    wrongView->setId("QuadViewConfig");
    window->addChild(wrongView, true);
    EXPECT_FALSE(window->quadViewConfig().isNull());
    EXPECT_EQ(window->childrenCount(), 1);
}

TEST(ShellConfiguration, ItemsSurviveARoundTripUnderTheirAttributeNames)
{
    auto* application = new AppBaseConfig;
    application->setTouchScreenModeEnabled(true);
    application->setShowMode(AppBaseConfig::Maximized);
    // This pointer keeps the window options usable after store(), so their GUID can be compared
    // with that of the loaded child.
    const DataPointer<MainWindowConfig> window = application->mainWindowConfig();
    window->setInnerLayoutDirection(MainWindowConfig::BottomToTop);
    window->setOuterLayoutDirection(MainWindowConfig::RightToLeft);
    // Set on the grandchild, so the round trip has to cover two levels of children below the
    // application options.
    window->quadViewConfig()->setHoldDownTime(1234);
    store("Application", application);

    const QString text = fileText(configurationFile("Application"));
    // These names and numbers are the file format. Enum values are written as integers, Maximized
    // as 2, BottomToTop as 3 and RightToLeft as 1, so reordering an enum or renaming an attribute
    // would change the meaning of files already stored.
    for (const QString& expected :
         {xmlAttribute("m_touchScreenModeEnabled", "1"), xmlAttribute("m_showMode", "2"),
          xmlAttribute("m_innerLayout", "3"), xmlAttribute("m_outerLayout", "1"), xmlAttribute("m_holdDownTime", "1234")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in\n" << text.toStdString();

    DataPointer<Configuration> holder;
    const DataPointer<AppBaseConfig> loaded = loadItem<AppBaseConfig>("Application", holder);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_TRUE(loaded->isTouchScreenModeEnabled());
    EXPECT_EQ(loaded->showMode(), AppBaseConfig::Maximized);
    // Still one child: loading did not add a default window next to the stored one.
    EXPECT_EQ(loaded->childrenCount(), 1);
    const DataPointer<MainWindowConfig> loadedWindow = loaded->mainWindowConfig();
    EXPECT_EQ(loadedWindow->getGUID(), window->getGUID()) << "the stored child, not a new one";
    EXPECT_EQ(loadedWindow->innerLayoutDirection(), MainWindowConfig::BottomToTop);
    EXPECT_EQ(loadedWindow->outerLayoutDirection(), MainWindowConfig::RightToLeft);
    EXPECT_EQ(loadedWindow->quadViewConfig()->holdDownTime(), 1234);
}

TEST(ShellConfiguration, ADefaultModuleConfigurationWritesFiveEvenSets)
{
    store("Module", new ModuleConfig);
    const QString text = fileText(configurationFile("Module"));
    // One count plus a width and a height for four sizes in five sets, 41 ids in total. Set 1,
    // size 3 gives SizeW_1_3 and SizeH_1_3.
    QStringList expected{"NoSizes"};
    for (int set = 0; set < 5; ++set) {
        for (int size = 0; size < 4; ++size)
            expected << QString("SizeW_%1_%2").arg(set).arg(size) << QString("SizeH_%1_%2").arg(set).arg(size);
    }
    QStringList ids = attributeIds(text);
    // Checks for presence only, so further attributes in the file do not fail the test.
    for (const QString& id : expected)
        EXPECT_TRUE(ids.contains(id)) << id.toStdString();
    EXPECT_TRUE(text.contains(xmlAttribute("NoSizes", "5")));
    // Five sets times four sizes times width and height make 40 values, and each must be the
    // default 500.
    EXPECT_EQ(text.count(QRegularExpression("<Attribute id=\"Size[WH]_\\d_\\d\">500</Attribute>")), 40);
}

// A stored module configuration edited by hand: the load keeps what it can
// use.
TEST(ShellConfiguration, LoadingTakesWhatIsStoredAndKeepsWhatIsMissingOrUnusable)
{
    // Text replacements made in the stored file, then the expected number of sets and the expected
    // sizes of the set with index 1.
    struct Case
    {
        const char* what;
        std::vector<std::pair<QString, QString>> edits;
        int sets;
        Sizes second;
    };
    // Only the width of size 3 is edited, from 500 to 250, so its height stays 500 and the other
    // three sizes stay even.
    const QSize q(250, 500);
    // Replacing an attribute with an empty string removes it, and the loaded item then keeps its
    // own five sets. A stored 2147483647 is capped at 10, and a stored -4 gives no sets, unlike a
    // -1 passed to the setter, which leaves the number alone.
    const Case cases[] = {
        {"as stored", {}, 5, even},
        {"two sets, one size edited", {{xmlAttribute("NoSizes", "5"), xmlAttribute("NoSizes", "2")},
                                       {xmlAttribute("SizeW_1_3", "500"), xmlAttribute("SizeW_1_3", "250")}}, 2,
         Sizes{even[0], even[1], even[2], q}},
        {"a missing count keeps the item's sets", {{xmlAttribute("NoSizes", "5"), ""}}, 5, even},
        {"a count beyond the widget's limit", {{xmlAttribute("NoSizes", "5"), xmlAttribute("NoSizes", "2147483647")}}, 10,
         even},
        {"a negative count", {{xmlAttribute("NoSizes", "5"), xmlAttribute("NoSizes", "-4")}}, 0, even},
    };
    for (const Case& c : cases) {
        // Written afresh for each case, so edits do not pile up from one case to the next.
        store("Edited", new ModuleConfig);
        QString text = fileText(configurationFile("Edited"));
        for (const auto& [from, to] : c.edits) {
            // Without this check a pattern that no longer matches would leave the file unedited,
            // and the case would test nothing.
            ASSERT_TRUE(text.contains(from)) << c.what << ": " << from.toStdString();
            text.replace(from, to);
        }
        writeFileText(configurationFile("Edited"), text);
        DataPointer<Configuration> holder;
        const DataPointer<ModuleConfig> loaded = loadItem<ModuleConfig>("Edited", holder);
        ASSERT_FALSE(loaded.isNull()) << c.what;
        EXPECT_EQ(loaded->noDimensionSets(), c.sets) << c.what;
        // With no sets there is no index 1 to compare; sizesOf() would just return its markers.
        if (c.sets > 1) {
            EXPECT_EQ(sizesOf(*loaded, 1), c.second) << c.what;
        }
    }
}

TEST(ShellConfiguration, AMissingOrUnknownModeOrDirectionKeepsTheItemsValue)
{
    auto* application = new AppBaseConfig;
    // Both values differ from the defaults, Normal and TopToBottom, so a value read from the file
    // can be told from one the new item kept.
    application->setShowMode(AppBaseConfig::Minimized);
    application->mainWindowConfig()->setInnerLayoutDirection(MainWindowConfig::RightToLeft);
    store("Modes", application);
    // Stored once and read once; the cases below each edit their own copy of this text.
    const QString stored = fileText(configurationFile("Modes"));

    // One replacement and the two values expected after loading. Just one of them is edited in
    // each case, so the other shows that the rest of the file is still read.
    struct Case
    {
        const char* what;
        QString from;
        QString to;
        AppBaseConfig::ShowMode mode;
        MainWindowConfig::LayoutDirections inner;
    };
    // Minimized is stored as 0 and RightToLeft as 1, which is what the patterns look for. Mode 9
    // and direction -1 are outside the enums and give the defaults Normal and TopToBottom. Mode 3
    // is valid and loads as FullScreen, which proves that an edit does reach the item.
    const Case cases[] = {
        {"no show mode", xmlAttribute("m_showMode", "0"), "", AppBaseConfig::Normal, MainWindowConfig::RightToLeft},
        {"show mode 9", xmlAttribute("m_showMode", "0"), xmlAttribute("m_showMode", "9"), AppBaseConfig::Normal,
         MainWindowConfig::RightToLeft},
        {"show mode 3", xmlAttribute("m_showMode", "0"), xmlAttribute("m_showMode", "3"), AppBaseConfig::FullScreen,
         MainWindowConfig::RightToLeft},
        {"direction -1", xmlAttribute("m_innerLayout", "1"), xmlAttribute("m_innerLayout", "-1"),
         AppBaseConfig::Minimized, MainWindowConfig::TopToBottom},
        {"no direction", xmlAttribute("m_innerLayout", "1"), "", AppBaseConfig::Minimized,
         MainWindowConfig::TopToBottom},
    };
    for (const Case& c : cases) {
        QString text = stored;
        ASSERT_TRUE(text.contains(c.from)) << c.what;
        // replace() changes the copy in place and returns it, so the edited text is what gets
        // written over the file of the previous case.
        writeFileText(configurationFile("Modes"), text.replace(c.from, c.to));
        DataPointer<Configuration> holder;
        const DataPointer<AppBaseConfig> loaded = loadItem<AppBaseConfig>("Modes", holder);
        ASSERT_FALSE(loaded.isNull()) << c.what;
        // A fresh item's values are the ones kept.
        EXPECT_EQ(loaded->showMode(), c.mode) << c.what;
        // The direction belongs to the child item, so a bad value there must not disturb the show
        // mode of its parent, nor the other way round.
        EXPECT_EQ(loaded->mainWindowConfig()->innerLayoutDirection(), c.inner) << c.what;
    }
}

} // namespace
