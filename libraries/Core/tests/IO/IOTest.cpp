#include "IO/IO.h"
#include "IO/IOManager.h"

#include "Base/CaFactory.h"
#include "Base/Settings.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"
#include "QtPrinters.h"
#include "transport/MemoryTransport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using krv::URI;

namespace {

const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";

class Unregistered : public CaFactory<IO>::Factory
{
public:
    IO* createInstance() override { return nullptr; }
};

} // namespace

TEST(IO, ErrorIdsAreTheirQualifiedNamesSaveOne)
{
    const std::pair<const std::string&, const char*> ids[] = {
        {IO::connectionError, "IO::connectionError"},
        {IO::invalidDataError, "IO::invalidDataError"},
        {IO::permissionError, "IO::permissionError"},
        {IO::uriNotFoundError, "IO::uriNotFoundError"},
        {IOManager::accessSchemeUnknownError, "IOManager::accessSchemeUnknownError"},
        {IOManager::filterOperationError, "IOManager::filterOperationError"},
        {IOManager::filterUnknownError, "IOManager::filterUnknownError"},
        {IOManager::invalidDataError, "IOManager::invalidIOManagerError"},
        {IOManager::ioOperationError, "IOManager::ioOperationError"},
    };
    for (const auto& id : ids)
        EXPECT_EQ(id.first, id.second);
}

TEST(IO, TransportsAreFoundByAccessScheme)
{
    struct Case
    {
        const char* uri;
        bool found;
    };
    const Case cases[] = {
        {"file++xml:/p/a.xml", true},
        {"file:/p/a.xml", true},
        {"file+gz+xml:/p/a.xml", true},
        {"xml:/p/a.xml", false},
        {"FILE:/p/a.xml", true},  // URL schemes are lower-cased when parsed
        {"/p/a.xml", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IO::getIO(URI(c.uri)) != nullptr, c.found) << c.uri;

    // Registered when the test program was loaded; the key is now taken.
    Unregistered second;
    EXPECT_FALSE(IO::getFactory().registerFactory("file", &second));
    EXPECT_FALSE(IO::getIO(URI("file:/x"))->isLocal());
}

// Without a store of its own, a new location goes into the patient
// repository's folder as opened and compared: the transport is handed the
// folder through its descriptor, so that it makes nothing in place of a
// folder that went, and the location names the entry by the folder's path.
TEST(IO, NewLocationsWithoutAStoreGoToThePatientRepositoryWithTheAccessSchemeOnly)
{
    const URI patients = krv::RepositoryFolders::patientDirUri();
    ASSERT_EQ(patients.scheme(), "file++xml");

    struct Case
    {
        URI base;
        const char* repositoryText;  // what the transport is handed; null: the patient folder
    };
    const Case cases[] = {
        {URI(), nullptr},
        {URI("no/scheme"), nullptr},
        {URI("file++xml:/data/store"), "file:///data/store"},
        {URI("file+gz+png:/data/a%20b?x=1#f"), "file:///data/a b?x=1#f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toString().toStdString());
        const URI uri = IO::createUri(c.base, "Slice");
        const URI handed = MemoryTransport::lastRepository();
        if (c.repositoryText) {
            EXPECT_EQ(handed.toString(), c.repositoryText);
            EXPECT_TRUE(uri.path().startsWith(handed.path() + "/Slice_"));
        } else {
            EXPECT_EQ(handed.scheme(), "file");
            EXPECT_TRUE(handed.path().startsWith("/proc/self/fd/")) << handed.toString().toStdString();
            EXPECT_TRUE(uri.path().startsWith(patients.path() + "/Slice_")) << uri.toString().toStdString();
        }
        EXPECT_EQ(uri.scheme(), "file");
        EXPECT_TRUE(IOManager::createUri(c.base, "Slice").path().startsWith(uri.path().section('_', 0, -2)));
    }
    EXPECT_NE(IO::createUri(URI(), "Slice"), IO::createUri(URI(), "Slice"));
}
