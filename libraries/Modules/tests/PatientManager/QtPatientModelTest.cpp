// The patient table: rows from the head records of the stored patients, the
// columns and headers its configuration names, a stable sort, selections
// that stay on their patients, the timer-driven comparison with the
// repository, and a repository that cannot be read.

#include "QtPatientModel.h"

#include "Base/ErrorWords.h"
#include "FileBytes.h"
#include "GuiTestSession.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "Patience.h"
#include "PatientContents.h"
#include "PatientModelConfig.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "StoredItems.h"
#include "Occurrences.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using krv::test::bytesOf;
using krv::test::GuiTestSession;
using krv::test::storedPatient;

namespace {

// The display texts of one column, top to bottom.
QStringList column(const QAbstractItemModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

QStringList headers(const QAbstractItemModel& model)
{
    QStringList texts;
    for (int section = 0; section < model.columnCount(); ++section)
        texts << model.headerData(section, Qt::Horizontal).toString();
    return texts;
}

QString fileOf(const DataPointer<Patient>& patient)
{
    return patient->location().path(QUrl::FullyDecoded);
}

// A model over the repository with the item model tester watching it.
struct TestedModel
{
    QtPatientModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Four patients; Doe and Moe share a birth date, Doe and Roe a sex.
class PatientTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        doe = storedPatient("Doe^Jane", "000000003", Patient::Female, QDate(1970, 3, 4));
        roe = storedPatient("Roe^Richard", "000000001", Patient::Male, QDate(1958, 11, 30));
        moe = storedPatient("Moe^Mary", "000000002", Patient::Female, QDate(1970, 3, 4));
        poe = storedPatient("Poe^Edgar", "000000004", Patient::Unknown, QDate(1809, 1, 19));
    }

    void TearDown() override
    {
        for (const DataPointer<Patient>& patient : {doe, roe, moe, poe})
            QFile::remove(fileOf(patient));
    }

    DataPointer<Patient> doe;
    DataPointer<Patient> roe;
    DataPointer<Patient> moe;
    DataPointer<Patient> poe;
};

} // namespace

TEST(PatientTableEmpty, AnEmptyRepositoryGivesNoRowsColumnsOrHeaders)
{
    TestedModel tested;
    EXPECT_EQ(tested.model.rowCount(), 0);
    EXPECT_EQ(tested.model.columnCount(), 0);
    EXPECT_FALSE(tested.model.headerData(0, Qt::Horizontal).isValid());
    EXPECT_FALSE(tested.model.index(krv::URI("file++xml:/nowhere.xml")).isValid());
    EXPECT_TRUE(tested.model.uri(QModelIndex()).isEmpty());
}

TEST_F(PatientTable, ShowsEveryPatientUnderTheDefaultColumnsSortedById)
{
    TestedModel tested;
    const QtPatientModel& model = tested.model;
    EXPECT_EQ(headers(model), QStringList({"Id", "Birth Date", "Name", "Gender"}));
    // Sorted by the first column, the ids, which were handed out unordered.
    EXPECT_EQ(column(model, 0), QStringList({"000000001", "000000002", "000000003", "000000004"}));
    EXPECT_EQ(column(model, 1), QStringList({"1958-11-30", "1970-03-04", "1970-03-04", "1809-01-19"}));
    EXPECT_EQ(column(model, 2), QStringList({"Roe^Richard", "Moe^Mary", "Doe^Jane", "Poe^Edgar"}));
    EXPECT_EQ(column(model, 3), QStringList({"Male", "Female", "Female", "Unknown"}));
    EXPECT_FALSE(model.headerData(4, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.index(0, 0).data(Qt::EditRole).isValid());

    for (const DataPointer<Patient>& patient : {doe, roe, moe, poe}) {
        const QModelIndex row = model.index(patient->location());
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.column(), 0);
        EXPECT_EQ(model.uri(model.index(row.row(), 3)), patient->location());
        EXPECT_EQ(model.index(row.row(), 2).data().toString(), patient->getName());
    }
}

