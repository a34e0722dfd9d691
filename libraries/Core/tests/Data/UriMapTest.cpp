/*
 * Checks a map from ids to URIs: which changes it accepts, which error id it gives for the others,
 * the order of its ids and the independence of copies. It also checks the new file locations made
 * for an id, which lie in the patient repository folder named by the application settings.
 */
#include "Data/UriMap.h"

#include "Base/Settings.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"
#include "QtPrinters.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using krv::URI;

namespace {

const URI first("file++hra:/export/a.xml?seriesId=3");
const URI second("file++dummy:/export/b.tif");

// Starts with a stale entry, so a getIds that appended to the vector instead of replacing its
// content would fail the comparisons.
std::vector<QString> idsOf(const UriMap& map)
{
    std::vector<QString> ids{"stale"};
    map.getIds(ids);
    return ids;
}

} // namespace

TEST(UriMap, ErrorIdsAreTheirQualifiedNames)
{
    EXPECT_EQ(UriMap::idExistsError, "UriMap::idExistsError");
    EXPECT_EQ(UriMap::noSuchIdError, "UriMap::noSuchIdError");
    EXPECT_EQ(UriMap::uriInvalidError, "UriMap::uriInvalidError");
}

TEST(UriMap, EntriesAreAddedReplacedAndRemovedById)
{
    UriMap map;
    EXPECT_EQ(map.addUri("scan", first), CaError::nullError);
    EXPECT_EQ(map.uri("scan"), first);

    struct Case
    {
        const char* name;
        // addUri and replaceUri share this signature, so a member pointer lets one table drive
        // both.
        CaError (UriMap::*operation)(QString, URI);
        const char* id;
        URI uri;
        const std::string& error;  // what it fails with; the map is unchanged
    };
    // The last row breaks two rules at once, an absent id and an invalid URI, and so fixes the
    // order of the checks: the URI comes first.
    const Case cases[] = {
        {"add to a taken id", &UriMap::addUri, "scan", second, UriMap::idExistsError},
        {"add an invalid URI", &UriMap::addUri, "new", URI(), UriMap::uriInvalidError},
        {"add a URI without access scheme", &UriMap::addUri, "new", URI("/no/scheme"), UriMap::uriInvalidError},
        {"replace an absent id", &UriMap::replaceUri, "new", second, UriMap::noSuchIdError},
        {"replace with an invalid URI", &UriMap::replaceUri, "scan", URI(), UriMap::uriInvalidError},
        {"replace absent with an invalid URI", &UriMap::replaceUri, "new", URI(), UriMap::uriInvalidError},
    };
    for (const Case& c : cases) {
        const CaError error = (map.*c.operation)(c.id, c.uri);
        EXPECT_EQ(error.getId(), c.error) << c.name;
        EXPECT_EQ(error.getMessage(), "") << c.name;
        EXPECT_EQ(error.toString(), c.error + "\n") << c.name;
        // Checked after each row, so every row starts from the same map, with "scan" at its first
        // URI and no "new".
        EXPECT_EQ(map.uri("scan"), first) << c.name;
        EXPECT_FALSE(map.uriExists("new")) << c.name;
    }

    EXPECT_EQ(map.replaceUri("scan", second), CaError::nullError);
    EXPECT_EQ(map.uri("scan"), second);

    EXPECT_EQ(map.removeUri("absent").getId(), UriMap::noSuchIdError);
    EXPECT_EQ(idsOf(map), std::vector<QString>{"scan"});
    EXPECT_EQ(map.removeUri("scan"), CaError::nullError);
    EXPECT_FALSE(map.uriExists("scan"));
    // Looking up an absent id gives an invalid URI, not an error.
    EXPECT_FALSE(map.uri("scan").isValid());
    EXPECT_TRUE(idsOf(map).empty());
}

TEST(UriMap, IdsComeInOrderAndCopiesAreIndependent)
{
    UriMap map;
    for (const char* id : {"slice_2", "Slice_1", "slice_10", "a"})
        ASSERT_EQ(map.addUri(id, first), CaError::nullError);
    // Plain character order: upper case comes before lower case, and "slice_10" before "slice_2"
    // because '1' is less than '2'.
    const std::vector<QString> sorted{"Slice_1", "a", "slice_10", "slice_2"};
    EXPECT_EQ(idsOf(map), sorted);

    UriMap copy = map;
    copy.replaceUri("a", second);
    copy.removeUri("Slice_1");
    EXPECT_EQ(map.uri("a"), first);
    EXPECT_EQ(idsOf(map), sorted);
    map = copy;
    EXPECT_EQ(map.uri("a"), second);
    EXPECT_EQ(idsOf(map).size(), 3u);

    // Tests the other direction: after the assignment, emptying map must leave the three entries
    // of copy alone.
    map.clear();
    EXPECT_TRUE(idsOf(map).empty());
    EXPECT_EQ(idsOf(copy).size(), 3u);
}

TEST(UriMap, NewLocationsLieInThePatientRepositoryWithTheGivenCodec)
{
    const QString repository = krv::RepositoryFolders::patientDirUri().path();
    std::set<QString> paths;
    // "png" stands twice on purpose: the same id and codec must still give two different paths,
    // which the set's size of 4 proves.
    for (const char* codec : {"png", "png", "", "raw"}) {
        const URI location = UriMap::newLocation("Slice_0", codec);
        ASSERT_TRUE(location.isValid()) << codec;
        EXPECT_EQ(location.accessScheme(), "file");
        EXPECT_EQ(location.filterScheme(), "");
        EXPECT_EQ(location.codecScheme(), codec);
        const QString path = location.path();
        EXPECT_TRUE(path.startsWith(repository + "/Slice_0_")) << path.toStdString();
        // The name ends in digits and dots, so the codec shows in the scheme and not as a file
        // extension.
        EXPECT_TRUE(QRegularExpression("_[0-9.]+$").match(path).hasMatch()) << path.toStdString();
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), 4u);
}

TEST(UriMap, NoNewLocationWithoutATransportForTheRepository)
{
    const QTemporaryDir patients;
    ASSERT_TRUE(patients.isValid());
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", "mail++xml:" + patients.path());
    EXPECT_FALSE(UriMap::newLocation("Slice_0", "png").isValid());
    // The access scheme "file" is taken from the setting, but its codec "xml" gives way to the
    // "png" asked for.
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", "file++xml:" + patients.path());
    EXPECT_EQ(UriMap::newLocation("Slice_0", "png").scheme(), "file++png");
}
