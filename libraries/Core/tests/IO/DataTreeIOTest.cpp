#include "IO/DataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/Settings.h"
#include "FileSystemTold.h"
#include "FolderState.h"
#include "IO/FolderIdentity.h"
#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolders.h"
#include "LogCapture.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "ScopedMount.h"
#include "StdoutCapture.h"
#include "codec/TestTreeCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// A location never set is derived and stored; the location alone makes no
// folder (it may name one that went), the first use does.
TEST(DataTreeIO, UnsetLocationsAreDerivedAndStoredAndMadeByTheirFirstUse)
{
    struct Case
    {
        URI (*location)();
        const char* key;
        const char* subdirectory;
        const char* scheme;
        krv::RepositoryFolders::Repository repository;
    };
    const Case cases[] = {
        {&krv::RepositoryFolders::patientDirUri, patientKey, "/PatientDataBase", "file++xml", krv::RepositoryFolders::Repository::Patients},
        {&krv::RepositoryFolders::configDirUri, configurationKey, "/Configuration", "file++xml",
         krv::RepositoryFolders::Repository::Configurations},
        {&krv::RepositoryFolders::binaryDataDirUri, binaryDataKey, "/BinaryData", "file", krv::RepositoryFolders::Repository::BinaryData},
    };
    ASSERT_FALSE(dataLocation().isEmpty());
    for (const Case& c : cases) {
        const QString dir = dataLocation() + c.subdirectory;
        ASSERT_FALSE(QDir(dir).exists()) << c.key;

        const URI uri = c.location();
        EXPECT_EQ(uri.scheme(), c.scheme) << c.key;
        EXPECT_EQ(uri.path(), dir);
        EXPECT_TRUE(uri.isValid());
        EXPECT_FALSE(QDir(dir).exists()) << "the location alone makes nothing";
        EXPECT_EQ(Settings::get(c.key, QString()), uri.toString());
        QString used;
        stdoutOf([&used, &c] { used = krv::RepositoryFolders::repositoryFolder(c.repository); });
        EXPECT_EQ(used, dir);
        EXPECT_TRUE(QDir(dir).exists());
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
    const std::string first = stdoutOf([] { krv::RepositoryFolders::binaryDataDirUri(); });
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
    EXPECT_EQ(stdoutOf([] { krv::RepositoryFolders::binaryDataDirUri(); }), "DataTreeIO::binaryDataDirUri()\n");
}

// What code working on a location's path is given: a location whose path
// would be read elsewhere than at the folder it seems to name is none.
TEST(DataTreeIO, StoredLocationsAreReturnedUnlessTheirPathWouldLeadElsewhere)
{
    struct Case
    {
        const char* value;
        bool givenOut;
    };
    const Case cases[] = {
        {"file++xml:/somewhere/else", true},
        {"file:///somewhere/else", true},
        {"memory++xml:/somewhere", true},
        {"[not defined]", false},
        {"", false},
        {"relative/path", false},
        {"/no/scheme", false},
        {"file++xml:relative/path", false},
        {"file++xml:", false},
        {"file://host/x", false},
        {"file++xml://host/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Settings::set(patientKey, c.value);
        Settings::set(configurationKey, c.value);
        Settings::set(binaryDataKey, c.value);
        const URI expected = c.givenOut ? URI(c.value) : URI();
        EXPECT_EQ(krv::RepositoryFolders::patientDirUri(), expected);
        EXPECT_EQ(krv::RepositoryFolders::configDirUri(), expected);
        EXPECT_EQ(stdoutOf([&expected] { EXPECT_EQ(krv::RepositoryFolders::binaryDataDirUri(), expected); }),
                  "DataTreeIO::binaryDataDirUri()\n");
    }
    EXPECT_FALSE(QDir(dataLocation()).exists("PatientDataBase"));
    EXPECT_FALSE(QDir(dataLocation()).exists("Configuration"));
}

// A default folder that cannot be made (a file in its way) is stored all the
// same, and its first use tells it, naming the folder, its setting and the
// reason; nothing is used in its place.
TEST(DataTreeIO, ADefaultLocationWhoseFolderCannotBeMadeIsStoredAndToldByItsUse)
{
    struct Case
    {
        URI (*location)();
        const char* key;
        const char* blocker;
        krv::RepositoryFolders::Repository repository;
        const char* description;
    };
    const Case cases[] = {
        {&krv::RepositoryFolders::patientDirUri, patientKey, "/PatientDataBase", krv::RepositoryFolders::Repository::Patients,
         "patient repository"},
        {&krv::RepositoryFolders::configDirUri, configurationKey, "/Configuration", krv::RepositoryFolders::Repository::Configurations,
         "configuration repository"},
    };
    ASSERT_TRUE(QDir().mkpath(dataLocation()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString folder = dataLocation() + c.blocker;
        {
            QFile file(folder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const URI derived = URI::createFileURI("xml", folder);
        EXPECT_EQ(c.location(), derived);
        EXPECT_EQ(Settings::get(c.key, QString()), derived.toString());

        const krv::test::LogCapture userErrors("UERROR");
        QString problem;
        QString used;
        stdoutOf([&] { used = krv::RepositoryFolders::repositoryFolder(c.repository, &problem); });
        EXPECT_EQ(used, "");
        EXPECT_EQ(problem, QString("The folder '%1' of the %2, which the setting \"%3\" names, could not be made: "
                                   "Not a directory.")
                               .arg(folder, c.description, c.key));
        EXPECT_NE(userErrors.text().find(problem.toStdString()), std::string::npos) << userErrors.text();
        EXPECT_TRUE(QFileInfo(folder).isFile()) << "the file in the way stays";
    }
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

using Repository = krv::RepositoryFolders::Repository;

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
std::vector<krv::RepositoryFolders::UnmadeFolder> makeFolders(std::string* told, std::string* console = nullptr)
{
    // A first start: the folders of earlier cases, removed since, are no
    // folders the user named before.
    Settings::remove(krv::NamedRepositories::recordKey());
    const krv::test::LogCapture userErrors("UERROR");
    std::vector<krv::RepositoryFolders::UnmadeFolder> unmade;
    const std::string out = stdoutOf([&unmade] { unmade = krv::RepositoryFolders::makeRepositoryFolders(); });
    *told = userErrors.text();
    if (console)
        *console = out;
    return unmade;
}

// One use of a repository, as a listing or a store makes it, and what the
// user was told meanwhile.
struct Use
{
    QString folder;
    QString problem;
    std::string told;
};

Use useOf(Repository repository)
{
    const krv::test::LogCapture userErrors("UERROR");
    Use use;
    stdoutOf([&use, repository] { use.folder = krv::RepositoryFolders::repositoryFolder(repository, &use.problem); });
    use.told = userErrors.text();
    return use;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// One message on the user's error channel, and it says message.
::testing::AssertionResult toldOnceAs(const std::string& told, const QString& message)
{
    if (occurrences(told, "UERROR#") == 1 && occurrences(told, message.toStdString()) == 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "told:\n" << told << "\ninstead of once:\n" << message.toStdString();
}

QString unmadeLine(const QString& folder, const char* description, const char* key, const char* reason)
{
    return QString("The folder '%1' of the %2, which the setting \"%3\" names, could not be made: %4.")
        .arg(folder, description, key, reason);
}

const char* const unmadeTail =
    "\n\nNo other folder is used in its place. Make the folder, or name another one in the setting.";

struct NamedRepository
{
    const char* key;
    Repository which;
    QString (*value)(const QString& folder);
    const char* description;
};

const NamedRepository repositories[3] = {
    {patientKey, Repository::Patients, &patientValue, "patient repository"},
    {configurationKey, Repository::Configurations, &configurationValue, "configuration repository"},
    {binaryDataKey, Repository::BinaryData, &binaryDataValue, "binary data repository"},
};

const NamedRepository& repositoryOf(const char* key)
{
    for (const NamedRepository& repository : repositories) {
        if (repository.key == std::string(key))
            return repository;
    }
    return repositories[0];
}

// A repository whose named folder cannot be made, among two that can.
class UnmadeRepositoryFolder : public ::testing::Test
{
protected:
    // Names folders under root/made for the two other repositories and
    // folder for the one of key.
    void nameFolders(const char* key, const QString& folder)
    {
        for (const NamedRepository& repository : repositories) {
            const QString named =
                std::string(repository.key) == key ? folder : root.filePath(QString("made/") + repository.description);
            Settings::set(repository.key, repository.value(named));
        }
    }

    // Exactly one message, to the user and on the console, naming the
    // folder, the setting and the reason; the other two folders made, none
    // in the data folder, the settings as they were. Later uses find the
    // folder as it was told and tell nothing more.
    void expectToldOnce(const char* key, const QString& folder, const char* reason)
    {
        std::map<std::string, QString> values;
        for (const NamedRepository& repository : repositories)
            values[repository.key] = Settings::get(repository.key, QString());
        std::string told;
        std::string console;
        const std::vector<krv::RepositoryFolders::UnmadeFolder> unmade = makeFolders(&told, &console);

        ASSERT_EQ(unmade.size(), 1u) << told;
        EXPECT_EQ(unmade.front().settingsKey, key);
        EXPECT_EQ(unmade.front().folder, folder);
        EXPECT_EQ(unmade.front().reason, reason);
        const NamedRepository& failing = repositoryOf(key);
        const QString line = unmadeLine(folder, failing.description, key, reason);
        const std::string message = line.toStdString() + unmadeTail;
        EXPECT_EQ(occurrences(told, message), 1u) << told;
        EXPECT_EQ(occurrences(told, "could not be made"), 1u) << told;
        EXPECT_EQ(occurrences(console, message), 1u) << console;

        for (const NamedRepository& repository : repositories) {
            SCOPED_TRACE(repository.key);
            const URI location(Settings::get(repository.key, QString()));
            EXPECT_EQ(location.toString(), values[repository.key]) << "the setting keeps the folder it named";
            for (int again = 0; again < 2; ++again) {
                const Use use = useOf(repository.which);
                EXPECT_EQ(use.told, "") << "told once";
                if (repository.key == std::string(key)) {
                    EXPECT_EQ(use.folder, "");
                    EXPECT_EQ(use.problem, line);
                } else {
                    EXPECT_EQ(use.folder, location.path());
                    EXPECT_EQ(use.problem, "");
                    EXPECT_EQ(modeOf(location.path()), 0700u) << location.path().toStdString();
                }
            }
        }
        EXPECT_FALSE(QFileInfo::exists(dataLocation())) << "no default folder in its place";
    }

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
    const std::pair<Repository, QString> made[] = {
        {Repository::Patients, patients}, {Repository::Configurations, configurations},
        {Repository::BinaryData, binaryData}};
    for (const auto& [repository, folder] : made) {
        const Use use = useOf(repository);
        EXPECT_EQ(use.folder, folder);
        EXPECT_EQ(use.problem, "");
        EXPECT_EQ(use.told, "");
    }

    // A repository the user opened to the group stays so at the next start.
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);
    EXPECT_TRUE(makeFolders(&told).empty());
    EXPECT_EQ(told, "");
    EXPECT_EQ(modeOf(patients), 02770u);
}

// A setting that names no folder for sure: a relative path (resolved
// against wherever the program was started), a host part (read as another
// computer, the path taken as this computer's), no scheme, another
// transport, a form the program cannot read, nothing. Told once, at the
// start and at a use while the program runs, naming the setting, the value,
// what the program does with it and how a folder is named; nothing is made
// for it, and nothing is used in its place.
TEST(DataTreeIO, SettingsThatNameNoFolderForSureAreToldOnceAndNothingIsMadeOrUsedForThem)
{
    QTemporaryDir root;
    const QString home = QDir::homePath();
    const std::string noOther =
        " No folder is made for it, and no other folder is used in its place: the %1 is not used until the setting "
        "names its folder by an absolute path, as in \"%2\".";
    const auto hostPart = [](const QString& host) {
        return ": what follows \"file://\" up to the next \"/\" (\"" + host
               + "\") is a host part, which the program does not use, not even \"localhost\": it uses folders on this "
                 "computer only, named by their path alone.";
    };
    struct Case
    {
        const char* what;
        const char* key;
        QString value;
        // After "The setting "<key>" names "<value>" as the folder of the
        // <description>".
        QString words;
        QString example;
        // Where the program would have put the folder.
        QString misled;
    };
    const std::vector<Case> cases = {
        {"a relative path", patientKey, "file++xml:rel-patients",
         ": a relative path, which would lead to another folder depending on where the program is started.",
         "file++xml:" + home + "/rel-patients", QDir::current().filePath("rel-patients")},
        {"a relative path without scheme", configurationKey, "rel/Configuration",
         ": a relative path, which would lead to another folder depending on where the program is started.",
         "file++xml:" + home + "/rel/Configuration", QDir::current().filePath("rel")},
        {"a host part", binaryDataKey, "file://rel-binary" + root.filePath("x"), hostPart("rel-binary"),
         "file:///rel-binary" + root.filePath("x"), root.filePath("x")},
        {"a host part before a patient folder", patientKey, "file++xml://server" + root.filePath("remote"),
         hostPart("server"), "file++xml:/server" + root.filePath("remote"), root.filePath("remote")},
        // This computer's name: the path alone is what was meant.
        {"localhost", patientKey, "file++xml://localhost" + root.filePath("local"), hostPart("localhost"),
         "file++xml:" + root.filePath("local"), root.filePath("local")},
        {"localhost in capitals", binaryDataKey, "file://LOCALHOST" + root.filePath("local"), hostPart("localhost"),
         "file://" + root.filePath("local"), root.filePath("local")},
        {"an absolute path without scheme", patientKey, root.filePath("Patients"),
         ", without \"file++xml:\" before the path.", "file++xml:" + root.filePath("Patients"),
         root.filePath("Patients")},
        {"another transport", patientKey, "http://host" + root.filePath("web"),
         ", which is no folder on this computer: the program reads and writes its repositories through "
         "\"file++xml:\" only.",
         "file++xml:" + root.filePath("web"), root.filePath("web")},
        {"a form the program cannot read", configurationKey, "file++json:" + root.filePath("Configuration"),
         ", to be read in the form \"json\", which the program cannot read.",
         "file++xml:" + root.filePath("Configuration"), root.filePath("Configuration")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NamedRepository& repository = repositoryOf(c.key);
        for (const NamedRepository& other : repositories)
            Settings::set(other.key, other.value(root.filePath(QString("made/") + other.description)));
        Settings::set(c.key, c.value);
        const QString message = QString("The setting \"%1\" names \"%2\" as the folder of the %3")
                                    .arg(c.key, c.value, repository.description)
                                + c.words
                                + QString::fromStdString(noOther).arg(repository.description, c.example);

        std::string told;
        const std::vector<krv::RepositoryFolders::UnmadeFolder> unused = makeFolders(&told);
        ASSERT_EQ(unused.size(), 1u) << told;
        EXPECT_EQ(unused.front().settingsKey, c.key);
        EXPECT_EQ(unused.front().folder, c.value);
        EXPECT_EQ(unused.front().reason, message);
        EXPECT_TRUE(toldOnceAs(told, message));

        // The uses while the program runs find it quietly.
        for (int again = 0; again < 2; ++again) {
            const Use use = useOf(repository.which);
            EXPECT_EQ(use.folder, "");
            EXPECT_EQ(use.problem, message);
            EXPECT_EQ(use.told, "");
        }
        EXPECT_FALSE(QFileInfo::exists(c.misled)) << c.misled.toStdString();
        EXPECT_EQ(krv::test::entriesOf(root.path()), QStringList{"made"});
        EXPECT_FALSE(QFileInfo::exists(dataLocation()));

        // Named while the program runs, it is told at its first use.
        ASSERT_TRUE(QDir(root.filePath("made")).removeRecursively());
        krv::RepositoryFolders::forgetRepositoryFolders();
        Settings::set(c.key, patientValue(root.filePath("elsewhere")));
        EXPECT_EQ(useOf(repository.which).told, "");
        Settings::set(c.key, c.value);
        const Use named = useOf(repository.which);
        EXPECT_EQ(named.folder, "");
        EXPECT_TRUE(toldOnceAs(named.told, message));
        EXPECT_EQ(useOf(repository.which).told, "");
        EXPECT_FALSE(QFileInfo::exists(c.misled)) << c.misled.toStdString();
        ASSERT_TRUE(QDir(root.path()).removeRecursively() && QDir().mkpath(root.path()));
    }

    // No value at all names no folder either.
    Settings::set(patientKey, "");
    const Use empty = useOf(Repository::Patients);
    EXPECT_EQ(empty.problem, "The setting \"" + QString(patientKey) + "\" names no folder for the patient "
                             "repository." + QString::fromStdString(noOther).arg(
                                                 "patient repository", "file++xml:" + dataLocation() + "/PatientDataBase"));
    EXPECT_TRUE(toldOnceAs(empty.told, empty.problem));
    EXPECT_FALSE(QFileInfo::exists(dataLocation()));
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

        // Out of the way, the folder is made at the next start.
        ASSERT_TRUE(QFile::remove(blocker));
        std::string told;
        EXPECT_TRUE(makeFolders(&told).empty());
        EXPECT_EQ(told, "");
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(useOf(repositoryOf(c.key).which).folder, folder);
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

// ---- folders named while the program runs ------------------------------------

namespace {

// The program after its start, with the three repositories in folders
// under root/start; the settings are then changed as the settings editor
// changes them, and the repositories used as a listing or a store uses
// them.
class RepositoryFoldersWhileRunning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const NamedRepository& repository : repositories)
            Settings::set(repository.key, repository.value(root.filePath(QString("start/") + repository.description)));
        std::string told;
        ASSERT_TRUE(makeFolders(&told).empty()) << told;
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(RepositoryFoldersWhileRunning, AFolderNamedInTheSettingsIsMadeAtItsFirstUse)
{
    for (const NamedRepository& repository : repositories) {
        SCOPED_TRACE(repository.key);
        const QString folder = root.filePath(QString("new/") + repository.description + "/deep/Folder");
        Settings::set(repository.key, repository.value(folder));
        EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing before a use";
        const Use use = useOf(repository.which);
        EXPECT_EQ(use.folder, folder);
        EXPECT_EQ(use.problem, "");
        EXPECT_EQ(use.told, "");
        for (QString made = folder; made != root.filePath("new"); made = QFileInfo(made).path())
            EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();
    }
}

// A folder used while the program runs that goes away: moved or renamed
// (the patients taken to another disk), or the share it is on unmounted
// (the folder above it, the share's mount point, stays). An empty folder
// made in its place would take the stores that belong in the one that
// went, and hide them once the share is mounted again over it: nothing is
// made, the uses find none to use and say why, told once; once the folder
// is back the uses go on with it, and a later going is told again.
TEST_F(RepositoryFoldersWhileRunning, AFolderThatWentIsNotMadeAgainButToldOnceAndUsedOnceItIsBack)
{
    struct Case
    {
        const char* what;
        // The folder named, and what goes away: the folder or the share
        // above it, with the folder that stays above that.
        QString folder;
        QString going;
        QString staying;
    };
    const Case cases[] = {
        {"moved away", "moved/%1", "moved/%1", "moved"},
        {"its share unmounted", "mnt/share/lab/%1", "mnt/share", "mnt"},
    };
    for (const Case& c : cases) {
        for (const NamedRepository& repository : repositories) {
            SCOPED_TRACE(std::string(c.what) + ", " + repository.key);
            const QString folder = root.filePath(QString(c.folder).replace("%1", repository.description));
            const QString going = root.filePath(QString(c.going).replace("%1", repository.description));
            const QString staying = root.filePath(c.staying);
            const QString away = root.filePath("away");
            ASSERT_TRUE(QDir().mkpath(folder));
            {
                QFile kept(folder + "/kept");
                ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
            }
            Settings::set(repository.key, repository.value(folder));
            ASSERT_EQ(useOf(repository.which).folder, folder);

            ASSERT_TRUE(QDir().rename(going, away));
            const QString gone =
                QString("The folder '%1' of the %2, which the setting \"%3\" names, is gone: since this program used "
                        "it, it was moved, renamed or removed, or the drive or share that holds it is no longer "
                        "mounted. No folder is made in its place, and nothing is stored in the %2 until the folder is "
                        "back (moved back, or the drive mounted again), which the program finds on its own, or the "
                        "setting names another folder.")
                    .arg(folder, repository.description, repository.key);
            std::string told;
            for (int use = 0; use < 4; ++use) {
                const Use found = useOf(repository.which);
                EXPECT_EQ(found.folder, "");
                EXPECT_EQ(found.problem, gone);
                told += found.told;
            }
            EXPECT_TRUE(toldOnceAs(told, gone)) << "told once, by the first use that found it gone";
            // The settings editor closed: nothing new to tell.
            std::vector<krv::RepositoryFolders::UnmadeFolder> unused;
            const krv::test::LogCapture userErrors("UERROR");
            stdoutOf([&unused] { unused = krv::RepositoryFolders::checkRepositoryFolders(); });
            EXPECT_EQ(userErrors.text(), "");
            ASSERT_EQ(unused.size(), 1u);
            EXPECT_EQ(unused.front().settingsKey, repository.key);
            EXPECT_EQ(unused.front().folder, folder);
            EXPECT_EQ(unused.front().reason, gone);
            EXPECT_FALSE(QFileInfo::exists(going)) << "nothing made at the old place";
            EXPECT_EQ(krv::test::entriesOf(staying), QStringList()) << staying.toStdString();

            // Another folder named meanwhile is made; the one that went, named
            // again, is not.
            const QString other = root.filePath(QString("other/") + repository.description + "/" + c.what);
            Settings::set(repository.key, repository.value(other));
            EXPECT_EQ(useOf(repository.which).folder, other);
            Settings::set(repository.key, repository.value(folder));
            const Use again = useOf(repository.which);
            EXPECT_EQ(again.folder, "");
            EXPECT_TRUE(toldOnceAs(again.told, gone));
            EXPECT_FALSE(QFileInfo::exists(going));

            // Back, it is used as it is, without a word.
            ASSERT_TRUE(QDir().rename(away, going));
            const Use back = useOf(repository.which);
            EXPECT_EQ(back.folder, folder);
            EXPECT_EQ(back.problem, "");
            EXPECT_EQ(back.told, "");
            EXPECT_EQ(krv::test::entriesOf(folder), QStringList{"kept"});

            // Gone again, it is told again.
            ASSERT_TRUE(QDir().rename(going, away));
            EXPECT_TRUE(toldOnceAs(useOf(repository.which).told, gone));
            EXPECT_FALSE(QFileInfo::exists(going));
            ASSERT_TRUE(QDir(away).removeRecursively());
            ASSERT_TRUE(QDir(other).removeRecursively());
            ASSERT_TRUE(QDir(staying).removeRecursively());
            Settings::set(repository.key, repository.value(root.filePath(QString("start/") + repository.description)));
            ASSERT_EQ(useOf(repository.which).problem, "");
        }
    }
}

namespace {

// The end of the words of a folder that went where something may have its
// name that the program does not take on its own.
const QString namingTakesIt = " Naming it again in the setting (also with the same value, typed again in the "
                              "settings editor) or a new start of the program takes the folder that has the name "
                              "then.";
// The same where a start would find another folder than the one recorded:
// a start is no naming, so only naming it takes the folder.
const QString namingOnlyTakesIt = " Naming it again in the setting (also with the same value, typed again in the "
                                  "settings editor) takes the folder that has the name then.";

// The words of a folder whose name another folder has taken: one of the
// same disk, or, where a share (a tmpfs bound there) was unmounted, one of
// another file system. The tmpfs itself is still mounted where it is
// bound from, so its files did not go with it: the share mounted there
// again is the folder, found on its own.
QString otherFolderText(const QString& folder, const NamedRepository& repository, bool shareUnmounted)
{
    const QString why =
        shareUnmounted
            ? QString("the drive or share that held it, mounted on it or on a folder above it, was unmounted, and "
                      "what has its name now is another folder. Nothing is stored there, and nothing in the %2, "
                      "until the drive or share is mounted there again, which the program finds on its own, or the "
                      "setting names another folder.")
            : QString("another folder took its name (a folder made or moved there, a link to another folder, or a "
                      "folder mounted on it). Nothing is stored there, and nothing in the %2, until the folder is "
                      "back (moved or mounted there again), which the program finds on its own, or the setting "
                      "names another folder.");
    return QString("The folder '%1' of the %2, which the setting \"%3\" names, is gone: since this program used it, "
                   + why + namingOnlyTakesIt)
        .arg(folder, repository.description, repository.key);
}

} // namespace

// A drive or share mounted on the repository's folder or above it, then
// unmounted lazily (the program may hold files of it open): what has the
// folder's name then is the folder that the share covered, on the disk
// below, which a start without the share made. Stores there would be hidden
// once the share is mounted again. So is a folder of the same disk bound on
// it (a bind mount). The folder used has gone as much as one moved away, and
// another share mounted there is no more that folder; the same share
// mounted again is, and is used again without a word.
TEST_F(RepositoryFoldersWhileRunning, AFolderThatAShareHeldIsGoneUntilThatShareIsMountedThereAgain)
{
    struct Case
    {
        const char* what;
        // The folder named, the mount point, both below root with %1 for the
        // repository; whether the share is a tmpfs of its own or a folder of
        // the disk the folder is on.
        QString folder;
        QString mountPoint;
        bool ownFileSystem;
    };
    const Case cases[] = {
        {"a share mounted on it", "on/%1", "on/%1", true},
        {"a share mounted above it", "above/lab/%1", "above/lab", true},
        {"a folder of the same disk bound on it", "bound/%1", "bound/%1", false},
    };
    for (const Case& c : cases) {
        for (const NamedRepository& repository : repositories) {
            SCOPED_TRACE(std::string(c.what) + ", " + repository.key);
            const QString folder = root.filePath(QString(c.folder).replace("%1", repository.description));
            const QString mountPoint = root.filePath(QString(c.mountPoint).replace("%1", repository.description));
            const QString inShare = folder.mid(mountPoint.size());
            const QString source = root.filePath(QString("source/") + c.what + "/" + repository.description);
            ASSERT_TRUE(QDir().mkpath(folder)) << "as a start without the share made it";
            ASSERT_TRUE(QDir().mkpath(source));
            krv::test::ScopedMount store;
            if (c.ownFileSystem) {
                store = krv::test::ScopedMount::tmpfs(source);
                if (!store.mounted())
                    GTEST_SKIP() << store.reason().toStdString();
            }
            ASSERT_TRUE(QDir().mkpath(source + inShare));
            krv::test::ScopedMount share = krv::test::ScopedMount::bind(source, mountPoint);
            if (!share.mounted())
                GTEST_SKIP() << share.reason().toStdString();
            Settings::set(repository.key, repository.value(folder));
            ASSERT_EQ(useOf(repository.which).folder, folder);

            ASSERT_TRUE(share.unmount());
            const QStringList below = krv::test::stateOf(folder);
            const QString gone = otherFolderText(folder, repository, c.ownFileSystem);
            std::string told;
            for (int use = 0; use < 3; ++use) {
                const Use found = useOf(repository.which);
                EXPECT_EQ(found.folder, "");
                EXPECT_EQ(found.problem, gone);
                told += found.told;
            }
            EXPECT_TRUE(toldOnceAs(told, gone));
            EXPECT_EQ(krv::test::stateOf(folder), below) << "nothing made or written below the share";

            if (c.ownFileSystem) {
                // Another share of the same kind there is another folder.
                krv::test::ScopedMount other = krv::test::ScopedMount::tmpfs(mountPoint);
                ASSERT_TRUE(other.mounted()) << other.reason().toStdString();
                ASSERT_TRUE(QDir().mkpath(folder));
                const Use found = useOf(repository.which);
                EXPECT_EQ(found.folder, "") << "a new share on the name";
                EXPECT_EQ(found.told, "");
            }

            // The share mounted again: used without a word.
            share = krv::test::ScopedMount::bind(source, mountPoint);
            ASSERT_TRUE(share.mounted()) << share.reason().toStdString();
            const Use back = useOf(repository.which);
            EXPECT_EQ(back.folder, folder);
            EXPECT_EQ(back.problem, "");
            EXPECT_EQ(back.told, "");
            share.unmount();
            Settings::set(repository.key, repository.value(root.filePath(QString("start/") + repository.description)));
            ASSERT_EQ(useOf(repository.which).problem, "");
        }
    }
}

// The folder used moved away, which is told, and then another folder under
// its name: a new folder, or a link to another folder. That is no folder
// back: it is gone still, nothing more is told, the words say what has the
// name now, and nothing is made in it. A link to the folder where it went
// leads to the very folder, which is back.
TEST_F(RepositoryFoldersWhileRunning, AFolderOrALinkUnderTheNameOfOneThatWentIsNotThatFolder)
{
    struct Case
    {
        const char* what;
        // Puts something under the name of folder, which went to away;
        // other is another folder.
        std::function<void(const QString& folder, const QString& away, const QString& other)> put;
        bool back;
    };
    const auto link = [](const QString& to, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
    };
    const Case cases[] = {
        {"a new folder",
         [](const QString& folder, const QString&, const QString&) { ASSERT_TRUE(QDir().mkdir(folder)); }, false},
        {"a link to another folder",
         [&](const QString& folder, const QString&, const QString& other) { link(other, folder); }, false},
        {"a link to where it went",
         [&](const QString& folder, const QString& away, const QString&) { link(away, folder); }, true},
    };
    for (const Case& c : cases) {
        for (const NamedRepository& repository : repositories) {
            SCOPED_TRACE(std::string(c.what) + ", " + repository.key);
            // A folder of its own for each: a folder made where one was
            // removed may get its inode number, and be that folder to any
            // program that knows folders by what they are.
            const QString folder = root.filePath(QString("lab/") + c.what + "/" + repository.description);
            const QString away = root.filePath("away");
            const QString other = root.filePath("other");
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QDir().mkpath(other));
            Settings::set(repository.key, repository.value(folder));
            ASSERT_EQ(useOf(repository.which).folder, folder);
            ASSERT_TRUE(QDir().rename(folder, away));
            const Use went = useOf(repository.which);
            EXPECT_EQ(went.folder, "");
            EXPECT_TRUE(toldOnceAs(went.told, went.problem));

            ASSERT_NO_FATAL_FAILURE(c.put(folder, away, other));
            const QStringList there = krv::test::stateOf(folder);
            for (int use = 0; use < 3; ++use) {
                const Use found = useOf(repository.which);
                EXPECT_EQ(found.told, "") << "told once, when it went";
                if (c.back) {
                    EXPECT_EQ(found.folder, folder);
                    EXPECT_EQ(found.problem, "");
                } else {
                    EXPECT_EQ(found.folder, "");
                    EXPECT_EQ(found.problem, otherFolderText(folder, repository, false));
                }
            }
            EXPECT_EQ(krv::test::stateOf(folder), there);
            EXPECT_EQ(krv::test::entriesOf(other), QStringList()) << "nothing made in the other folder";

            // The folder moved back is used again without a word.
            ASSERT_TRUE(QFileInfo(folder).isSymLink() ? QFile::remove(folder) : QDir().rmdir(folder));
            ASSERT_TRUE(QDir().rename(away, folder));
            const Use back = useOf(repository.which);
            EXPECT_EQ(back.folder, folder);
            EXPECT_EQ(back.told, "");
            ASSERT_TRUE(QDir(other).removeRecursively());
            Settings::set(repository.key, repository.value(root.filePath(QString("start/") + repository.description)));
            ASSERT_EQ(useOf(repository.which).problem, "");
        }
    }
}

// The folder used moved away, which is told; the setting then names
// another folder, and, once something else has the first folder's name, that
// folder again: the user named what has the name now (a new folder, a link
// to another folder), and it is the folder from then on, used without a
// word, and known by what it is: it going in turn is told.
TEST_F(RepositoryFoldersWhileRunning, AFolderNamedAgainInTheSettingsIsWhatHasItsNameThen)
{
    struct Case
    {
        const char* what;
        // Puts something under the name of folder; other is another folder.
        std::function<void(const QString& folder, const QString& other)> put;
    };
    const Case cases[] = {
        {"a new folder", [](const QString& folder, const QString&) { ASSERT_TRUE(QDir().mkdir(folder)); }},
        {"a link to another folder",
         [](const QString& folder, const QString& other) {
             ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(folder).constData()), 0);
         }},
    };
    for (const Case& c : cases) {
        for (const NamedRepository& repository : repositories) {
            SCOPED_TRACE(std::string(c.what) + ", " + repository.key);
            const QString folder = root.filePath(QString("lab/") + c.what + "/" + repository.description);
            const QString away = root.filePath("away");
            const QString other = root.filePath("other");
            const QString elsewhere = root.filePath(QString("elsewhere/") + c.what + "/" + repository.description);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QDir().mkpath(other));
            Settings::set(repository.key, repository.value(folder));
            ASSERT_EQ(useOf(repository.which).folder, folder);
            ASSERT_TRUE(QDir().rename(folder, away));
            const Use went = useOf(repository.which);
            EXPECT_EQ(went.folder, "");
            EXPECT_TRUE(toldOnceAs(went.told, went.problem));
            Settings::set(repository.key, repository.value(elsewhere));
            ASSERT_EQ(useOf(repository.which).folder, elsewhere);

            ASSERT_NO_FATAL_FAILURE(c.put(folder, other));
            Settings::set(repository.key, repository.value(folder));
            for (int use = 0; use < 3; ++use) {
                const Use named = useOf(repository.which);
                EXPECT_EQ(named.folder, folder);
                EXPECT_EQ(named.problem, "");
                EXPECT_EQ(named.told, "");
            }
            EXPECT_EQ(krv::test::entriesOf(away), QStringList()) << "the folder that went left as it is";

            // What was named is known by what it is: moved away in turn, it
            // is gone, and the folder that went first is no more it.
            const QString second = root.filePath("second");
            ASSERT_TRUE(QDir().rename(folder, second));
            ASSERT_TRUE(QDir().rename(away, folder));
            const Use moved = useOf(repository.which);
            EXPECT_EQ(moved.folder, "");
            EXPECT_TRUE(toldOnceAs(moved.told, otherFolderText(folder, repository, false)));
            ASSERT_TRUE(QDir().rmdir(folder));
            ASSERT_TRUE(QDir().rename(second, folder));
            EXPECT_EQ(useOf(repository.which).folder, folder) << "back";

            ASSERT_TRUE(QFileInfo(folder).isSymLink() ? QFile::remove(folder) : QDir().rmdir(folder));
            ASSERT_TRUE(QDir(other).removeRecursively());
            ASSERT_TRUE(QDir(elsewhere).removeRecursively());
            Settings::set(repository.key, repository.value(root.filePath(QString("start/") + repository.description)));
            ASSERT_EQ(useOf(repository.which).problem, "");
        }
    }
}

namespace {

// The words of a folder whose drive was mounted anew, by a file system that
// cannot tell whether it is the folder used.
QString mountedAnewText(const QString& folder, const NamedRepository& repository)
{
    return QString("The folder '%1' of the %2, which the setting \"%3\" names, is gone: since this program used it, "
                   "the drive or share that holds it was mounted anew, and its file system cannot tell whether what "
                   "has the name now is the folder this program used. Nothing is stored there, and nothing in the "
                   "%2, until the setting names another folder."
                   + namingTakesIt)
        .arg(folder, repository.description, repository.key);
}

} // namespace

// A FAT drive through FUSE, on the repository's folder or above it, is
// unmounted lazily and another FAT drive mounted there: a file system
// without an identity of its own, which gives the new drive the device
// number that the first one freed, and its folders the same inode numbers.
// That drive is not the folder: nothing is made or stored on it, and the
// words say that the file system cannot tell. Nor is the first drive mounted
// again, which cannot be told from another. A new start takes what has the
// name then, and so does the setting that names the folder again.
TEST_F(RepositoryFoldersWhileRunning, AFolderOnAFatDriveIsGoneOnceItsDriveIsMountedAnewUntilTheSettingNamesItAgain)
{
    struct Case
    {
        const char* what;
        // The folder named and the mount point, both below root with %1 for
        // the repository.
        QString folder;
        QString mountPoint;
    };
    const Case cases[] = {
        {"a drive mounted on it", "on/%1", "on/%1"},
        {"a drive mounted above it", "above/%1/lab", "above/%1"},
    };
    for (const Case& c : cases) {
        for (const NamedRepository& repository : repositories) {
            SCOPED_TRACE(std::string(c.what) + ", " + repository.key);
            const QString folder = root.filePath(QString(c.folder).replace("%1", repository.description));
            const QString mountPoint = root.filePath(QString(c.mountPoint).replace("%1", repository.description));
            const QString images = root.filePath(QString("images/") + c.what + "/" + repository.description);
            const QString elsewhere = root.filePath(QString("elsewhere/") + c.what + "/" + repository.description);
            ASSERT_TRUE(QDir().mkpath(mountPoint));
            ASSERT_TRUE(QDir().mkpath(images));
            krv::test::ScopedMount first = krv::test::ScopedMount::fatDrive(images + "/first.img", mountPoint);
            if (!first.mounted())
                GTEST_SKIP() << first.reason().toStdString();
            ASSERT_TRUE(QDir().mkpath(folder));
            Settings::set(repository.key, repository.value(folder));
            ASSERT_EQ(useOf(repository.which).folder, folder);

            // Unmounted, as a look at the repository then finds it.
            ASSERT_TRUE(first.unmount());
            const Use went = useOf(repository.which);
            EXPECT_EQ(went.folder, "");
            EXPECT_TRUE(toldOnceAs(went.told, went.problem));

            krv::test::ScopedMount second = krv::test::ScopedMount::fatDrive(images + "/second.img", mountPoint);
            ASSERT_TRUE(second.mounted()) << second.reason().toStdString();
            ASSERT_TRUE(QDir().mkpath(folder));
            const QStringList there = krv::test::stateOf(mountPoint);
            for (int use = 0; use < 3; ++use) {
                const Use found = useOf(repository.which);
                EXPECT_EQ(found.folder, "") << "another drive";
                EXPECT_EQ(found.problem, mountedAnewText(folder, repository));
                EXPECT_EQ(found.told, "") << "told when it went";
            }
            // The settings editor closed: nothing new to tell.
            const krv::test::LogCapture userErrors("UERROR");
            stdoutOf([] { krv::RepositoryFolders::checkRepositoryFolders(); });
            EXPECT_EQ(userErrors.text(), "");
            EXPECT_EQ(krv::test::stateOf(mountPoint), there) << "nothing made on the other drive";

            ASSERT_TRUE(second.unmount());
            first = krv::test::ScopedMount::fatDrive(images + "/first.img", mountPoint);
            ASSERT_TRUE(first.mounted()) << first.reason().toStdString();
            const Use again = useOf(repository.which);
            EXPECT_EQ(again.folder, "") << "the same drive mounted again cannot be told from another";
            EXPECT_EQ(again.problem, mountedAnewText(folder, repository));
            EXPECT_EQ(again.told, "");

            // A new start takes the drive there.
            std::string told;
            EXPECT_TRUE(makeFolders(&told).empty());
            EXPECT_EQ(told, "");
            EXPECT_EQ(useOf(repository.which).folder, folder);

            // Mounted anew once more, told once; named again, used.
            ASSERT_TRUE(first.unmount());
            second = krv::test::ScopedMount::fatDrive(images + "/second.img", mountPoint);
            ASSERT_TRUE(second.mounted()) << second.reason().toStdString();
            const Use anew = useOf(repository.which);
            EXPECT_EQ(anew.folder, "");
            EXPECT_TRUE(toldOnceAs(anew.told, mountedAnewText(folder, repository)));
            Settings::set(repository.key, repository.value(elsewhere));
            ASSERT_EQ(useOf(repository.which).folder, elsewhere);
            Settings::set(repository.key, repository.value(folder));
            const Use named = useOf(repository.which);
            EXPECT_EQ(named.folder, folder);
            EXPECT_EQ(named.problem, "");
            EXPECT_EQ(named.told, "");

            ASSERT_TRUE(second.unmount());
            Settings::set(repository.key, repository.value(root.filePath(QString("start/") + repository.description)));
            ASSERT_EQ(useOf(repository.which).problem, "");
        }
    }
}

TEST_F(RepositoryFoldersWhileRunning, AFolderThatCannotBeMadeIsToldOnceOverAllUsesAndUsedOnceItIsThere)
{
    for (const NamedRepository& repository : repositories) {
        SCOPED_TRACE(repository.key);
        const QString blocker = root.filePath(QString("blocked-") + repository.description);
        {
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString folder = blocker + "/Folder";
        Settings::set(repository.key, repository.value(folder));
        const QString line = unmadeLine(folder, repository.description, repository.key, "Not a directory");

        std::string told;
        for (int use = 0; use < 5; ++use) {
            const Use found = useOf(repository.which);
            EXPECT_EQ(found.folder, "");
            EXPECT_EQ(found.problem, line);
            told += found.told;
        }
        EXPECT_TRUE(toldOnceAs(told, line + unmadeTail)) << "told once, by the first use";
        // The settings editor closed: nothing new to tell.
        EXPECT_TRUE(stdoutOf([] { EXPECT_EQ(krv::RepositoryFolders::checkRepositoryFolders().size(), 1u); }).find(
                        "could not be made") == std::string::npos);

        // The file out of the way, the next use makes the folder.
        ASSERT_TRUE(QFile::remove(blocker));
        const Use made = useOf(repository.which);
        EXPECT_EQ(made.folder, folder);
        EXPECT_EQ(made.problem, "");
        EXPECT_EQ(made.told, "");
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}

TEST_F(RepositoryFoldersWhileRunning, TheSettingsEditorClosedTellsWhatItsNewSettingsNameInOneMessage)
{
    const QString blocker = root.filePath("drive");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    Settings::set(patientKey, patientValue(blocker + "/Patients"));
    Settings::set(configurationKey, configurationValue(root.filePath("fine/Configuration")));
    Settings::set(binaryDataKey, "file://rel-binary/x");

    const krv::test::LogCapture userErrors("UERROR");
    std::vector<krv::RepositoryFolders::UnmadeFolder> unused;
    stdoutOf([&unused] { unused = krv::RepositoryFolders::checkRepositoryFolders(); });
    ASSERT_EQ(unused.size(), 2u);
    EXPECT_EQ(unused[0].settingsKey, patientKey);
    EXPECT_EQ(unused[1].settingsKey, binaryDataKey);
    const std::string told = userErrors.text();
    EXPECT_EQ(occurrences(told, "The folder '" + blocker.toStdString() + "/Patients' of the patient repository"), 1u)
        << told;
    EXPECT_EQ(occurrences(told, "names \"file://rel-binary/x\" as the folder of the binary data repository"), 1u)
        << told;
    EXPECT_EQ(modeOf(root.filePath("fine/Configuration")), 0700u);
    EXPECT_EQ(krv::test::entriesOf(root.path()), (QStringList{"drive", "fine", "start"}));
    EXPECT_FALSE(QFileInfo::exists("rel-binary"));
    for (const Repository repository : {Repository::Patients, Repository::BinaryData})
        EXPECT_EQ(useOf(repository).told, "") << "told once";
}

TEST_F(RepositoryFoldersWhileRunning, FollowersLearnEveryChangeOfTheFolderThatTheUsesGet)
{
    QStringList announced;
    const int id = krv::RepositoryFolders::followRepositoryFolder(Repository::Patients,
                                                      [&announced](const QString& folder) { announced << folder; });
    const auto useThrice = [] {
        for (int use = 0; use < 3; ++use)
            useOf(Repository::Patients);
    };
    useThrice();
    EXPECT_EQ(announced, QStringList()) << "the folder of the start stays";

    const QString second = root.filePath("second/Patients");
    Settings::set(patientKey, patientValue(second));
    useThrice();
    EXPECT_EQ(announced, QStringList{second});

    const QString blocker = root.filePath("blocker");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    Settings::set(patientKey, patientValue(blocker + "/Patients"));
    useThrice();
    Settings::set(patientKey, "file++xml:relative");
    useThrice();
    EXPECT_EQ(announced, (QStringList{second, ""})) << "none to use, once";

    Settings::set(patientKey, patientValue(second));
    useThrice();
    // Gone, there is none to use; back, it is the folder again.
    const QString away = root.filePath("away");
    ASSERT_TRUE(QDir().rename(second, away));
    useThrice();
    ASSERT_TRUE(QDir().rename(away, second));
    useThrice();
    EXPECT_EQ(announced, (QStringList{second, "", second, "", second}));
    // Another setting text for the same folder is the same folder.
    Settings::set(patientKey, patientValue(second + "/"));
    useThrice();
    EXPECT_EQ(announced.size(), 5);
    // A folder named for the first time is made, and so another folder.
    const QString third = root.filePath("third");
    Settings::set(patientKey, patientValue(third));
    useThrice();
    EXPECT_EQ(announced.size(), 6);

    krv::RepositoryFolders::stopFollowing(id);
    Settings::set(patientKey, patientValue(root.filePath("fourth")));
    useThrice();
    EXPECT_EQ(announced.size(), 6);
}

// Stores may run in worker threads: a location that many uses find at once
// is made once and told once.
TEST_F(RepositoryFoldersWhileRunning, UsesFromManyThreadsAtOnceMakeAndTellOnce)
{
    const QString blocker = root.filePath("blocker");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString made = root.filePath("made/by/threads");
    Settings::set(patientKey, patientValue(made));
    Settings::set(binaryDataKey, binaryDataValue(blocker + "/BinaryData"));
    std::atomic<int> announcements{0};
    const int id = krv::RepositoryFolders::followRepositoryFolder(Repository::Patients,
                                                      [&announcements](const QString&) { ++announcements; });
    const krv::test::LogCapture userErrors("UERROR");
    std::vector<std::thread> threads;
    std::vector<QString> patients(8);
    std::vector<QString> binaryData(8);
    std::atomic<bool> go{false};
    for (std::size_t i = 0; i < patients.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            for (int use = 0; use < 20; ++use) {
                patients[i] = krv::RepositoryFolders::repositoryFolder(Repository::Patients);
                binaryData[i] = krv::RepositoryFolders::repositoryFolder(Repository::BinaryData);
            }
        });
    }
    stdoutOf([&] {
        go = true;
        for (std::thread& thread : threads)
            thread.join();
    });
    krv::RepositoryFolders::stopFollowing(id);
    for (std::size_t i = 0; i < patients.size(); ++i) {
        EXPECT_EQ(patients[i], made);
        EXPECT_EQ(binaryData[i], "");
    }
    EXPECT_EQ(modeOf(made), 0700u);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(occurrences(userErrors.text(), "could not be made"), 1u) << userErrors.text();
}

// Two uses at once while the settings editor names another patient folder:
// the earlier use read the value before the change, the later one after it.
// Had the earlier use decided or announced after the later one, the running
// lock (a follower) would move back to the earlier folder while the setting
// and every later use name the later one. The seam lets the later use run
// at one step of the earlier use, and waits a bounded while for it: it
// cannot get past the lock that the earlier use holds.
TEST_F(RepositoryFoldersWhileRunning, AUseOfTheValueBeforeAChangeCannotMoveTheFolderBackAfterALaterUse)
{
    using Step = krv::RepositoryFolders::Step;
    struct SeamReset
    {
        ~SeamReset() { krv::RepositoryFolders::instance().setStepSeam({}); }
    } seamReset;
    static thread_local bool earlierUse = false;
    const std::pair<Step, const char*> steps[] = {{Step::ValueRead, "value-read"}, {Step::Decided, "decided"}};
    for (const auto& [step, name] : steps) {
        SCOPED_TRACE(name);
        const QString earlier = root.filePath(QString("earlier-") + name);
        const QString later = root.filePath(QString("later-") + name);
        std::mutex mutex;
        QStringList announced;
        const int id = krv::RepositoryFolders::followRepositoryFolder(Repository::Patients, [&](const QString& folder) {
            const std::lock_guard<std::mutex> guard(mutex);
            announced << folder;
        });
        Settings::set(patientKey, patientValue(earlier));
        std::future<QString> laterFound;
        std::atomic<bool> armed{true};
        krv::RepositoryFolders::instance().setStepSeam([&, step = step](Step reached, const QString& key) {
            if (reached != step || key != patientKey || !earlierUse || !armed.exchange(false))
                return;
            Settings::set(patientKey, patientValue(later));
            laterFound = std::async(std::launch::async,
                                    [] { return krv::RepositoryFolders::repositoryFolder(Repository::Patients); });
            laterFound.wait_for(std::chrono::seconds(1));
        });
        QString earlierFound;
        stdoutOf([&] {
            std::thread use([&earlierFound] {
                earlierUse = true;
                earlierFound = krv::RepositoryFolders::repositoryFolder(Repository::Patients);
            });
            use.join();
            ASSERT_TRUE(laterFound.valid()) << "the seam ran";
            EXPECT_EQ(laterFound.get(), later);
        });
        krv::RepositoryFolders::instance().setStepSeam({});
        EXPECT_EQ(earlierFound, earlier) << "a use works with the value it read";
        {
            const std::lock_guard<std::mutex> guard(mutex);
            EXPECT_EQ(announced, (QStringList{earlier, later})) << "in the order the uses decided";
        }
        const Use next = useOf(Repository::Patients);
        EXPECT_EQ(next.folder, later);
        krv::RepositoryFolders::stopFollowing(id);
        EXPECT_EQ(announced.size(), 2) << "the folder the followers have is the one the uses get";
    }
}

// A follower may use a repository in its call (the lock is the same one,
// taken again by the same thread). Where that use finds a later folder, it
// tells every follower of it; the announcement under way then stops, so that
// no follower gets the earlier folder after the later one.
TEST_F(RepositoryFoldersWhileRunning, AFollowerThatFindsALaterFolderInItsCallLeavesEveryFollowerWithIt)
{
    const QString earlier = root.filePath("earlier");
    const QString later = root.filePath("later");
    QStringList first;
    QStringList second;
    const int firstId = krv::RepositoryFolders::followRepositoryFolder(Repository::Patients, [&](const QString& folder) {
        first << folder;
        if (folder == earlier) {
            Settings::set(patientKey, patientValue(later));
            krv::RepositoryFolders::repositoryFolder(Repository::Patients);
        }
    });
    const int secondId =
        krv::RepositoryFolders::followRepositoryFolder(Repository::Patients, [&second](const QString& folder) { second << folder; });
    Settings::set(patientKey, patientValue(earlier));
    stdoutOf([] { krv::RepositoryFolders::repositoryFolder(Repository::Patients); });
    krv::RepositoryFolders::stopFollowing(firstId);
    krv::RepositoryFolders::stopFollowing(secondId);
    EXPECT_EQ(first, (QStringList{earlier, later}));
    EXPECT_EQ(second, QStringList{later});
    EXPECT_EQ(useOf(Repository::Patients).folder, later);
}

// ---- a folder named again ------------------------------------------------------

namespace {

// The file of this program's settings, which another program may write.
QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/korvel.example.org/"
           + QCoreApplication::applicationFilePath().section('/', -1) + ".conf";
}

// The patient folder used, moved away to away, and another folder moved
// under its name; the first use after that has told it.
void takeTheNameOf(const QString& folder, const QString& away, const QString& other)
{
    ASSERT_EQ(useOf(Repository::Patients).folder, folder);
    ASSERT_TRUE(QDir().rename(folder, away));
    ASSERT_TRUE(QDir().rename(other, folder));
    const Use went = useOf(Repository::Patients);
    ASSERT_EQ(went.folder, "");
    ASSERT_TRUE(toldOnceAs(went.told, went.problem));
}

} // namespace

// The patient folder went and another folder was moved under its name. The
// user names it by writing the setting, also with the value it has (the
// same value typed again in the settings editor, or any set, from any
// thread): the folder that has the name then is used, without a word. Uses,
// the settings file read again holding the same value, and the program's own
// derivation of the default again (another program removed the key) name
// nothing: the folder stays gone, and nothing more is told.
TEST_F(RepositoryFoldersWhileRunning, OnlyAWriteOfTheSettingNamesItsFolderAgainTheSameValueIncluded)
{
    struct Case
    {
        const char* what;
        // The folder is the default one, derived where the setting names
        // none.
        bool byDefault;
        std::function<void(const QString& value)> act;
        bool names;
    };
    const Case cases[] = {
        {"uses", false,
         [](const QString&) {
             for (int use = 0; use < 3; ++use)
                 useOf(Repository::Patients);
         },
         false},
        {"the settings file read again, holding the same value", false,
         [](const QString& value) {
             QSettings(settingsFile(), QSettings::IniFormat).setValue(patientKey, value);
             Settings::saveDB();
         },
         false},
        {"the default derived again, as another program removed the key", true,
         [](const QString&) {
             QSettings(settingsFile(), QSettings::IniFormat).remove(patientKey);
             Settings::saveDB();
             ASSERT_FALSE(Settings::isKey(patientKey)) << "read again";
         },
         false},
        {"the same value set", false, [](const QString& value) { Settings::set(patientKey, value); }, true},
        {"the same value set in another thread", false,
         [](const QString& value) { std::thread([value] { Settings::set(patientKey, value); }).join(); }, true},
        {"the default's value set", true, [](const QString& value) { Settings::set(patientKey, value); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = c.byDefault ? dataLocation() + "/PatientDataBase" : root.filePath("lab/Patients");
        const QString away = root.filePath("away");
        const QString other = root.filePath("other");
        ASSERT_TRUE(QDir().mkpath(other));
        // Made by the test: a default folder that the case before used and
        // removed is one that went, which the derivation does not make again.
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.byDefault)
            Settings::remove(patientKey);
        else
            Settings::set(patientKey, patientValue(folder));
        ASSERT_NO_FATAL_FAILURE(takeTheNameOf(folder, away, other));
        // In the file, as another program finds it.
        Settings::saveDB();
        const QString value = Settings::get(patientKey, QString());
        ASSERT_EQ(value, patientValue(folder));

        ASSERT_NO_FATAL_FAILURE(c.act(value));
        for (int use = 0; use < 2; ++use) {
            const Use after = useOf(Repository::Patients);
            EXPECT_EQ(after.folder, c.names ? folder : QString());
            EXPECT_EQ(after.told, "");
        }
        EXPECT_EQ(Settings::get(patientKey, QString()), value);
        EXPECT_EQ(krv::test::entriesOf(away), QStringList()) << "the folder that went left as it is";

        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir(away).removeRecursively());
        Settings::set(patientKey, patientValue(root.filePath("start/patient repository")));
        ASSERT_EQ(useOf(Repository::Patients).problem, "");
    }
}

// A repository in its default folder, which the program derives where the
// setting names none, moved away while the program runs with nothing in its
// place; then its key goes: another program removes it from the settings
// file, or the settings editor removes it. The default derived again names
// the folder that went, which neither the derivation, nor the code that
// asks for the repository's location, nor a use makes: an empty folder
// there would take the stores that belong in the one that went. The uses
// find it gone in the words of a folder moved away (the editor's removal is
// a write of the setting, which tells it once more); moved back, it is used
// as it is.
TEST_F(RepositoryFoldersWhileRunning, ADefaultFolderThatWentIsNotMadeAgainWhenItsKeyGoes)
{
    struct Case
    {
        const char* what;
        std::function<void(const char* key)> removeKey;
        bool toldAgain;
    };
    const Case cases[] = {
        {"another program removed the key",
         [](const char* key) {
             QSettings(settingsFile(), QSettings::IniFormat).remove(key);
             Settings::saveDB();
             ASSERT_FALSE(Settings::isKey(key)) << "read again";
         },
         false},
        {"the settings editor removed the key", [](const char* key) { Settings::remove(key); }, true},
    };
    // The locations as code working on their paths asks for them, in the
    // order of repositories.
    URI (*const locations[3])() = {&krv::RepositoryFolders::patientDirUri, &krv::RepositoryFolders::configDirUri,
                                   &krv::RepositoryFolders::binaryDataDirUri};
    const char* const subdirectories[3] = {"/PatientDataBase", "/Configuration", "/BinaryData"};
    for (const Case& c : cases) {
        for (size_t which = 0; which < 3; ++which) {
            const NamedRepository& repository = repositories[which];
            SCOPED_TRACE(std::string(c.what) + ", " + repository.key);
            const QString folder = dataLocation() + subdirectories[which];
            const QString away = root.filePath("away");
            Settings::remove(repository.key);
            ASSERT_EQ(useOf(repository.which).folder, folder);
            {
                QFile kept(folder + "/kept");
                ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
            }
            // In the file, as another program finds it.
            Settings::saveDB();
            ASSERT_TRUE(QDir().rename(folder, away));
            const Use went = useOf(repository.which);
            ASSERT_EQ(went.folder, "");
            ASSERT_TRUE(toldOnceAs(went.told, went.problem));

            ASSERT_NO_FATAL_FAILURE(c.removeKey(repository.key));
            std::string told;
            for (int use = 0; use < 2; ++use) {
                stdoutOf([&locations, which] { locations[which](); });
                const Use after = useOf(repository.which);
                EXPECT_EQ(after.folder, "");
                EXPECT_EQ(after.problem, went.problem) << "the words of a folder moved away";
                told += after.told;
            }
            EXPECT_EQ(krv::RepositoryFolders::namedFolder(repository.which), folder);
            EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing made in place of the folder that went";
            if (c.toldAgain)
                EXPECT_TRUE(toldOnceAs(told, went.problem));
            else
                EXPECT_EQ(told, "");

            ASSERT_TRUE(QDir().rename(away, folder));
            const Use back = useOf(repository.which);
            EXPECT_EQ(back.folder, folder);
            EXPECT_EQ(back.told, "");
            EXPECT_EQ(krv::test::entriesOf(folder), QStringList{"kept"});
            // The folder stays, as the program knows it, for the next case.
            ASSERT_TRUE(QFile::remove(folder + "/kept"));
            Settings::set(repository.key, repository.value(root.filePath(QString("start/") + repository.description)));
            ASSERT_EQ(useOf(repository.which).problem, "");
        }
    }
}

// The user names the folder again before any use found that another folder
// took its name: the followers (the running lock) learn that the folder
// under the name is another one now, as they learn of a folder made anew.
TEST_F(RepositoryFoldersWhileRunning, AFolderNamedAgainBeforeAUseFoundItGoneIsAnnouncedAsAnotherFolder)
{
    const QString folder = root.filePath("lab/Patients");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(root.filePath("other")));
    Settings::set(patientKey, patientValue(folder));
    ASSERT_EQ(useOf(Repository::Patients).folder, folder);
    QStringList announced;
    const int id = krv::RepositoryFolders::followRepositoryFolder(Repository::Patients,
                                                      [&announced](const QString& now) { announced << now; });
    const auto stop = qScopeGuard([id] { krv::RepositoryFolders::stopFollowing(id); });

    Settings::set(patientKey, patientValue(folder));
    EXPECT_EQ(useOf(Repository::Patients).folder, folder);
    EXPECT_EQ(announced, QStringList()) << "the same folder, named again";

    ASSERT_TRUE(QDir().rename(folder, root.filePath("away")));
    ASSERT_TRUE(QDir().rename(root.filePath("other"), folder));
    Settings::set(patientKey, patientValue(folder));
    const Use named = useOf(Repository::Patients);
    EXPECT_EQ(named.folder, folder);
    EXPECT_EQ(named.told, "");
    EXPECT_EQ(announced, QStringList{folder});
}

// The segmentation runs in a worker thread: a use there may be under way
// when the user writes the setting in the GUI thread. The write waits for
// nothing the use holds, and is not lost: the use under way works with
// what it read, the next use takes the folder that has the name, and the
// write names it once (a folder put under the name later is not taken).
// The seam holds the use at one of its steps until the write is done,
// each side waiting a bounded while.
TEST_F(RepositoryFoldersWhileRunning, ASettingWrittenWhileAUseRunsInAnotherThreadNamesTheFolderOnceAtTheNextUse)
{
    using Step = krv::RepositoryFolders::Step;
    struct SeamReset
    {
        ~SeamReset() { krv::RepositoryFolders::instance().setStepSeam({}); }
    } seamReset;
    const std::pair<Step, const char*> steps[] = {{Step::ValueRead, "value read"}, {Step::Decided, "decided"}};
    for (const auto& [step, name] : steps) {
        SCOPED_TRACE(name);
        const QString folder = root.filePath(QString("lab/") + name + "/Patients");
        const QString other = root.filePath("other");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(other));
        Settings::set(patientKey, patientValue(folder));
        ASSERT_NO_FATAL_FAILURE(takeTheNameOf(folder, root.filePath("away"), other));

        std::promise<void> reached;
        std::promise<void> written;
        std::shared_future<void> writtenDone = written.get_future().share();
        std::atomic<bool> armed{true};
        std::atomic<bool> heldTooLong{false};
        krv::RepositoryFolders::instance().setStepSeam([&, step = step](Step at, const QString& key) {
            if (at != step || key != patientKey || !armed.exchange(false))
                return;
            reached.set_value();
            if (writtenDone.wait_for(krv::test::patience) != std::future_status::ready)
                heldTooLong = true;
        });
        QString duringTheWrite;
        std::thread worker([&duringTheWrite] {
            stdoutOf([&duringTheWrite] { duringTheWrite = krv::RepositoryFolders::repositoryFolder(Repository::Patients); });
        });
        const bool atTheStep = reached.get_future().wait_for(krv::test::patience) == std::future_status::ready;
        if (atTheStep)
            Settings::set(patientKey, patientValue(folder));
        written.set_value();
        worker.join();
        krv::RepositoryFolders::instance().setStepSeam({});
        ASSERT_TRUE(atTheStep) << "the use reached the step";
        EXPECT_FALSE(heldTooLong) << "the write waited for the use";
        EXPECT_EQ(duringTheWrite, "") << "the use under way works with what it read";

        const Use next = useOf(Repository::Patients);
        EXPECT_EQ(next.folder, folder);
        EXPECT_EQ(next.told, "");
        // Named once: another folder under the name later is not taken.
        ASSERT_TRUE(QDir().rename(folder, root.filePath("second")));
        ASSERT_TRUE(QDir().mkdir(folder));
        const Use later = useOf(Repository::Patients);
        EXPECT_EQ(later.folder, "");
        EXPECT_TRUE(toldOnceAs(later.told, later.problem));
        for (const char* left : {"away", "second"})
            ASSERT_TRUE(QDir(root.filePath(left)).removeRecursively());
        Settings::set(patientKey, patientValue(root.filePath("start/patient repository")));
        ASSERT_EQ(useOf(Repository::Patients).problem, "");
    }
}

namespace {

// What holds a folder: the disk itself, a folder of the disk bound above it
// (a drive or share whose file system has an identity of its own), a FAT
// drive through FUSE (one without), or a tmpfs (a file system in memory).
enum class Holder { Disk, BoundFolder, FatDrive, Tmpfs };
// How the folder goes, and comes back as the user brings it back.
enum class Going { Unmounted, MovedAwayAnotherMovedThere, MovedAway };
// The beginnings of the words of a folder that went, after "since this
// program used it, ", by what has its name then.
const QString nothingThere = "it was moved, renamed or removed, or the drive or share that holds it is no longer "
                             "mounted. No folder is made in its place, and nothing is stored in the patient "
                             "repository until ";
const QString anotherFileSystemThere = "the drive or share that held it, mounted on it or on a folder above it, was "
                                       "unmounted, and what has its name now is another folder. Nothing is stored "
                                       "there, and nothing in the patient repository, until ";
const QString anotherFolderThere = "another folder took its name (a folder made or moved there, a link to another "
                                   "folder, or a folder mounted on it). Nothing is stored there, and nothing in the "
                                   "patient repository, until ";

} // namespace

// A patient folder goes in each way the user meets: its drive unmounted
// (a drive whose file system can tell that it is mounted again, a FAT drive
// through FUSE that cannot, a tmpfs), or moved away, with another folder
// moved under its name or nothing. The first use tells it once, in words
// that say what the program finds on its own only where that happens; where
// it does not, they say that naming the folder again in the setting, or a
// new start, takes what has the name. The user then brings the folder back
// as it went (the same drive mounted again, a tmpfs mounted anew, the
// folder moved back): it is used without a word where the words say so, and
// else stays gone without a word until the setting is written with the same
// value, which takes it, as the words say. The words come of what the file
// system tells: a folder on a disk that tells it as a FUSE drive or a tmpfs
// would gets their words, where a plain user's run cannot mount either.
TEST_F(RepositoryFoldersWhileRunning, TheWordsOfAFolderThatWentPromiseOnlyWhatItsFileSystemCanTell)
{
    const QString backOnItsOwn = "the folder is back (moved back, or the drive mounted again), which the program finds "
                                 "on its own, or the setting names another folder.";
    const QString movedBack = "the folder is moved back, which the program finds on its own, or the setting names "
                              "another folder.";
    const QString withoutIdentity = " Its file system has no identity of its own (a drive through FUSE, such as FAT, "
                                    "exFAT or NTFS, has none) and cannot tell the drive or share that held it, mounted "
                                    "there again, from another one.";
    const QString inMemory = " Its file system lives in memory (tmpfs), and its files go with it when it is "
                             "unmounted: one mounted there anew is another folder.";
    struct Case
    {
        const char* what;
        Holder holder;
        // Below root: the folder, and where its drive is mounted.
        const char* folder;
        const char* mountPoint;
        Going going;
        QString words;
        // Whether the folder brought back is used without the setting.
        bool foundOnItsOwn;
        krv::test::Told told = krv::test::Told::AsItIs;
    };
    const Case cases[] = {
        {"a drive that can tell, unmounted above it", Holder::BoundFolder, "drive/lab/Patients", "drive",
         Going::Unmounted, nothingThere + backOnItsOwn, true},
        {"a FUSE drive that cannot tell, unmounted above it", Holder::FatDrive, "fat/lab/Patients", "fat",
         Going::Unmounted, nothingThere + movedBack + withoutIdentity + namingTakesIt, false},
        {"a FUSE drive that cannot tell, unmounted from it", Holder::FatDrive, "fat-on/Patients", "fat-on/Patients",
         Going::Unmounted,
         anotherFileSystemThere + "the setting names another folder." + withoutIdentity + namingTakesIt, false},
        {"a tmpfs, unmounted above it", Holder::Tmpfs, "memory/lab/Patients", "memory", Going::Unmounted,
         nothingThere + movedBack + inMemory + namingOnlyTakesIt, false},
        {"another folder moved there", Holder::Disk, "lab/Patients", "", Going::MovedAwayAnotherMovedThere,
         anotherFolderThere + "the folder is back (moved or mounted there again), which the program finds on its own, "
                              "or the setting names another folder."
             + namingOnlyTakesIt,
         true},
        {"moved away", Holder::Disk, "moved/Patients", "", Going::MovedAway, nothingThere + backOnItsOwn, true},
        {"told as on a FUSE drive, moved away", Holder::Disk, "told-fuse/Patients", "", Going::MovedAway,
         nothingThere + movedBack + withoutIdentity + namingTakesIt, true, krv::test::Told::AsOnAFuseDrive},
        {"told as on a FUSE drive, another folder of the disk moved there", Holder::Disk, "told-fuse-other/Patients",
         "", Going::MovedAwayAnotherMovedThere,
         anotherFileSystemThere + "the setting names another folder." + withoutIdentity + namingTakesIt, true,
         krv::test::Told::AsOnAFuseDrive},
        // Still mounted: merely moved, so nothing is said of files gone with
        // it, and it is found back on its own.
        {"told as on a tmpfs, moved away", Holder::Disk, "told-tmpfs/Patients", "", Going::MovedAway,
         nothingThere + backOnItsOwn, true, krv::test::Told::AsOnATmpfs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = root.filePath(c.folder);
        const QString mountPoint = root.filePath(c.mountPoint);
        const QString source = root.filePath(QString("source/") + c.what);
        const QString image = root.filePath(QString(c.what) + ".img");
        const QString away = root.filePath("away");
        const QString other = root.filePath("other");
        const auto mountAgain = [&]() -> krv::test::ScopedMount {
            switch (c.holder) {
            case Holder::BoundFolder:
                return krv::test::ScopedMount::bind(source, mountPoint);
            case Holder::FatDrive:
                return krv::test::ScopedMount::fatDrive(image, mountPoint);
            case Holder::Tmpfs:
                return krv::test::ScopedMount::tmpfs(mountPoint);
            case Holder::Disk:
                break;
            }
            return krv::test::ScopedMount();
        };
        if (c.holder == Holder::BoundFolder) {
            ASSERT_TRUE(QDir().mkpath(source + folder.mid(mountPoint.size())));
        }
        ASSERT_TRUE(QDir().mkpath(c.holder == Holder::Disk ? folder : mountPoint));
        krv::test::ScopedMount drive = mountAgain();
        if (c.holder != Holder::Disk && !drive.mounted()) {
            std::cout << "Skipped, " << c.what << ": " << drive.reason().toStdString() << std::endl;
            continue;
        }
        ASSERT_TRUE(QDir().mkpath(folder));
        struct stat made;
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &made), 0);
        const krv::test::FileSystemTold told(c.told, made.st_ino);
        Settings::set(patientKey, patientValue(folder));
        ASSERT_EQ(useOf(Repository::Patients).folder, folder);

        if (c.going == Going::Unmounted) {
            ASSERT_TRUE(drive.unmount());
        } else {
            ASSERT_TRUE(QDir().rename(folder, away));
            if (c.going == Going::MovedAwayAnotherMovedThere) {
                ASSERT_TRUE(QDir().mkpath(other));
                ASSERT_TRUE(QDir().rename(other, folder));
            }
        }
        const QString words =
            "The folder '" + folder + "' of the patient repository, which the setting \"" + patientKey
            + "\" names, is gone: since this program used it, " + c.words;
        const Use went = useOf(Repository::Patients);
        EXPECT_EQ(went.folder, "");
        EXPECT_TRUE(toldOnceAs(went.told, words));

        // Back as it went.
        if (c.going == Going::Unmounted) {
            drive = mountAgain();
            ASSERT_TRUE(drive.mounted()) << drive.reason().toStdString();
            // A tmpfs mounted anew holds nothing: the user makes the folder.
            ASSERT_TRUE(QDir().mkpath(folder));
        } else {
            if (c.going == Going::MovedAwayAnotherMovedThere) {
                ASSERT_TRUE(QDir().rename(folder, other));
            }
            ASSERT_TRUE(QDir().rename(away, folder));
        }
        const Use back = useOf(Repository::Patients);
        EXPECT_EQ(back.folder, c.foundOnItsOwn ? folder : QString());
        EXPECT_EQ(back.told, "");
        if (!c.foundOnItsOwn) {
            Settings::set(patientKey, patientValue(folder));
            const Use named = useOf(Repository::Patients);
            EXPECT_EQ(named.folder, folder);
            EXPECT_EQ(named.told, "");
        }

        Settings::set(patientKey, patientValue(root.filePath("start/patient repository")));
        ASSERT_EQ(useOf(Repository::Patients).problem, "");
        drive.unmount();
        for (const QString& left : {other, away})
            QDir(left).removeRecursively();
    }
}