TEST_F(PatientTable, SortsStablyByAnyColumnInBothDirections)
{
    struct Case
    {
        int column;
        Qt::SortOrder order;
        QStringList names;
    };
    // Repository order: Doe, Roe, Moe, Poe. Equal texts keep it both ways.
    const std::vector<Case> cases = {
        {1, Qt::AscendingOrder, {"Poe^Edgar", "Roe^Richard", "Doe^Jane", "Moe^Mary"}},
        {1, Qt::DescendingOrder, {"Doe^Jane", "Moe^Mary", "Roe^Richard", "Poe^Edgar"}},
        {3, Qt::AscendingOrder, {"Doe^Jane", "Moe^Mary", "Roe^Richard", "Poe^Edgar"}},
        {3, Qt::DescendingOrder, {"Poe^Edgar", "Roe^Richard", "Doe^Jane", "Moe^Mary"}},
        {2, Qt::DescendingOrder, {"Roe^Richard", "Poe^Edgar", "Moe^Mary", "Doe^Jane"}},
        {0, Qt::DescendingOrder, {"Poe^Edgar", "Doe^Jane", "Moe^Mary", "Roe^Richard"}},
        // Not below the column count: the order stays.
        {4, Qt::AscendingOrder, {"Poe^Edgar", "Doe^Jane", "Moe^Mary", "Roe^Richard"}},
        {-1, Qt::AscendingOrder, {"Poe^Edgar", "Doe^Jane", "Moe^Mary", "Roe^Richard"}},
    };
    TestedModel tested;
    for (const Case& c : cases) {
        tested.model.sort(c.column, c.order);
        EXPECT_EQ(column(tested.model, 2), c.names) << "column " << c.column << ", order " << c.order;
    }
    tested.model.update();
    EXPECT_EQ(column(tested.model, 2), cases.back().names) << "the order holds for later readings";
}

TEST_F(PatientTable, ASelectedRowStaysOnItsPatientWhenRowsComeAndGo)
{
    TestedModel tested;
    QtPatientModel& model = tested.model;
    QItemSelectionModel selection(&model);
    selection.setCurrentIndex(model.index(moe->location()), QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
    ASSERT_EQ(selection.currentIndex().row(), 1);

    const DataPointer<Patient> first = storedPatient("Aoe^Ann", "000000000", Patient::Female, QDate(2001, 1, 1));
    model.update();
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.uri(selection.currentIndex()), moe->location());
    EXPECT_EQ(selection.selectedRows().size(), 1);
    EXPECT_EQ(model.uri(selection.selectedRows().value(0)), moe->location());

    model.sort(2, Qt::AscendingOrder);
    EXPECT_EQ(model.uri(selection.currentIndex()), moe->location()) << "sorting keeps the selection too";

    QFile::remove(fileOf(moe));
    model.update();
    EXPECT_FALSE(selection.currentIndex().isValid()) << "the patient is gone";
    EXPECT_TRUE(selection.selectedRows().isEmpty());
    QFile::remove(fileOf(first));
}

TEST_F(PatientTable, TheConfigurationNamesColumnsAndHeaders)
{
    const DataPointer<PatientModelConfig> config = krv::test::reloaded(
        new PatientModelConfig, [](QString& text) {
            // The first column shows the names (position 2) under "Patient".
            text.replace(krv::test::storedAttribute("PositionValue_0", "1"),
                         krv::test::storedAttribute("PositionValue_0", "2"));
            text.replace(krv::test::storedAttribute("HeaderValue_2", "Name"),
                         krv::test::storedAttribute("HeaderValue_2", "Patient"));
        });
    ASSERT_TRUE(config);
    TestedModel tested;
    tested.model.setConfiguration(config);
    tested.model.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(headers(tested.model), QStringList({"Patient", "Birth Date", "Patient", "Gender"}));
    EXPECT_EQ(column(tested.model, 0), QStringList({"Doe^Jane", "Moe^Mary", "Poe^Edgar", "Roe^Richard"}));
}

namespace {

// Counts in readings how often the model reads the whole table again.
void countReadings(const QtPatientModel& model, int& readings)
{
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&readings] { ++readings; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&readings] { ++readings; });
}

} // namespace

