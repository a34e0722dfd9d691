#include "IO/IO.h"
#include "IO/IOManager.h"

#include "Base/CaFactory.h"
#include "Base/Settings.h"
#include "IO/DataTreeIO.h"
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

TEST(IO, NewLocationsWithoutAStoreGoToThePatientRepositoryWithTheAccessSchemeOnly)
{
    const URI patients = DataTreeIO::patientDirUri();
    ASSERT_EQ(patients.scheme(), "file++xml");

    struct Case
    {
        URI base;
        const char* repositoryText;  // what the transport is handed
    };
    const Case cases[] = {
        {URI(), nullptr},
        {URI("no/scheme"), nullptr},
        {URI("file++xml:/data/store"), "file:///data/store"},
        {URI("file+gz+png:/data/a%20b?x=1#f"), "file:///data/a b?x=1#f"},
    };
    for (const Case& c : cases) {
        const URI uri = IO::createUri(c.base, "Slice");
        const QString repository =
            c.repositoryText ? QString(c.repositoryText) : "file://" + patients.path();
        EXPECT_EQ(MemoryTransport::lastRepository().toString(), repository) << c.base.toString().toStdString();
        EXPECT_EQ(uri.scheme(), "file");
        EXPECT_TRUE(uri.path().startsWith(MemoryTransport::lastRepository().path() + "/Slice_"));
        EXPECT_TRUE(IOManager::createUri(c.base, "Slice").path().startsWith(uri.path().section('_', 0, -2)));
    }
    EXPECT_NE(IO::createUri(URI(), "Slice"), IO::createUri(URI(), "Slice"));
}

TEST(IO, NoNewLocationWithoutATransport)
{
    EXPECT_FALSE(IO::createUri(URI("mail:/box"), "x").isValid());
    // An authority without a path cannot be rebuilt into a location.
    EXPECT_FALSE(IO::createUri(URI("file://server"), "x").isValid());

    krv::Settings::set(patientKey, "relative/patients");
    EXPECT_FALSE(IO::createUri(URI(), "x").isValid());
    EXPECT_EQ(MemoryTransport::transportsMade(), 0);
}

TEST(IO, RepositoryOfALocationKeepsItsSchemes)
{
    EXPECT_EQ(IO::repositoryUri(URI("file++xml:/data/PatientDataBase/patient_1.xml")),
              URI("file++xml:/data/PatientDataBase"));
    EXPECT_FALSE(IO::repositoryUri(URI()).isValid());
    EXPECT_FALSE(IO::repositoryUri(URI("mail:/box/1")).isValid());
}

TEST(IOManager, ChecksTheLocationBeforeMakingATransport)
{
    enum Operation { List, Load, Store, Remove };
    struct Case
    {
        const char* uri;
        Operation operation;
        const std::string& error;
    };
    const Case cases[] = {
        {"", List, IOManager::invalidDataError},
        {"", Load, IOManager::invalidDataError},
        {"", Store, IOManager::invalidDataError},
        {"", Remove, IOManager::invalidDataError},
        {"no/scheme", Load, IOManager::invalidDataError},
        {"file+gz+xml:/p/a.xml", Load, IOManager::filterUnknownError},
        {"file+gz+xml:/p/a.xml", Store, IOManager::filterUnknownError},
        {"ftp++xml:/p/a.xml", List, IOManager::accessSchemeUnknownError},
        {"ftp++xml:/p/a.xml", Load, IOManager::accessSchemeUnknownError},
        {"ftp++xml:/p/a.xml", Store, IOManager::accessSchemeUnknownError},
        {"ftp++xml:/p/a.xml", Remove, IOManager::accessSchemeUnknownError},
        {"xml:/p/a.xml", Load, IOManager::accessSchemeUnknownError},
    };
    for (const Case& c : cases) {
        std::vector<URI> entries;
        std::istringstream in("unchanged");
        std::ostringstream out("bytes");
        CaError error;
        switch (c.operation) {
        case List: error = IOManager::list(URI(c.uri), entries); break;
        case Load: error = IOManager::loadStream(URI(c.uri), in); break;
        case Store: error = IOManager::storeStream(URI(c.uri), out); break;
        case Remove: error = IOManager::remove(URI(c.uri)); break;
        }
        EXPECT_EQ(error.getId(), c.error) << c.uri << " " << c.operation;
        EXPECT_EQ(error.toString(), c.error + "\n") << c.uri;
        EXPECT_EQ(error.getCause(), CaError::nullError);
        EXPECT_EQ(in.str(), "unchanged");
    }
    EXPECT_EQ(MemoryTransport::transportsMade(), 0);
    EXPECT_TRUE(MemoryTransport::files().empty());
}

