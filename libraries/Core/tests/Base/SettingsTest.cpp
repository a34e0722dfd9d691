// First, so that its krv::Vector2d is in sight when the settings' own
// vectors are declared: it must not take their place.
#include "ImageLib/Vector2.h"

#include "Base/Settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include "FreshProcess.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using krv::Settings;
using krv::test::expectInAFreshProcess;
using krv::test::stdoutOf;

// The store opens once per process, maybe in a test that ran before: what
// happens until then shows only in a new run of the program.
TEST(Settings, ViewAllBeforeFirstUsePrintsNothing)
{
    expectInAFreshProcess([] { EXPECT_EQ(stdoutOf([] { Settings::viewAll(); }), ""); });
}

TEST(Settings, StoreLivesInThePrivateTestHome)
{
    expectInAFreshProcess([] {
        const std::string opening = stdoutOf([] { Settings::isKey("anything"); });
        const QString home = qEnvironmentVariable("HOME");
        ASSERT_FALSE(home.isEmpty());
        EXPECT_NE(opening.find("Using application configuration file: '" + home.toStdString()), std::string::npos)
            << opening;
    });
}

TEST(Settings, MissingKeyIsWrittenBackWithItsDefaultAndLoggedOnce)
{
    Settings::isKey("x"); // create the store first, so only the get is logged
    int value = 0;
    const std::string first = stdoutOf([&value] { value = Settings::get("A/b", 5); });
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(Settings::isKey("A/b"));
    EXPECT_NE(first.find("INFO# in "), std::string::npos);
    EXPECT_NE(first.find("Key: 'A/b' not yet in config file. Adding key with default argument '5' (type: 2)."),
              std::string::npos)
        << first;

    const std::string second = stdoutOf([&value] { value = Settings::get("A/b", 9); });
    EXPECT_EQ(value, 5);
    EXPECT_EQ(second, "");
}

TEST(Settings, LoggedTypeNumbersFollowTheDefault)
{
    Settings::isKey("x");
    const std::string boolLine = stdoutOf([] { EXPECT_FALSE(Settings::get("B/flag", false)); });
    EXPECT_NE(boolLine.find("default argument 'false' (type: 1)."), std::string::npos) << boolLine;
    const std::string textLine = stdoutOf([] { EXPECT_EQ(Settings::get("B/name", QString("n")), "n"); });
    EXPECT_NE(textLine.find("(type: 10)."), std::string::npos) << textLine;
    EXPECT_EQ(Settings::get("B/std", std::string("s")), "s");
    EXPECT_EQ(Settings::get("B/c", "c"), "c");
    EXPECT_EQ(Settings::get("B/d", 2.5), 2.5);
    EXPECT_EQ(Settings::get("B/size", QSize(3, 4)), QSize(3, 4));
}

TEST(Settings, StoredValuesWinOverDefaults)
{
    Settings::set("C/int", 7);
    Settings::set("C/text", "seven");
    Settings::set("C/std", std::string("sieben"));
    Settings::set("C/bool", true);
    Settings::set("C/variant", QVariant(1.5));
    EXPECT_EQ(Settings::get("C/int", 0), 7);
    EXPECT_EQ(Settings::get("C/text", QString()), "seven");
    EXPECT_EQ(Settings::get("C/std", std::string()), "sieben");
    EXPECT_TRUE(Settings::get("C/bool", false));
    EXPECT_EQ(Settings::get("C/variant", 0.0), 1.5);
}

TEST(Settings, GroupsListAndRemoveTheirKeys)
{
    Settings::set("A/b", 1);
    Settings::set("A/c/d", 2);
    Settings::set("Z", 3);
    QStringList group = Settings::getAllKeys("A");
    group.sort();
    EXPECT_EQ(group, QStringList({"b", "c/d"}));
    const QStringList all = Settings::getAllKeys("");
    EXPECT_TRUE(all.contains("A/c/d"));
    EXPECT_TRUE(all.contains("Z"));

    Settings::remove("A");
    EXPECT_FALSE(Settings::isKey("A/b"));
    EXPECT_FALSE(Settings::isKey("A/c/d"));
    EXPECT_TRUE(Settings::isKey("Z"));
}

TEST(Settings, VectorsRoundTripThroughThePermanentStore)
{
    Settings::set("V/three", Vector3d(1.5, -2, 3));
    Settings::set("V/two", Vector2d(4, 5));
    Settings::saveDB();

    EXPECT_TRUE(Settings::get("V/three", Vector3d()) == Vector3d(1.5, -2, 3));
    EXPECT_TRUE(Settings::get("V/two", Vector2d(9, 9)) == Vector2d(4, 5));
    EXPECT_TRUE(Settings::get("V/new", Vector3d(7, 8, 9)) == Vector3d(7, 8, 9));

    // A second store object on the same file reads what was written.
    QSettings reread(QSettings::NativeFormat, QSettings::UserScope, "korvel.example.org",
                     QCoreApplication::applicationFilePath().section('/', -1));
    const QVariant stored = reread.value("V/three");
    ASSERT_TRUE(stored.canConvert<Vector3d>());
    EXPECT_TRUE(stored.value<Vector3d>() == Vector3d(1.5, -2, 3));
}

TEST(Settings, ViewAllListsKeysAndValues)
{
    Settings::set("W/a", 1);
    const std::string listing = stdoutOf([] { Settings::viewAll(); });
    EXPECT_NE(listing.find("W/a: 1\n"), std::string::npos) << listing;
}

TEST(SettingsDeathTest, ChangesReachThePermanentStoreWhenTheProcessEndsWithoutAnEventLoop)
{
    // The child changes a setting and ends without an event loop that
    // would have written it and without an explicit saveDB().
    EXPECT_EXIT(
        {
            Settings::set("E/late", 11);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    QSettings reread(QSettings::NativeFormat, QSettings::UserScope, "korvel.example.org",
                     QCoreApplication::applicationFilePath().section('/', -1));
    EXPECT_EQ(reread.value("E/late").toInt(), 11);
}