// A file that cannot be read, among the first listed: its row says so in
// its first cell, with the file's name, and why in the tool tip of each
// cell, naming the file once; it gives the table no columns and hides no
// other patient. Its cells sort as they are shown.
TEST_F(PatientTable, ARowWhoseFileCannotBeReadSaysSoAndHidesNoOtherPatient)
{
    struct Case
    {
        const char* what;
        bool plainUserOnly;
        // Makes the patient file at the path unreadable.
        std::function<void(const QString&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"a damaged file", false,
         [](const QString& path) { ASSERT_TRUE(krv::test::writeFile(path, "not a patient file\n")); },
         "It is no well-formed XML: "},
        {"another member's private file", true,
         [](const QString& path) { ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions())); },
         "Permission denied"},
        {"a folder under a patient file's name", false,
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         },
         "is a folder, not a file this program wrote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may read any file: " << c.what << std::endl;
            continue;
        }
        // The first two listed.
        for (const DataPointer<Patient>& spoilt : {doe, roe})
            ASSERT_NO_FATAL_FAILURE(c.spoil(fileOf(spoilt)));
        {
            TestedModel tested;
            QtPatientModel& model = tested.model;
            ASSERT_EQ(model.rowCount(), 4);
            EXPECT_EQ(headers(model), QStringList({"Id", "Birth Date", "Name", "Gender"}));
            for (const DataPointer<Patient>& readable : {moe, poe})
                EXPECT_EQ(model.index(model.index(readable->location()).row(), 2).data().toString(),
                          readable->getName());
            for (const DataPointer<Patient>& spoilt : {doe, roe}) {
                const QString path = fileOf(spoilt);
                const int row = model.index(spoilt->location()).row();
                ASSERT_GE(row, 0);
                EXPECT_EQ(model.index(row, 0).data().toString(), "Cannot be read: " + QFileInfo(path).fileName());
                EXPECT_TRUE(model.unreadable(spoilt->location()).contains(c.reason))
                    << model.unreadable(spoilt->location()).toStdString();
                for (int column = 0; column < model.columnCount(); ++column) {
                    if (column > 0) {
                        EXPECT_EQ(model.index(row, column).data().toString(), "") << "never read: " << column;
                    }
                    const std::string tip = model.index(row, column).data(Qt::ToolTipRole).toString().toStdString();
                    EXPECT_NE(tip.find(path.toStdString()), std::string::npos) << tip;
                    EXPECT_EQ(tip.find(path.toStdString()), tip.rfind(path.toStdString())) << "named once: " << tip;
                    EXPECT_NE(tip.find(c.reason), std::string::npos) << tip;
                    EXPECT_EQ(tip.find("::"), std::string::npos) << tip;
                }
            }
            EXPECT_FALSE(model.index(model.index(moe->location()).row(), 0).data(Qt::ToolTipRole).isValid());
            // As shown: the ids, then the rows whose files cannot be read.
            const QStringList ids = column(model, 0);
            EXPECT_EQ(ids.mid(0, 2), QStringList({"000000002", "000000004"}));
            model.sort(2, Qt::DescendingOrder);
            EXPECT_EQ(column(model, 2), QStringList({"Poe^Edgar", "Moe^Mary", "", ""}));
        }
        for (const DataPointer<Patient>& spoilt : {doe, roe}) {
            const QString path = fileOf(spoilt);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QDir().rmdir(path);
            ASSERT_EQ(DataIOManager::store(spoilt.get()), CaError::nullError);
        }
    }
}

