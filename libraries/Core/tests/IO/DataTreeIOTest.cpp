#include "IO/DataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/Settings.h"
#include "FolderState.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "codec/TestTreeCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// ---- repository folders that the settings name ---------------------------------

namespace {

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QString patientValue(const QString& folder)
{
    return URI::createFileURI("xml", folder).toString();
}

QString configurationValue(const QString& folder)
{
    return URI::createFileURI("xml", folder).toString();
}

QString binaryDataValue(const QString& folder)
{
    return URI::createFileURI("", folder).toString();
}

// Makes the repository folders as the start does; what the user was told
// comes back in told, what the console got in console.
std::vector<DataTreeIO::UnmadeFolder> makeFolders(std::string* told, std::string* console = nullptr)
{
    const krv::test::LogCapture userErrors("UERROR");
    std::vector<DataTreeIO::UnmadeFolder> unmade;
    const std::string out = stdoutOf([&unmade] { unmade = DataTreeIO::makeRepositoryFolders(); });
    *told = userErrors.text();
    if (console)
        *console = out;
    return unmade;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A repository whose named folder cannot be made, among two that can.
class UnmadeRepositoryFolder : public ::testing::Test
{
protected:
    struct Repository
    {
        const char* key;
        QString (*value)(const QString& folder);
        const char* description;
    };

    // Names folders under root/made for the two other repositories and
    // folder for the one of key.
    void nameFolders(const char* key, const QString& folder)
    {
        for (const Repository& repository : repositories) {
            const QString named =
                std::string(repository.key) == key ? folder : root.filePath(QString("made/") + repository.description);
            Settings::set(repository.key, repository.value(named));
        }
    }

    // Exactly one message, to the user and on the console, naming the
    // folder, the setting and the reason; the other two folders made, none
    // in the data folder, the settings as they were.
    void expectToldOnce(const char* key, const QString& folder, const char* reason)
    {
        std::map<std::string, QString> values;
        for (const Repository& repository : repositories)
            values[repository.key] = Settings::get(repository.key, QString());
        std::string told;
        std::string console;
        const std::vector<DataTreeIO::UnmadeFolder> unmade = makeFolders(&told, &console);

        ASSERT_EQ(unmade.size(), 1u) << told;
        EXPECT_EQ(unmade.front().settingsKey, key);
        EXPECT_EQ(unmade.front().folder, folder);
        EXPECT_EQ(unmade.front().reason, reason);
        const char* description = "";
        for (const Repository& repository : repositories) {
            if (repository.key == std::string(key))
                description = repository.description;
        }
        const std::string message = "The folder '" + folder.toStdString() + "' of the " + description
                                    + ", which the setting \"" + key + "\" names, could not be made: " + reason
                                    + ".\n\nNo other folder is used in its place. Make the folder, or name another "
                                      "one in the setting.";
        EXPECT_EQ(occurrences(told, message), 1u) << told;
        EXPECT_EQ(occurrences(told, "could not be made"), 1u) << told;
        EXPECT_EQ(occurrences(console, message), 1u) << console;

        for (const Repository& repository : repositories) {
            const URI location(Settings::get(repository.key, QString()));
            EXPECT_EQ(location.toString(), values[repository.key]) << "the setting keeps the folder it named";
            EXPECT_EQ(DataTreeIO::isToldUnmade(location), repository.key == std::string(key)) << repository.key;
            if (repository.key != std::string(key)) {
                EXPECT_EQ(modeOf(location.path()), 0700u) << location.path().toStdString();
            }
        }
        EXPECT_FALSE(QFileInfo::exists(dataLocation())) << "no default folder in its place";
    }

    const Repository repositories[3] = {
        {patientKey, &patientValue, "patient repository"},
        {configurationKey, &configurationValue, "configuration repository"},
        {binaryDataKey, &binaryDataValue, "binary data repository"},
    };
    QTemporaryDir root;
};

} // namespace

TEST(DataTreeIO, MissingFoldersThatTheSettingsNameAreMadePrivateWithTheFoldersAboveThem)
{
    QTemporaryDir root;
    const QString shared = root.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    const QString patients = shared + "/lab/Patients";
    const QString configurations = root.filePath("c/d/Configuration");
    const QString binaryData = root.filePath("e/BinaryData");
    Settings::set(patientKey, patientValue(patients));
    Settings::set(configurationKey, configurationValue(configurations));
    Settings::set(binaryDataKey, binaryDataValue(binaryData));

    std::string told;
    EXPECT_TRUE(makeFolders(&told).empty());
    EXPECT_EQ(told, "");
    for (const QString& made : {shared + "/lab", patients, root.filePath("c"), root.filePath("c/d"), configurations,
                                root.filePath("e"), binaryData})
        EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();
    EXPECT_EQ(modeOf(shared), 0755u) << "a folder that exists keeps its mode";
    EXPECT_EQ(Settings::get(patientKey, QString()), patientValue(patients));
    EXPECT_EQ(Settings::get(configurationKey, QString()), configurationValue(configurations));
    EXPECT_EQ(Settings::get(binaryDataKey, QString()), binaryDataValue(binaryData));
    EXPECT_FALSE(QFileInfo::exists(dataLocation())) << "nothing made where no setting points";
    for (const QString& folder : {patients, configurations, binaryData})
        EXPECT_FALSE(DataTreeIO::isToldUnmade(URI::createFileURI("xml", folder)));

    // A repository the user opened to the group stays so at the next start.
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);
    EXPECT_TRUE(makeFolders(&told).empty());
    EXPECT_EQ(told, "");
    EXPECT_EQ(modeOf(patients), 02770u);
}

