#include "IO/DataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/Settings.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "codec/TestTreeCodec.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

using krv::Settings;
using krv::URI;
using krv::test::stdoutOf;

namespace {

const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
const char* const configurationKey = "Korvel/Application/ConfigurationBaseUri";
const char* const binaryDataKey = "Korvel/Application/BinaryDataBaseUri";

QString dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

class Unregistered : public CaFactory<DataTreeIO>::Factory
{
public:
    DataTreeIO* createInstance() override { return nullptr; }
};

} // namespace

TEST(DataTreeIO, CodecsAreFoundByCodecSchemeInTheOneRegistry)
{
    // Registered by the codec's own library when it was loaded; calling its
    // create function again adds nothing.
    std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO("xml");
    ASSERT_TRUE(codec);
    EXPECT_EQ(createTestTreeCodecFactory(), 1);
    EXPECT_FALSE(codec->getUri().isValid());
    EXPECT_FALSE(DataTreeIO::getDataTreeIO(""));
    EXPECT_FALSE(DataTreeIO::getDataTreeIO("XML"));
    EXPECT_FALSE(DataTreeIO::getDataTreeIO("json"));

    // The key is taken: a second codec under it is not entered.
    Unregistered second;
    EXPECT_FALSE(DataTreeIO::getFactory().registerFactory("xml", &second));

    codec->setUri(URI::createFileURI("xml", "/p/a.xml"));
    const TestTreeCodec copy(*static_cast<TestTreeCodec*>(codec.get()));
    EXPECT_EQ(copy.getUri(), codec->getUri());
}

TEST(DataTreeIO, ErrorIdsAreTheirQualifiedNames)
{
    EXPECT_EQ(DataTreeIO::ioError, "DataTreeIO::ioError");
    EXPECT_EQ(DataTreeIO::parseError, "DataTreeIO::parseError");
    EXPECT_EQ(DataTreeIO::uriNotValidError, "DataTreeIO::uriNotValidError");
}

TEST(DataTreeIO, UnsetLocationsAreDerivedCreatedAndStored)
{
    struct Case
    {
        URI (*location)();
        const char* key;
        const char* subdirectory;
        const char* scheme;
    };
    const Case cases[] = {
        {&DataTreeIO::patientDirUri, patientKey, "/PatientDataBase", "file++xml"},
        {&DataTreeIO::configDirUri, configurationKey, "/Configuration", "file++xml"},
        {&DataTreeIO::binaryDataDirUri, binaryDataKey, "/BinaryData", "file"},
    };
    ASSERT_FALSE(dataLocation().isEmpty());
    for (const Case& c : cases) {
        const QString dir = dataLocation() + c.subdirectory;
        ASSERT_FALSE(QDir(dir).exists()) << c.key;

        const URI uri = c.location();
        EXPECT_EQ(uri.scheme(), c.scheme) << c.key;
        EXPECT_EQ(uri.path(), dir);
        EXPECT_TRUE(uri.isValid());
        EXPECT_TRUE(QDir(dir).exists());
        EXPECT_EQ(Settings::get(c.key, QString()), uri.toString());
        // Patient data are nobody else's to read: what the program makes
        // for them is private, the data folder above included.
        for (const QString& made : {dir, dataLocation()}) {
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0700u) << made.toStdString();
        }

        // From now on the stored text is used and nothing is created.
        ASSERT_TRUE(QDir(dir).removeRecursively());
        EXPECT_EQ(c.location(), uri);
        EXPECT_FALSE(QDir(dir).exists());
    }
    EXPECT_EQ(Settings::get(patientKey, QString()), "file++xml:" + dataLocation() + "/PatientDataBase");
    EXPECT_EQ(Settings::get(binaryDataKey, QString()), "file://" + dataLocation() + "/BinaryData");
}

TEST(DataTreeIO, BinaryDataLocationReportsHowItResolves)
{
    const QString dir = dataLocation() + "/BinaryData";
    const std::string first = stdoutOf([] { DataTreeIO::binaryDataDirUri(); });
    const std::string lines[] = {
        "DataTreeIO::binaryDataDirUri()\n",
        "binDataDB: " + dataLocation().toStdString() + "\n",
        "BinaryDataBaseUri not set yet. Using file://" + dir.toStdString() + "\n",
    };
    size_t position = 0;
    for (const std::string& line : lines) {
        position = first.find(line, position);
        EXPECT_NE(position, std::string::npos) << line << " in:\n" << first;
    }
    EXPECT_EQ(stdoutOf([] { DataTreeIO::binaryDataDirUri(); }), "DataTreeIO::binaryDataDirUri()\n");
}