// The table's look at the repository finds a file that can no longer be
// read, and one that can be read again, also where only its modes changed;
// a row that says that its file cannot be read is not read again at every
// look. A patient that could not be loaded from a file whose head can be
// read is told as long as the file stays as it was.
TEST_F(PatientTable, ItsLooksFindAFileThatCanBeReadNoLongerOrAgain)
{
    struct Case
    {
        const char* what;
        bool plainUserOnly;
        std::function<void(QtPatientModel&)> spoil;
        std::function<void(QtPatientModel&)> mend;
    };
    const QString path = fileOf(doe);
    const Case cases[] = {
        {"damaged, then stored again", false,
         [&](QtPatientModel&) { ASSERT_TRUE(krv::test::writeFile(path, "not a patient file\n")); },
         [&](QtPatientModel&) { ASSERT_EQ(DataIOManager::store(doe.get()), CaError::nullError); }},
        {"made private, then given back", true,
         [&](QtPatientModel&) { ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions())); },
         [&](QtPatientModel&) {
             ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
         }},
        {"not loaded whole, then stored again", false,
         [&](QtPatientModel& model) { model.setUnreadable(doe->location(), "It is no well-formed XML."); },
         [&](QtPatientModel&) { ASSERT_EQ(DataIOManager::store(doe.get()), CaError::nullError); }},
    };
    TestedModel tested;
    QtPatientModel& model = tested.model;
    model.setActive(true);
    int readings = 0;
    countReadings(model, readings);
    const auto firstCell = [&] { return model.index(model.index(doe->location()).row(), 0).data().toString(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may read any file: " << c.what << std::endl;
            continue;
        }
        ASSERT_EQ(firstCell(), "000000003");
        ASSERT_NO_FATAL_FAILURE(c.spoil(model));
        model.checkUpdate();
        EXPECT_EQ(firstCell(), "Cannot be read: " + QFileInfo(path).fileName());
        EXPECT_GE(model.index(doe->location()).row(), 0);
        EXPECT_TRUE(column(model, 2).contains("Doe^Jane")) << "the row keeps the name it had";
        model.update();
        EXPECT_EQ(firstCell(), "Cannot be read: " + QFileInfo(path).fileName()) << "until the file changes";
        readings = 0;
        for (int look = 0; look < 3; ++look)
            model.checkUpdate();
        EXPECT_EQ(readings, 0) << "nothing changed since the table was read";

        ASSERT_NO_FATAL_FAILURE(c.mend(model));
        model.checkUpdate();
        EXPECT_EQ(readings, 1);
        EXPECT_EQ(firstCell(), "000000003");
        EXPECT_TRUE(model.unreadable(doe->location()).isEmpty());
    }
}


TEST_F(PatientTable, TheCheckReadsTheTableAgainOnlyWhenTheRepositoryChanged)
{
    TestedModel tested;
    QtPatientModel& model = tested.model;
    model.setActive(true);
    int readings = 0;
    countReadings(model, readings);

    model.checkUpdate();
    EXPECT_EQ(readings, 0) << "nothing changed";

    struct Case
    {
        const char* what;
        std::function<void()> change;
        int rows;
    };
    DataPointer<Patient> added;
    const std::vector<Case> cases = {
        {"a patient added elsewhere",
         [&] { added = storedPatient("Zoe^Zed", "000000009", Patient::Male, QDate(1990, 2, 2)); }, 5},
        {"a patient renamed elsewhere",
         [&] {
             added->setName("Zoe^Zara");
             DataIOManager::storePatient(added);
         },
         5},
        {"a patient removed elsewhere", [&] { QFile::remove(fileOf(added)); }, 4},
    };
    for (const Case& c : cases) {
        readings = 0;
        c.change();
        model.checkUpdate();
        EXPECT_EQ(readings, 1) << c.what;
        EXPECT_EQ(model.rowCount(), c.rows) << c.what;
    }
    EXPECT_FALSE(column(model, 2).contains("Zoe^Zara"));

    model.setActive(false);
    readings = 0;
    const DataPointer<Patient> unseen = storedPatient("Xoe^Xen", "000000010", Patient::Male, QDate(1991, 2, 2));
    model.checkUpdate();
    EXPECT_EQ(readings, 0) << "an inactive table is not compared";
    model.setActive(true);
    model.checkUpdate();
    EXPECT_EQ(model.rowCount(), 5);
    QFile::remove(fileOf(unseen));
}

// Another program stores a patient whose file then cannot be read here
// (damaged, another member's private file): the row keeps the name it had,
// and the check does not read the whole table again at every look for it.
// Once the file can be read again, the row shows what it holds.
TEST_F(PatientTable, ARowWhoseHeadCanNoLongerBeReadKeepsWhatItShowed)
{
    TestedModel tested;
    QtPatientModel& model = tested.model;
    model.setActive(true);
    // By the names, which the row keeps; its first cell says that its file
    // cannot be read.
    model.sort(2, Qt::AscendingOrder);
    int readings = 0;
    countReadings(model, readings);
    {
        QFile file(fileOf(doe));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a patient file\n");
    }

    const QStringList rows = column(model, 2);
    ASSERT_TRUE(rows.contains("Doe^Jane"));
    model.checkUpdate();
    EXPECT_EQ(column(model, 2), rows);
    model.update();
    EXPECT_EQ(column(model, 2), rows);
    readings = 0;
    for (int look = 0; look < 3; ++look)
        model.checkUpdate();
    EXPECT_EQ(readings, 0) << "nothing changed since the table was read";

    doe->setName("Doe^Janet");
    ASSERT_EQ(DataIOManager::store(doe.get()), CaError::nullError);
    model.checkUpdate();
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(column(model, 2), QStringList(rows).replaceInStrings("Doe^Jane", "Doe^Janet"));
}