TEST(IOManager, MovesWholeStreamsThroughTheTransport)
{
    const URI location("file++xml:/store/patient_1.xml");
    std::ostringstream out;
    out << "<Child id=\"Patient\"/>\n" << std::string(3, '\0') << "end";
    EXPECT_EQ(IOManager::storeStream(location, out), CaError::nullError);
    EXPECT_EQ(MemoryTransport::transportsMade(), 1);

    std::istringstream in("old content that is longer");
    EXPECT_EQ(IOManager::loadStream(location, in), CaError::nullError);
    EXPECT_EQ(in.str(), out.str());

    // The filter is not looked at when listing or removing.
    std::vector<URI> entries{URI("file:/earlier")};
    EXPECT_EQ(IOManager::list(URI("file+gz+xml:/store"), entries), CaError::nullError);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].path(), "/store/patient_1.xml");
    EXPECT_EQ(IOManager::remove(URI("file+gz+xml:/store/patient_1.xml")), CaError::nullError);
    EXPECT_TRUE(MemoryTransport::files().empty());
    EXPECT_EQ(MemoryTransport::transportsMade(), 4);
}

TEST(IOManager, TransportFailuresComeBackWrapped)
{
    MemoryTransport::lockedPaths().insert("/store/locked.xml");
    const URI locked("file++xml:/store/locked.xml");
    const URI missing("file++xml:/store/missing.xml");
    std::ostringstream out("x");
    std::istringstream in;
    std::vector<URI> entries;
    const std::pair<CaError, const std::string&> failures[] = {
        {IOManager::storeStream(locked, out), IO::permissionError},
        {IOManager::remove(locked), IO::permissionError},
        {IOManager::loadStream(missing, in), IO::uriNotFoundError},
        {IOManager::remove(missing), IO::uriNotFoundError},
        {IOManager::list(URI("file:/nowhere"), entries), IO::uriNotFoundError},
    };
    for (const auto& failure : failures) {
        EXPECT_EQ(failure.first.getId(), IOManager::ioOperationError);
        EXPECT_EQ(failure.first.getMessage(), "");
        EXPECT_EQ(failure.first.getCause().getId(), failure.second);
    }
    EXPECT_TRUE(entries.empty());
}

TEST(IOManager, FileLocationsGiveAnUnopenedFileOnTheDecodedPath)
{
    QIODevice* device = nullptr;
    EXPECT_EQ(IOManager::getIODevice(URI("file++xml:/data/a%20b/p.xml"), &device), CaError::nullError);
    ASSERT_NE(device, nullptr);
    const std::unique_ptr<QIODevice> owned(device);
    auto* file = qobject_cast<QFile*>(device);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileName(), "/data/a b/p.xml");
    EXPECT_FALSE(file->isOpen());

    QIODevice* untouched = nullptr;
    EXPECT_EQ(IOManager::getIODevice(URI("mem:/a"), &untouched), CaError::nullError);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(IOManager::getIODevice(URI(), &untouched).getId(), IOManager::invalidDataError);
    EXPECT_EQ(untouched, nullptr);
}
