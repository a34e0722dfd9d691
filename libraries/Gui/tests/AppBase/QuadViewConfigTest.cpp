// The stored settings of the work area: colours of the four cell positions
// and the hold-down time, in memory and through the configuration
// repository with its XML files.

#include "AppBase/QuadViewConfig.h"

#include "Data/Configuration.h"
#include "IO/DataIOManager.h"
#include "QtPrinters.h"
#include "StoredConfigurationFiles.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using krv::test::configurationFile;
using krv::test::fileText;
using krv::test::writeFileText;
using krv::test::xmlAttribute;

namespace {

// Puts the item into a configuration under the id that quadViewOf() looks for. The caller passes a
// raw pointer from new and must keep the returned configuration for as long as it uses that
// pointer.
DataPointer<Configuration> configurationWith(QuadViewConfig* item)
{
    DataPointer<Configuration> configuration(new Configuration);
    configuration->setId("workArea");
    item->setId("quadView");
    configuration->addChild(item, true);
    return configuration;
}

// Gives null if the child is absent or of another class, so callers assert the result first. The
// pointer refers to an item held by the configuration, which has to outlive its use.
QuadViewConfig* quadViewOf(const DataPointer<Configuration>& configuration)
{
    return dynamic_cast<QuadViewConfig*>(configuration->getChild("quadView"));
}

TEST(QuadViewConfiguration, DefaultsAndSettersTakeOnlyWhatTheyCanUse)
{
    EXPECT_EQ(createQuadViewConfigFactory(), 1);
    DataPointer<Data> made(Data::createInstance("QuadViewConfig"));
    EXPECT_NE(dynamic_cast<QuadViewConfig*>(made.get()), nullptr);

    DataPointer<QuadViewConfig> config(new QuadViewConfig);
    EXPECT_EQ(config->getClassId().toStdString(), "QuadViewConfig");
    EXPECT_EQ(config->holdDownTime(), 2000);
    const std::vector<QColor> defaults = {Qt::yellow, Qt::green, Qt::red, Qt::blue};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(config->resourceColor(i), defaults[i]) << i;
    // Positions outside 0 to 3 read as black and, further down, are ignored when written.
    EXPECT_EQ(config->resourceColor(7), QColor(Qt::black));
    EXPECT_EQ(config->resourceColor(-1), QColor(Qt::black));

    QSignalSpy changes(config.get(), SIGNAL(contentChanged()));
    // A time has to be positive: 0 and -30 are dropped without a signal, while 1 is taken below.
    config->setHoldDownTime(0);
    config->setHoldDownTime(-30);
    config->setResourceColor(4, Qt::white);
    config->setResourceColor(-1, Qt::white);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(config->holdDownTime(), 2000);

    config->setHoldDownTime(1);
    config->setResourceColor(3, QColor(1, 2, 3));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(config->holdDownTime(), 1);
    EXPECT_EQ(config->resourceColor(3), QColor(1, 2, 3));

    // Copies carry colours and time.
    const QuadViewConfig copy(*config);
    EXPECT_EQ(copy.holdDownTime(), 1);
    EXPECT_EQ(copy.resourceColor(3), QColor(1, 2, 3));
    QuadViewConfig assigned;
    assigned = *config;
    EXPECT_EQ(assigned.holdDownTime(), 1);
    EXPECT_EQ(assigned.resourceColor(3), QColor(1, 2, 3));
    EXPECT_EQ(assigned.resourceColor(0), QColor(Qt::yellow));
}

TEST(QuadViewConfiguration, SurvivesAStoreAndLoadThroughTheRepository)
{
    auto* stored = new QuadViewConfig;
    // Just positions 0 and 2 are set, so that 1 and 3 show defaults being written out and read
    // back: the blue at position 3 appears in the file as Green_3 0 and Blue_3 255.
    stored->setResourceColor(0, QColor(10, 20, 30));
    stored->setResourceColor(2, QColor(255, 0, 128));
    stored->setHoldDownTime(750);
    const DataPointer<Configuration> configuration = configurationWith(stored);
    ASSERT_EQ(DataIOManager::storeConfiguration("QuadView", configuration), CaError::nullError);

    // The text is checked apart from the load, because a store and a load that agreed on wrong
    // names would still give the values back.
    const QString text = fileText(configurationFile("QuadView"));
    const std::vector<QString> attributes = {
        xmlAttribute("Red_0", "10"),   xmlAttribute("Green_0", "20"), xmlAttribute("Blue_0", "30"),
        xmlAttribute("Red_2", "255"),  xmlAttribute("Blue_2", "128"), xmlAttribute("Green_3", "0"),
        xmlAttribute("Blue_3", "255"), xmlAttribute("m_holdDownTime", "750")};
    for (const QString& expected : attributes)
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in\n" << text.toStdString();
    EXPECT_TRUE(text.contains("class=\"QuadViewConfig\"")) << text.toStdString();

    DataPointer<Configuration> loaded;
    ASSERT_EQ(DataIOManager::loadConfiguration("QuadView", loaded), CaError::nullError);
    const QuadViewConfig* config = quadViewOf(loaded);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->holdDownTime(), 750);
    const std::vector<QColor> expected = {QColor(10, 20, 30), Qt::green, QColor(255, 0, 128), Qt::blue};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(config->resourceColor(i), expected[i]) << i;
    // The loaded item is another object with the stored one's identity; the configuration above
    // keeps the stored one alive for this comparison.
    EXPECT_EQ(config->getGUID(), stored->getGUID());
}