TEST_F(PatientTable, TheTimerRunsWithTheConfiguredIntervalWhileTheTableIsActive)
{
    QtPatientModel model;
    const DataPointer<PatientModelConfig> config(new PatientModelConfig);
    config->setPatientUpdateInterval(750);
    model.setConfiguration(config);
    const auto timer = [&model] { return model.findChild<QTimer*>("refreshTimer"); };
    ASSERT_NE(timer(), nullptr);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 750);

    // A negative interval stops the timer, also across readings.
    config->setPatientUpdateInterval(-1);
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 750);
    model.update();
    EXPECT_FALSE(timer()->isActive());

    // Shorter intervals run at the lower bound: the table would otherwise
    // compare itself with the repository on every pass of the event loop.
    for (const int interval : {0, 1, PatientModelConfig::minimumPatientUpdateInterval - 1}) {
        config->setPatientUpdateInterval(interval);
        EXPECT_TRUE(timer()->isActive()) << interval;
        EXPECT_EQ(timer()->interval(), PatientModelConfig::minimumPatientUpdateInterval) << interval;
    }

    model.setActive(false);
    EXPECT_EQ(timer(), nullptr) << "an inactive table has no timer";
    model.setActive(true);
    ASSERT_NE(timer(), nullptr);
    EXPECT_FALSE(timer()->isActive()) << "activating alone does not start it";
    model.update();
    EXPECT_TRUE(timer()->isActive()) << "a reading starts it";

    // Ticks of the timer find a patient stored elsewhere.
    config->setPatientUpdateInterval(PatientModelConfig::minimumPatientUpdateInterval);
    const DataPointer<Patient> added = storedPatient("Zoe^Zed", "000000009", Patient::Male, QDate(1990, 2, 2));
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(krv::test::patienceMs);
    while (model.rowCount() != 5 && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(model.rowCount(), 5);
    QFile::remove(fileOf(added));

    // A configuration dropped by the table changes it no more.
    model.setConfiguration(DataPointer<PatientModelConfig>(new PatientModelConfig));
    config->setPatientUpdateInterval(77);
    EXPECT_EQ(timer()->interval(), PatientModelConfig::defaultPatientUpdateInterval);
}

// A repository that cannot be read leaves the rows as they were. A folder
// that cannot be read is the table's to report, once until a reading
// succeeds again; a folder that cannot be made (or a setting that names none)
// is told once by the use that finds it, and the table adds no box of its
// own. Either in plain words.
TEST_F(PatientTable, AnUnreadableRepositoryIsReportedOnceAndTheRowsStay)
{
    struct Case
    {
        const char* what;
        bool plainUserOnly;
        // Makes the patient folder below the folder given unusable and
        // returns it.
        std::function<QString(const QString&)> spoil;
        // What the one message says.
        const char* says;
    };
    const Case cases[] = {
        {"a folder that cannot be made", false,
         [](const QString& root) {
             QFile blocker(root + "/blocker");
             EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
             return root + "/blocker/Patients";
         },
         "could not be made: Not a directory."},
        {"a folder that cannot be read", true,
         [](const QString& root) {
             const QString folder = root + "/Patients";
             EXPECT_TRUE(QDir().mkpath(folder));
             EXPECT_TRUE(QFile::setPermissions(folder, QFile::WriteOwner | QFile::ExeOwner));
             return folder;
         },
         "Could not read local patient repository.\nReason: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may read any folder: " << c.what << std::endl;
            continue;
        }
        GuiTestSession::clearUserLogs();
        TestedModel tested;
        QtPatientModel& model = tested.model;
        model.setActive(true);
        const auto told = [&c] {
            const std::string log = GuiTestSession::userLog("UERROR");
            int count = 0;
            for (auto at = log.find(c.says); at != std::string::npos; at = log.find(c.says, at + 1))
                ++count;
            return count;
        };
        for (int round = 1; round <= 2; ++round) {
            QTemporaryDir elsewhere;
            const QString folder = c.spoil(elsewhere.path());
            {
                const krv::test::RepositorySwitch spoilt(folder, elsewhere.path() + "/binary", false);
                model.update();
                model.update();
                model.checkUpdate();
                EXPECT_EQ(model.rowCount(), 4) << "the rows stay";
                EXPECT_EQ(told(), round) << GuiTestSession::userLog("UERROR");
            }
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // A reading that succeeds re-arms the report.
            model.update();
            EXPECT_EQ(model.rowCount(), 4);
        }
        const std::string errors = GuiTestSession::userLog("UERROR");
        EXPECT_EQ(errors.find("::"), std::string::npos) << "no class names: " << errors;
        EXPECT_EQ(errors.find("Error"), std::string::npos) << errors;
    }
}