TEST(DataTreeIO, LocationsThatAreNoLocalFolderAreLeftAlone)
{
    QTemporaryDir root;
    const QString values[] = {"file++xml://server" + root.filePath("remote"), "memory++xml:" + root.filePath("memory"),
                              "http://host" + root.filePath("web"), "relative/Patients", ""};
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        for (const char* key : {patientKey, configurationKey, binaryDataKey})
            Settings::set(key, value);
        std::string told;
        EXPECT_TRUE(makeFolders(&told).empty());
        EXPECT_EQ(told, "");
        EXPECT_EQ(krv::test::entriesOf(root.path()), QStringList());
        EXPECT_FALSE(QFileInfo::exists("relative")) << "nothing made in the working folder";
        EXPECT_FALSE(QFileInfo::exists(dataLocation()));
        EXPECT_FALSE(DataTreeIO::isToldUnmade(URI(value)));
    }
}

TEST_F(UnmadeRepositoryFolder, AFileInTheWayIsToldOnceWithTheFolderItsSettingAndTheReason)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* folder;
        const char* blocker;
    };
    const Case cases[] = {
        {"a regular file in its place", patientKey, "Patients", "Patients"},
        {"a regular file in place of a folder above it", binaryDataKey, "above/below/BinaryData", "above"},
        {"a regular file in place of the configuration folder", configurationKey, "Configuration", "Configuration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString blocker = root.filePath(c.blocker);
        {
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write("kept"), 4);
        }
        const QString folder = root.filePath(c.folder);
        nameFolders(c.key, folder);
        expectToldOnce(c.key, folder, "Not a directory");
        QStringList entries = krv::test::entriesOf(root.path());
        entries.sort();
        QStringList expected{QString(c.blocker), "made"};
        expected.sort();
        EXPECT_EQ(entries, expected) << "nothing made beside the file";
        QFile kept(blocker);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "kept");

        // Out of the way, the folder is made at the next start, and no
        // longer counts as told.
        ASSERT_TRUE(QFile::remove(blocker));
        std::string told;
        EXPECT_TRUE(makeFolders(&told).empty());
        EXPECT_EQ(told, "");
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_FALSE(DataTreeIO::isToldUnmade(URI::createFileURI("xml", folder)));
        ASSERT_TRUE(QDir(root.path()).removeRecursively() && QDir().mkpath(root.path()));
    }
}

TEST_F(UnmadeRepositoryFolder, AFolderAboveWithoutWritePermissionIsToldOnceWithTheFolderItsSettingAndTheReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "as root a folder's permissions do not stop mkdir; run as a plain user for this case";
    const QString locked = root.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    const QString folder = locked + "/lab/Configuration";
    nameFolders(configurationKey, folder);
    expectToldOnce(configurationKey, folder, "Permission denied");
    EXPECT_EQ(krv::test::entriesOf(locked), QStringList());
    EXPECT_EQ(modeOf(locked), 0500u);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
}