TEST(DataTreeIO, StoredLocationsAreReturnedUnchecked)
{
    const char* const values[] = {"", "relative/path", "file++xml:/somewhere/else", "[not defined]"};
    for (const char* value : values) {
        Settings::set(patientKey, value);
        Settings::set(configurationKey, value);
        Settings::set(binaryDataKey, value);
        EXPECT_EQ(DataTreeIO::patientDirUri(), URI(value));
        EXPECT_EQ(DataTreeIO::configDirUri(), URI(value));
        EXPECT_EQ(DataTreeIO::binaryDataDirUri(), URI(value));
    }
    EXPECT_FALSE(QDir(dataLocation()).exists("PatientDataBase"));
    EXPECT_FALSE(QDir(dataLocation()).exists("Configuration"));
}

TEST(DataTreeIO, PatientLocationThatCannotBeCreatedIsNotStored)
{
    // A file where the directories should go.
    ASSERT_TRUE(QDir().mkpath(dataLocation()));
    for (const char* blocker : {"/PatientDataBase", "/Configuration"}) {
        QFile file(dataLocation() + blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::string output = stdoutOf([] { EXPECT_EQ(DataTreeIO::patientDirUri(), URI("[Not Defined]")); });
    EXPECT_NE(output.find("ERROR# "), std::string::npos) << output;
    EXPECT_NE(output.find("creating " + dataLocation().toStdString() + "/PatientDataBase failed."),
              std::string::npos)
        << output;
    EXPECT_EQ(Settings::get(patientKey, QString()), "[Not Defined]");

    // The other repositories store their derived location all the same.
    output = stdoutOf([] { DataTreeIO::configDirUri(); });
    EXPECT_NE(output.find("/Configuration failed."), std::string::npos) << output;
    EXPECT_EQ(Settings::get(configurationKey, QString()), "file++xml:" + dataLocation() + "/Configuration");
}

TEST(DataTreeIO, PatientFilesAreNamedByTheDirectorysCodec)
{
    const QString root = dataLocation() + "/elsewhere";
    struct Case
    {
        URI directory;
        QString path;
        const char* errorMessage;  // null: success
    };
    const Case cases[] = {
        {URI::createFileURI("xml", root), root + "/p1.xml", nullptr},
        {URI(), "", ""},
        {URI(QString("no/scheme")), "", ""},
        {URI::createFileURI("json", root), "", "DataTreeIO::createPatientUri(): No io found"},
        {URI::createFileURI("", root), "", "DataTreeIO::createPatientUri(): No io found"},
    };
    for (const Case& c : cases) {
        CaError error("stale");
        const URI uri = DataTreeIO::createPatientUri(c.directory, "p1", error);
        if (!c.errorMessage) {
            EXPECT_TRUE(error == CaError::nullError) << error;
            EXPECT_TRUE(uri.isValid());
            EXPECT_EQ(uri.path(), c.path);
            EXPECT_EQ(uri.scheme(), "file++xml");
            EXPECT_TRUE(QDir(root).exists());
        } else {
            EXPECT_FALSE(uri.isValid()) << c.directory.toString().toStdString();
            EXPECT_EQ(error.getId(), DataTreeIO::uriNotValidError);
            EXPECT_EQ(error.getMessage(), c.errorMessage);
        }
    }

    const URI inRepository = DataTreeIO::createPatientUri("patient_1386000000");
    EXPECT_EQ(inRepository.path(), dataLocation() + "/PatientDataBase/patient_1386000000.xml");
}

TEST(DataTreeIO, ConfigurationFilesStayInsideTheirRepository)
{
    const URI uri = DataTreeIO::createConfigurationUri("AppBaseConfig");
    EXPECT_EQ(uri.path(), dataLocation() + "/Configuration/AppBaseConfig.xml");
    EXPECT_EQ(uri.scheme(), "file++xml");

    const char* const refused[] = {"..", "../escaped", "a/b", "/etc/passwd", "..\\up", "a\\b"};
    for (const char* name : refused) {
        std::string output;
        output = stdoutOf([&] { EXPECT_FALSE(DataTreeIO::createConfigurationUri(name).isValid()) << name; });
        EXPECT_NE(output.find("ERROR# "), std::string::npos) << output;
    }
    EXPECT_FALSE(QDir(dataLocation()).exists("escaped.xml"));
    EXPECT_FALSE(QDir(dataLocation() + "/Configuration").exists("a"));
    // Dots within a name are harmless.
    EXPECT_EQ(DataTreeIO::createConfigurationUri("v1..2").path(), dataLocation() + "/Configuration/v1..2.xml");

    // Without a codec for the repository's scheme there is no file.
    Settings::set(configurationKey, "file++json:" + dataLocation() + "/Configuration");
    EXPECT_FALSE(DataTreeIO::createConfigurationUri("AppBaseConfig").isValid());
}