// Another program puts a file cut short in place of a patient's file (a
// copy on a full disk, renamed over it), whose head is whole: the next look
// says that it cannot be read and why, and the row keeps the name it
// showed, without reading the table again at every look. The whole file
// back, the row shows it again.
TEST_F(PatientTable, ItsLooksFindAFileCutShortPutInPlaceOfAPatientsFile)
{
    TestedModel tested;
    QtPatientModel& model = tested.model;
    model.setActive(true);
    int readings = 0;
    countReadings(model, readings);
    const QString path = fileOf(doe);
    const QByteArray whole = bytesOf(path);
    const auto putInPlace = [&path](const QByteArray& bytes) {
        ASSERT_TRUE(krv::test::writeFile(path + ".new", bytes));
        ASSERT_EQ(std::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
    };
    const auto firstCell = [&] { return model.index(model.index(doe->location()).row(), 0).data().toString(); };
    const struct
    {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"cut in half", whole.left(whole.size() / 2)},
        {"cut before the root's end tag", whole.left(whole.lastIndexOf("</Child>"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(putInPlace(c.bytes));
        model.checkUpdate();
        EXPECT_EQ(firstCell(), "Cannot be read: " + QFileInfo(path).fileName());
        EXPECT_TRUE(model.unreadable(doe->location()).startsWith("It was cut short: "))
            << model.unreadable(doe->location()).toStdString();
        EXPECT_TRUE(column(model, 2).contains("Doe^Jane")) << "the row keeps the name it had";
        readings = 0;
        for (int look = 0; look < 3; ++look)
            model.checkUpdate();
        EXPECT_EQ(readings, 0) << "nothing changed since the table was read";

        ASSERT_NO_FATAL_FAILURE(putInPlace(whole));
        model.checkUpdate();
        EXPECT_EQ(firstCell(), "000000003");
        EXPECT_TRUE(model.unreadable(doe->location()).isEmpty());
    }
}

// Another file renamed over a patient file is another file, also where it
// is alike in size and in its times to the millisecond, which is all the
// stamp holds of its times.
TEST(PatientFileStamp, TellsAFileRenamedOverAnotherApartFromIt)
{
    using Stamp = QtPatientModelUpdateCheck::Stamp;
    QTemporaryDir folder;
    const QByteArray file = QFile::encodeName(folder.filePath("patient.xml"));
    const QByteArray other = QFile::encodeName(folder.filePath("other.xml"));
    const timespec modified[2] = {{1700000000, 0}, {1700000000, 0}};
    // The rename changes the time of change of the file renamed; within the
    // millisecond of the last change of the file replaced, the two are
    // alike in all but what they are.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (const QByteArray& name : {other, file}) {
            ASSERT_TRUE(krv::test::writeFile(QFile::decodeName(name), "the same size"));
            ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), modified, 0), 0);
        }
        const Stamp before = Stamp::of(QFile::decodeName(file));
        ASSERT_EQ(std::rename(other.constData(), file.constData()), 0);
        const Stamp after = Stamp::of(QFile::decodeName(file));
        ASSERT_EQ(before.size, after.size);
        ASSERT_EQ(before.modified, after.modified);
        if (before.changed != after.changed)
            continue;
        EXPECT_NE(before, after);
        EXPECT_EQ(after, Stamp::of(QFile::decodeName(file))) << "the same file, looked at again";
        return;
    }
    GTEST_SKIP() << "no rename came within the millisecond of the change before it";
}