// A damaged value must not make the load fail. Colour parts beyond their range move to its nearer
// end, a missing part keeps the new item's value, and an unusable time leaves the default.
TEST(QuadViewConfiguration, StoredValuesOutOfRangeOrMissingLeaveUsableOnes)
{
    auto* stored = new QuadViewConfig;
    stored->setResourceColor(1, QColor(5, 6, 7));
    stored->setHoldDownTime(900);
    ASSERT_EQ(DataIOManager::storeConfiguration("Edited", configurationWith(stored)), CaError::nullError);

    // As a hand-edited or damaged file might hold them.
    QString text = fileText(configurationFile("Edited"));
    const std::vector<std::pair<QString, QString>> edits = {
        {xmlAttribute("Red_0", "255"), xmlAttribute("Red_0", "999")},
        {xmlAttribute("Green_0", "255"), xmlAttribute("Green_0", "-40")},
        {xmlAttribute("Blue_1", "7"), ""},
        {xmlAttribute("Red_3", "0"), xmlAttribute("Red_3", "lots")},
        {xmlAttribute("m_holdDownTime", "900"), xmlAttribute("m_holdDownTime", "-5")},
    };
    for (const auto& [from, to] : edits) {
        // replace() does nothing when the text is not found, which would leave the file unedited
        // and the checks below without meaning.
        ASSERT_TRUE(text.contains(from)) << from.toStdString();
        text.replace(from, to);
    }
    writeFileText(configurationFile("Edited"), text);

    DataPointer<Configuration> loaded;
    ASSERT_EQ(DataIOManager::loadConfiguration("Edited", loaded), CaError::nullError);
    const QuadViewConfig* config = quadViewOf(loaded);
    ASSERT_NE(config, nullptr);
    // Yellow was stored as 255, 255, 0: the red of 999 comes back as 255 and the green of -40 as
    // 0.
    EXPECT_EQ(config->resourceColor(0), QColor(255, 0, 0));
    // QColor turns invalid when built from parts outside its range, so they have to be limited
    // before the colour is made.
    EXPECT_TRUE(config->resourceColor(0).isValid());
    // A missing part keeps what the new item has: green's blue part, 0.
    EXPECT_EQ(config->resourceColor(1), QColor(5, 6, 0));
    EXPECT_EQ(config->resourceColor(3), QColor(0, 0, 255));
    // This is the default of a new item, not the 900 that was stored before the edit.
    EXPECT_EQ(config->holdDownTime(), 2000);
}

} // namespace