namespace {

// The patient repository in a folder of the test's own, which goes away (a
// drive unmounted, the folder moved) and comes back.
struct MovablePatientFolder
{
    void moveAway() const { ASSERT_TRUE(QDir().rename(folder, away)); }
    void moveBack() const { ASSERT_TRUE(QDir().rename(away, folder)); }
    // The file of the patient where the folder is now.
    QString fileNow(const DataPointer<Patient>& patient) const
    {
        const QString name = QFileInfo(fileOf(patient)).fileName();
        return QDir(QFileInfo::exists(folder) ? folder : away).filePath(name);
    }

    QTemporaryDir root;
    const QString folder = root.filePath("lab/Patients");
    const QString away = root.filePath("away");
    const krv::test::RepositorySwitch repository{folder, root.filePath("binary")};
};

} // namespace

// The table is read again (its tab opened) while the patient folder is
// gone: nothing is read, and the looks of the timer go on all the same.
// Once the folder is back, the next look lists what it holds then. That the
// folder has gone is told once.
TEST(PatientTableFolderGone, ItsLooksGoOnAfterAReadingWhileTheFolderWasGone)
{
    const MovablePatientFolder repository;
    const DataPointer<Patient> jane = storedPatient("Doe^Jane", "1", Patient::Female, QDate(1970, 3, 4));
    const DataPointer<Patient> richard = storedPatient("Roe^Richard", "2", Patient::Male, QDate(1958, 11, 30));
    TestedModel tested;
    QtPatientModel& model = tested.model;
    model.setActive(true);
    ASSERT_EQ(column(model, 2), QStringList({"Doe^Jane", "Roe^Richard"}));
    GuiTestSession::clearUserLogs();

    ASSERT_NO_FATAL_FAILURE(repository.moveAway());
    model.update();
    for (int look = 0; look < 3; ++look)
        model.checkUpdate();
    EXPECT_EQ(column(model, 2), QStringList({"Doe^Jane", "Roe^Richard"})) << "the rows shown stay";
    // Meanwhile, where the folder is: Richard's file removed.
    ASSERT_TRUE(QFile::remove(repository.fileNow(richard)));
    ASSERT_NO_FATAL_FAILURE(repository.moveBack());

    model.checkUpdate();
    EXPECT_EQ(column(model, 2), QStringList({"Doe^Jane"}));
    const std::string told = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(krv::test::occurrences(told, " is gone: "), 1) << told;
}

// The table read, and looked at, while another folder takes the patient
// folder's name right after the reading's or the look's opening of it was
// compared: a copy of the folder in which Jane's file holds a stranger, with
// a stranger's file of its own. Every head is read through the folder that
// the listing compared: the rows show Jane and Richard, never the stranger,
// and none says that it cannot be read.
TEST(PatientTableFolderGone, ItsRowsShowOnlyThePatientsOfTheFolderItsListingCompared)
{
    const MovablePatientFolder repository;
    const DataPointer<Patient> jane = storedPatient("Doe^Jane", "1", Patient::Female, QDate(1970, 3, 4));
    const DataPointer<Patient> richard = storedPatient("Roe^Richard", "2", Patient::Male, QDate(1958, 11, 30));
    const QByteArray stranger = bytesOf(fileOf(jane)).replace("Doe^Jane", "Stranger^Sam");
    TestedModel tested;
    QtPatientModel& model = tested.model;
    model.setActive(true);
    ASSERT_EQ(column(model, 2), QStringList({"Doe^Jane", "Roe^Richard"}));
    const std::pair<const char*, std::function<void()>> readings[] = {
        {"the table read", [&] { model.update(); }},
        {"a look", [&] { model.checkUpdate(); }},
    };
    for (const auto& [what, read] : readings) {
        SCOPED_TRACE(what);
        bool swapped = false;
        krv::RepositoryFolder::setStepSeam([&](krv::RepositoryFolder::Step step, krv::RepositoryFolders::Repository) {
            if (swapped || step != krv::RepositoryFolder::Step::Compared)
                return;
            swapped = true;
            ASSERT_NO_FATAL_FAILURE(repository.moveAway());
            ASSERT_TRUE(QDir().mkpath(repository.folder));
            for (const QString& name : QDir(repository.away).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(repository.away + "/" + name, repository.folder + "/" + name));
            const QString janesName = QFileInfo(fileOf(jane)).fileName();
            ASSERT_TRUE(QFile::remove(repository.folder + "/" + janesName));
            ASSERT_TRUE(krv::test::writeFile(repository.folder + "/" + janesName, stranger));
            ASSERT_TRUE(krv::test::writeFile(repository.folder + "/patient_9.xml", stranger));
        });
        read();
        krv::RepositoryFolder::setStepSeam({});
        ASSERT_TRUE(swapped);
        EXPECT_EQ(column(model, 2), QStringList({"Doe^Jane", "Roe^Richard"}));
        EXPECT_TRUE(model.unreadable(jane->location()).isEmpty());
        ASSERT_TRUE(QDir(repository.folder).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(repository.moveBack());
    }
}

// A row says "Cannot be read" only of a file that was read and is damaged.
// A patient that could not be loaded as its folder was gone marks no row;
// a row marked before the folder went, whose file can be read when the
// folder is back, shows what its file holds at the next look.
TEST(PatientTableFolderGone, NoRowSaysCannotBeReadOfAFileThatWasNotThere)
{
    struct Case
    {
        const char* what;
        // Before the folder goes.
        std::function<void(QtPatientModel&, const QString& file)> before;
        // While it is gone; file is where it is then.
        std::function<void(QtPatientModel&, const krv::URI& location, const QString& file)> meanwhile;
    };
    const Case cases[] = {
        {"the patient chosen while the folder was gone", [](QtPatientModel&, const QString&) {},
         [](QtPatientModel& model, const krv::URI& location, const QString&) {
             DataPointer<Patient> patient(new Patient);
             const CaError error = DataIOManager::loadPatient(location, patient);
             const QString reason = krv::errorReason(error, location.path(QUrl::FullyDecoded));
             EXPECT_FALSE(reason.contains("well-formed")) << "not a damaged file: " << reason.toStdString();
             model.setUnreadable(location, reason);
         }},
        {"a damaged file, mended while the folder was gone, the tab opened meanwhile",
         [](QtPatientModel& model, const QString& file) {
             ASSERT_TRUE(krv::test::writeFile(file, "not a patient file\n"));
             model.checkUpdate();
         },
         [](QtPatientModel& model, const krv::URI&, const QString& file) {
             model.update();
             ASSERT_TRUE(QFile::remove(file));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MovablePatientFolder repository;
        const DataPointer<Patient> jane = storedPatient("Doe^Jane", "1", Patient::Female, QDate(1970, 3, 4));
        const QByteArray janesBytes = bytesOf(fileOf(jane));
        TestedModel tested;
        QtPatientModel& model = tested.model;
        model.setActive(true);
        const auto firstCell = [&] { return model.index(model.index(jane->location()).row(), 0).data().toString(); };
        ASSERT_NO_FATAL_FAILURE(c.before(model, fileOf(jane)));
        const QString shownBefore = firstCell();

        ASSERT_NO_FATAL_FAILURE(repository.moveAway());
        ASSERT_NO_FATAL_FAILURE(c.meanwhile(model, jane->location(), repository.fileNow(jane)));
        EXPECT_EQ(firstCell(), shownBefore) << "the row shows what it showed";
        if (!QFileInfo::exists(repository.fileNow(jane))) {
            ASSERT_TRUE(krv::test::writeFile(repository.fileNow(jane), janesBytes));
        }
        ASSERT_NO_FATAL_FAILURE(repository.moveBack());

        model.checkUpdate();
        EXPECT_EQ(firstCell(), "1");
        EXPECT_TRUE(model.unreadable(jane->location()).isEmpty()) << model.unreadable(jane->location()).toStdString();
    }
}
