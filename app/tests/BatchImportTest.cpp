#include "BatchModuleFixture.h"

#include "BatchLogView.h"
#include "OCTBatchImport.h"
#include "RepositoryPatients.h"

#include "FileBytes.h"
#include "GuiTestSession.h"
#include "HostileXmlFiles.h"
#include "ScriptedDialogs.h"
#include "SeriesExport.h"

#include "AppBase/AppBase.h"
#include "Base/Clock.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderWalk.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::oct::test {
namespace {

using BatchImportTest = BatchModuleTest;

// Each line must begin with its expected start; reasons and paths that
// follow vary.
void expectLinesStartWith(const QStringList& lines, const QStringList& starts)
{
    ASSERT_EQ(lines.size(), starts.size()) << lines.join('\n').toStdString();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines.at(i).startsWith(starts.at(i))) << lines.at(i).toStdString() << "\n  expected to start with\n"
                                                          << starts.at(i).toStdString();
}

// "name | yyyy-MM-dd | study: scan scan ..." for every study of every
// stored patient.
QStringList repositoryContents()
{
    QStringList contents;
    for (const DataPointer<Patient>& patient : storedPatients()) {
        for (Data* child : patient->getAllStudies()) {
            const DataPointer<Study> study(child);
            std::vector<Data*> items;
            study->getAllData(items);
            QStringList ids;
            for (Data* item : items)
                ids << item->getId();
            ids.sort();
            contents << QStringLiteral("%1 | %2 | %3: %4")
                            .arg(patient->getName(), patient->getBirthDate().toString(Qt::ISODate), study->getId(),
                                 ids.join(' '));
        }
    }
    contents.sort();
    return contents;
}

QStringList sliceImagePaths(const OCTScan& scan)
{
    std::vector<QString> ids;
    scan.getAvailableUriIds(ids);
    QStringList paths;
    for (int i = 0; std::find(ids.begin(), ids.end(), QStringLiteral("SliceImage%1").arg(i)) != ids.end(); ++i)
        paths << scan.getUri(QStringLiteral("SliceImage%1").arg(i)).path(QUrl::FullyDecoded);
    return paths;
}

QString scanXmlPath(const OCTScan& scan)
{
    return scan.getUri(QStringLiteral("OCTScanURI")).path(QUrl::FullyDecoded);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file where the patient repository was, so that no patient can be
// stored; the empty folder is back when it goes, also after a failed
// assertion, for the tests that follow.
class BlockedPatientRepository
{
public:
    BlockedPatientRepository() : m_path(krv::test::GuiTestSession::patientRepository())
    {
        // Used first, as by the program that runs: a file in its place then
        // stands for a folder that went.
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
        QFile file(m_path);
        m_blocked = QDir().rename(m_path, away()) && file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
    }

    // The folder itself is back: a new one under its name would be another.
    ~BlockedPatientRepository()
    {
        QFile::remove(m_path);
        QDir().rename(away(), m_path);
    }

    BlockedPatientRepository(const BlockedPatientRepository&) = delete;
    BlockedPatientRepository& operator=(const BlockedPatientRepository&) = delete;

    bool isBlocked() const { return m_blocked; }

private:
    QString away() const { return m_path + ".away"; }

    const QString m_path;
    bool m_blocked = false;
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Tells whether anything opened one of the FIFOs for reading while it
// watched, and lets such a reader go on at once: it opens the FIFO for
// writing, which succeeds only while a reader has it open, and closes it
// again, so that the reader sees an empty file instead of waiting for ever.
class FifoReaderWatch
{
public:
    explicit FifoReaderWatch(const QStringList& fifos) : m_thread([this, fifos] { watch(fifos); }) {}

    ~FifoReaderWatch()
    {
        m_stop = true;
        m_thread.join();
    }

    FifoReaderWatch(const FifoReaderWatch&) = delete;
    FifoReaderWatch& operator=(const FifoReaderWatch&) = delete;

    bool sawReader() const { return m_sawReader; }

private:
    void watch(const QStringList& fifos)
    {
        while (!m_stop) {
            for (const QString& fifo : fifos) {
                const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    m_sawReader = true;
                    ::close(writer);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_sawReader{false};
    std::thread m_thread;
};

// A chain of nested folders below base, each named name, deep enough that
// the paths of the innermost ones are longer than the system allows. Made
// and removed through folder handles, since no path reaches them.
class FolderChain
{
public:
    FolderChain(const QString& base, const QByteArray& name, int depth) : m_base(base), m_name(name), m_depth(depth)
    {
        int folder = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < depth && folder >= 0; ++level) {
            const int inner = ::mkdirat(folder, name.constData(), 0700) == 0
                                  ? ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY)
                                  : -1;
            ::close(folder);
            folder = inner;
            m_made += inner >= 0 ? 1 : 0;
        }
        if (folder >= 0)
            ::close(folder);
    }

    ~FolderChain()
    {
        const int folder = ::open(QFile::encodeName(m_base).constData(), O_RDONLY | O_DIRECTORY);
        if (folder >= 0) {
            removeBelow(folder, m_made);
            ::close(folder);
        }
    }

    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    bool isComplete() const { return m_made == m_depth; }

    // The path of the folder at that level, 1 the outermost.
    QString pathAt(int level) const
    {
        QString path = m_base;
        for (int i = 0; i < level; ++i)
            path += QLatin1Char('/') + QString::fromLatin1(m_name);
        return path;
    }

private:
    void removeBelow(int folder, int levels) const
    {
        if (levels == 0)
            return;
        const int inner = ::openat(folder, m_name.constData(), O_RDONLY | O_DIRECTORY);
        if (inner >= 0) {
            removeBelow(inner, levels - 1);
            ::close(inner);
        }
        ::unlinkat(folder, m_name.constData(), AT_REMOVEDIR);
    }

    const QString m_base;
    const QByteArray m_name;
    const int m_depth;
    int m_made = 0;
};

// The files of the walk below folder, and what it logged as skipped.
QStringList walkedFiles(const QString& folder, QStringList* skipped = nullptr)
{
    const krv::OpenFolder chosen = krv::FolderWalk::openChosen(folder, nullptr);
    bool cancelled = false;
    QStringList paths;
    const auto files = OCTBatchImport::collectExportFiles(
        chosen, [] { return false; }, cancelled,
        [skipped](const QString& message) {
            if (skipped)
                *skipped << message;
        });
    for (const OCTBatchImport::ExportFile& file : files)
        paths << file.path;
    return paths;
}

TEST_F(BatchImportTest, ANestedFolderOfExportsBecomesItsPatientsAndScansAndLosesNone)
{
    const krv::test::ExportTruth jane = writeExport("root/a", {"Jane", "Doe", {1961, 4, 23}, "4711"});
    writeExport("root/a/b", {"John", "Roe", {1970, 1, 1}, "100"});
    writeExport("root/c", {"Jane", "Doe", {1962, 4, 23}, "4711"});
    // The same export once more, in another folder.
    const QString duplicate = exportRoot() + "/root/d";
    ASSERT_TRUE(QDir().mkpath(duplicate));
    for (const QFileInfo& file : QDir(jane.folder).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(file.absoluteFilePath(), duplicate + "/" + file.fileName()));
    ASSERT_TRUE(QDir().mkpath(exportRoot() + "/root/broken"));
    writeFile(exportRoot() + "/root/broken/export.xml", readFile(jane.xmlPath).left(300));
    writeFile(exportRoot() + "/root/other.XML", "<?xml version=\"1.0\"?><settings><value>1</value></settings>");

    const QString root = exportRoot() + "/root";
    importFolder(root);

    expectLinesStartWith(nonEmptyLog(),
                         {"black: Selected folder: " + root,
                          "black: Found 6 XMLs to import",
                          "red: Could not get patient information from XML file " + root + "/other.XML. Reason: ",
                          "green: OCT with id _4711 added to patient Jane Doe.",
                          "green: OCT with id _100 added to patient John Roe.",
                          "red: Could not get patient information from XML file " + root
                              + "/broken/export.xml. Reason: ",
                          "green: OCT with id _4711 added to patient Jane Doe.",
                          "red: OCT with id _4711 already exists for patient Jane Doe.",
                          "black: Finished importing OCTs."});

    EXPECT_EQ(patientFiles().size(), 3);
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _4711",
                                                 "Jane Doe | 1962-04-23 | DefaultStudy: _4711",
                                                 "John Roe | 1970-01-01 | DefaultStudy: _100"}));
    // Birth dates in the form of the patient table.
    QStringList listed = rows();
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Jane Doe | 1961-04-23 | DefaultStudy | 4711 | unchecked",
                                   "Jane Doe | 1962-04-23 | DefaultStudy | 4711 | unchecked",
                                   "John Roe | 1970-01-01 | DefaultStudy | 100 | unchecked"}));

    // Every scan refers to its own copy of its export, which decodes.
    const QString copies = QDir(krv::test::GuiTestSession::binaryDataRepository()).absolutePath();
    for (const OCTScanPtr& scan : storedScans()) {
        SCOPED_TRACE(scan->getId().toStdString());
        EXPECT_TRUE(scanXmlPath(*scan).startsWith(copies + "/HRA_XML_")) << scanXmlPath(*scan).toStdString();
        EXPECT_NO_THROW(scan->ensureLoaded());
        EXPECT_EQ(scan->getNrOfBScans(), 3u);
    }
}

TEST_F(BatchImportTest, ACancelledFolderDialogImportsNothingNotEvenTheWorkingFolder)
{
    writeExport("working");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(exportRoot() + "/working"));
    krv::test::ScriptedDialogs dialogs;
    dialogs.choose({});
    module().getMainWidget()->findChild<QPushButton*>("importButton")->click();
    QDir::setCurrent(previous);

    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    const UserDialogs::FileRequest& request = dialogs.fileRequests().front();
    EXPECT_EQ(request.kind, UserDialogs::FileRequestKind::ExistingDirectory);
    EXPECT_EQ(request.caption, "Please select a directory containing the OCTs to import");
    EXPECT_TRUE(request.directory.isEmpty());
    EXPECT_EQ(request.parent, nullptr);
    EXPECT_TRUE(logText().isEmpty());
    EXPECT_TRUE(patientFiles().isEmpty());
    EXPECT_TRUE(exportCopies().isEmpty());
    EXPECT_EQ(module().getMainWidget()->findChild<QProgressDialog*>(), nullptr);
}

TEST_F(BatchImportTest, IdsOfExportsAndOfTheUserAreValidIdsThatKeepEveryCharacterTheyCan)
{
    const struct
    {
        const char* text;
        const char* id;
    } cases[] = {
        {"4711", "_4711"},
        {"Baseline 2014", "Baseline_2014"},
        {"a.b-c:d", "a_b_c_d"},
        {"_x1", "_x1"},
        {"Ärzte", "__rzte"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OCTBatchImport::validId(c.text), c.id) << c.text;

    // Two series whose ids differ only in the first digit stay two scans.
    writeExport("ids/a", {"Jane", "Doe", {1961, 4, 23}, "4711"});
    writeExport("ids/b", {"Jane", "Doe", {1961, 4, 23}, "5711"});
    module().getMainWidget()->findChild<QLineEdit*>("studyName")->setText("Baseline 2014");
    importFolder(exportRoot() + "/ids");

    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | Baseline_2014: _4711 _5711"}));
    QStringList listed = rows();
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Jane Doe | 1961-04-23 | Baseline_2014 | 4711 | unchecked",
                                   "Jane Doe | 1961-04-23 | Baseline_2014 | 5711 | unchecked"}));
}

TEST_F(BatchImportTest, AnEmptyStudyNameBecomesTheDefaultStudy)
{
    auto* studyName = module().getMainWidget()->findChild<QLineEdit*>("studyName");
    EXPECT_EQ(studyName->text(), "DefaultStudy");
    studyName->clear();
    writeExport("one/a");
    importFolder(exportRoot() + "/one");

    EXPECT_EQ(studyName->text(), "DefaultStudy");
    EXPECT_TRUE(colouredLog().contains("black: No study name set, so using default study name."));
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _4711"}));
}

TEST_F(BatchImportTest, TwoNewPatientsMadeInTheSameSecondGetTwoFiles)
{
    krv::Clock::setFixedTime(QDateTime(QDate(2014, 5, 12), QTime(14, 30, 10)));
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}, {"John", "Roe", {1970, 1, 1}, "2"}});

    EXPECT_EQ(patientFiles().size(), 2);
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _1",
                                                 "John Roe | 1970-01-01 | DefaultStudy: _2"}));
    EXPECT_EQ(exportCopies(), QStringList({"HRA_XML_2014_05_12_14_30_10_1", "HRA_XML_2014_05_12_14_30_10_2"}));
}

// An image reference that names no file in the export's folder ("..", a
// folder of the device with nothing after it) refuses the scan whole: a scan
// without one of its B-scans would be stored and never load.
TEST_F(BatchImportTest, AScanWithAnImageReferenceThatNamesNoFileIsRefusedWhole)
{
    const krv::test::ExportTruth truth = writeExport("unsafe/a");
    QByteArray xml = readFile(truth.xmlPath);
    const QByteArray reference = "C:\\Exports\\Exam 1\\" + truth.bScans.at(2).fileName.toUtf8();
    ASSERT_TRUE(xml.contains(reference));
    xml.replace(reference, "C:\\Exports\\..");
    writeFile(truth.xmlPath, xml);

    importFolder(exportRoot() + "/unsafe");

    EXPECT_EQ(nonEmptyLog().mid(2), QStringList({"red: These image files named by the export " + truth.xmlPath
                                                     + " name no file in its folder:",
                                                 "red: C:\\Exports\\..",
                                                 "red: OCT with id _4711 is not imported.",
                                                 "black: Finished importing OCTs."}));
    EXPECT_TRUE(storedScans().isEmpty());
    EXPECT_TRUE(patientFiles().isEmpty());
    EXPECT_TRUE(binaryRepositoryFiles().isEmpty());
}

// Only a series that becomes a scan is copied, each into a folder of its
// own: a copy that no scan names could never be removed, and every import
// of the folder would add another.
TEST_F(BatchImportTest, OnlyOCTSeriesWithAnIdBecomeScansAndOnlyTheyAreCopiedEachOnItsOwn)
{
    const QString folder = exportRoot() + "/series";
    ASSERT_TRUE(QDir().mkpath(folder));
    SeriesSpec slo("12");
    slo.modality = "SLO";
    SeriesSpec circle("13", "Circle");
    circle.pattern = krv::test::ExportPattern::CircleClockwise;
    const SeriesExport written = writeSeriesExport(folder, {SeriesSpec("11", "Volume"), slo, circle, SeriesSpec("14")});
    // The last series loses its own ID; its images keep theirs.
    QDomDocument document;
    QFile file(written.xmlPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly) && document.setContent(&file));
    file.close();
    QDomElement last = document.elementsByTagName("Series").at(3).toElement();
    ASSERT_FALSE(last.firstChildElement("ID").isNull());
    last.removeChild(last.firstChildElement("ID"));
    writeFile(written.xmlPath, document.toByteArray());

    importFolder(folder);

    EXPECT_EQ(exportCopies().size(), 2);
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _11 _13"}));
    const QList<OCTScanPtr> scans = storedScans();
    ASSERT_EQ(scans.size(), 2);
    const int seriesOfScan[] = {0, 2};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const OCTScan& scan = *scans.at(i);
        const QString copy = QFileInfo(scanXmlPath(scan)).absolutePath();
        EXPECT_EQ(QFileInfo(scanXmlPath(scan)).fileName(), "export.xml");
        EXPECT_EQ(QUrlQuery(scan.getUri("OCTScanURI")).queryItemValue("seriesId"),
                  QString::number(11 + seriesOfScan[i]));
        QStringList expected;
        for (const QString& name : written.files.at(seriesOfScan[i]))
            expected << copy + "/" + name;
        EXPECT_EQ(sliceImagePaths(scan), expected);
        EXPECT_EQ(QDir(copy).entryList(QDir::Files).size(), expected.size() + 1);
    }

    // Once more: nothing of it is new to the study, and nothing is copied.
    const QStringList copied = binaryRepositoryFiles();
    importFolder(folder);
    EXPECT_EQ(binaryRepositoryFiles(), copied);
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _11 _13"}));
}

TEST_F(BatchImportTest, ScansOfTheCurrentPatientGoToTheCurrentPatientObject)
{
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}});
    const DataPointer<Patient> current = storedPatients().first();
    AppBase::setCurrentPatient(current);

    writeExport("second/a", {"Jane", "Doe", {1961, 4, 23}, "2"});
    importFolder(exportRoot() + "/second");

    const Study* study = current->getStudy("DefaultStudy");
    ASSERT_NE(study, nullptr);
    EXPECT_TRUE(study->hasChild("_1"));
    EXPECT_TRUE(study->hasChild("_2"));
    EXPECT_EQ(patientFiles().size(), 1);
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _1 _2"}));
}

// The open patient holds a study added here when another program stores
// it: the import asks nothing and drops nothing of the user's. Found stale,
// it gets no scans; stored by the other program while its scans were
// added, it is not stored, and the scans go again with their copies: the
// copy kept holds what the user changed in it and nothing else. Quitting
// later asks what to keep.
TEST_F(BatchImportTest, TheOpenPatientWithChangesHereIsKeptAsItIsWhenAnotherProgramStoredIt)
{
    for (const bool whileAdding : {false, true}) {
        SCOPED_TRACE(whileAdding ? "stored there while the scans were added" : "stored there before");
        const QString series = whileAdding ? "3" : "2";
        importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}});
        const DataPointer<Patient> current = storedPatients().first();
        AppBase::setCurrentPatient(current);
        auto* local = new Study;
        local->setId("Local");
        current->addStudy(local, true);
        const QString file = current->location().path(QUrl::FullyDecoded);
        QByteArray onDisk;
        const auto otherProgramStores = [&] {
            const DataPointer<Patient> there = storedPatients().first();
            there->setCisId("changed there");
            ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
            onDisk = krv::test::bytesOf(file);
        };
        const StepObserver observer([&](const char* step) {
            if (whileAdding && onDisk.isEmpty() && QByteArray(step) == scansAdded)
                otherProgramStores();
        });
        if (!whileAdding)
            otherProgramStores();
        writeExport("later" + series + "/a", {"Jane", "Doe", {1961, 4, 23}, series});
        const QStringList copies = binaryRepositoryFiles();
        krv::test::ScriptedDialogs dialogs;

        importFolder(exportRoot() + "/later" + series);

        EXPECT_TRUE(dialogs.questions().empty()) << "the import asks nothing";
        ASSERT_FALSE(onDisk.isEmpty());
        EXPECT_EQ(krv::test::bytesOf(file), onDisk) << "the other program's work as it left it";
        EXPECT_EQ(patientFiles().size(), 1) << "no second patient of the name";
        EXPECT_EQ(AppBase::getCurrentPatient(), current);
        EXPECT_NE(current->getStudy("Local"), nullptr) << "kept as it is here";
        const Study* study = current->getStudy("DefaultStudy");
        ASSERT_NE(study, nullptr);
        EXPECT_FALSE(study->hasChild("_" + series)) << "scans go only into a copy that is stored";
        EXPECT_EQ(binaryRepositoryFiles(), copies) << "no copy of the export stays";
        const QString text = logText();
        const std::string shown = text.toStdString();
        EXPECT_TRUE(text.contains("The patient \"Jane Doe\" was changed by another program")) << shown;
        EXPECT_TRUE(text.contains("stays open as it is here, with what was changed in it here and not stored:\n- "
                                  "the new study \"Local\"\nWhether to keep it or to read the other program's "
                                  "version is asked at its next store: when you leave the patient manager, choose "
                                  "another patient or quit."))
            << shown;
        EXPECT_TRUE(text.contains(whileAdding ? "OCT with id _3 was not added to patient Jane Doe, and no copy of its "
                                                "export was kept."
                                              : "were not added."))
            << shown;
        EXPECT_TRUE(nonEmptyLog().filter(QRegularExpression("^green: ")).isEmpty()) << shown;

        expectQuitAsksAndNoKeeps(dialogs, current, "- the new study \"Local\"");
        EXPECT_EQ(krv::test::bytesOf(file), onDisk);
        krv::test::resetCurrentItems();
        QFile::remove(file);
    }
}

TEST_F(BatchImportTest, CancellingEndsTheImportBeforeTheNextFileAndKeepsWhatWasStored)
{
    for (int i = 0; i < 3; ++i)
        writeExport(QStringLiteral("cancel/e%1").arg(i), {"Jane", "Doe", {1961, 4, 23}, QString::number(i + 1)});
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [this] {
        QProgressDialog* progress = module().getMainWidget()->findChild<QProgressDialog*>();
        if (progress && progress->value() == 1)
            progress->findChild<QPushButton*>()->click();
    });
    watcher.start(0);
    importFolder(exportRoot() + "/cancel");
    watcher.stop();

    const QStringList lines = nonEmptyLog();
    EXPECT_EQ(lines.last(), "black: User aborted importing.");
    EXPECT_FALSE(lines.contains("black: Finished importing OCTs."));
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _1 _2"}));
    EXPECT_EQ(rows().size(), 2);
}

// While no patient can be stored, nothing is copied for one, new or open,
// and no scan is said to be added: each file says why and which scans were
// not added, and the import goes on with the next file; why is said whole
// once. The folder is gone as a file in its place, and moved away while the open patient is one of
// the export's.
TEST_F(BatchImportTest, AFailedStoreIsLoggedAndTheImportGoesOnWithTheNextFile)
{
    writeExport("more/a", {"Jane", "Doe", {1961, 4, 23}, "4711"});
    writeExport("more/b", {"John", "Roe", {1970, 1, 1}, "100"});
    // Each in words that name the folder, its setting and the reason.
    const QString why = "Reason: The folder '" + krv::test::GuiTestSession::patientRepository()
                        + "' of the patient repository, which the setting "
                          "\"Korvel/Application/LocalPatientRepositoryUri\" names, is gone: since this program used "
                          "it, it was moved, renamed or removed, or the drive or share that holds it is no longer "
                          "mounted. No folder is made in its place, and nothing is stored in the patient repository "
                          "until the folder is back (moved back, or the drive mounted again), which the program finds "
                          "on its own, or the setting names another folder.";
    for (const bool movedAway : {false, true}) {
        SCOPED_TRACE(movedAway ? "moved away, the open patient's" : "a file in its place, new patients");
        DataPointer<Patient> open;
        if (movedAway) {
            importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}});
            open = storedPatients().first();
            AppBase::setCurrentPatient(open);
        }
        const QStringList copies = binaryRepositoryFiles();
        MadeInFolder made(krv::test::GuiTestSession::binaryDataRepository());
        {
            std::unique_ptr<BlockedPatientRepository> blocked;
            std::unique_ptr<MovedAway> away;
            if (movedAway) {
                away = std::make_unique<MovedAway>(krv::test::GuiTestSession::patientRepository());
                ASSERT_TRUE(away->isMoved());
            } else {
                blocked = std::make_unique<BlockedPatientRepository>();
                ASSERT_TRUE(blocked->isBlocked());
            }
            importFolder(exportRoot() + "/more");
        }
        ASSERT_TRUE(QFileInfo(krv::test::GuiTestSession::patientRepository()).isDir());

        const QStringList lines = nonEmptyLog();
        EXPECT_EQ(lines.mid(2),
                  QStringList({"red: Could not store patient Jane Doe. " + why,
                               "red: OCT with id _4711 was not added to patient Jane Doe, and no copy of its export "
                               "was kept.",
                               "red: Could not store patient John Roe: the patient repository cannot be used, as "
                               "said above.",
                               "red: OCT with id _100 was not added to patient John Roe, and no copy of its export "
                               "was kept.",
                               "black: Finished importing OCTs."}))
            << lines.join('\n').toStdString();
        EXPECT_EQ(made.names(), QStringList()) << "nothing is copied";
        EXPECT_EQ(binaryRepositoryFiles(), copies);
        if (movedAway) {
            EXPECT_EQ(AppBase::getCurrentPatient(), open);
            EXPECT_FALSE(open->getStudy("DefaultStudy")->hasChild("_4711"));
            EXPECT_TRUE(DataIOManager::unstoredChanges(open.get()).empty()) << "nothing was added to it";
            EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _1"}));
        }
        krv::test::resetCurrentItems();
    }
}

// Entries named like exports that are not regular files are left out, each
// with a line in the log, and the exports beside them are imported; a link,
// also one that leads to a regular file, is told as a link and never
// followed (its copy would not follow it either), and so is a link to an
// export's folder, which was skipped without a word. Opening a FIFO used to
// block the program for ever, and reading /dev/zero ran it out of memory.
TEST_F(BatchImportTest, OnlyRegularFilesAreReadAndEveryOtherEntryIsLogged)
{
    const QString root = exportRoot() + "/odd";
    writeExport("odd/valid", {"Jane", "Doe", {1961, 4, 23}, "4711"});
    // An export whose XML file is a link to the file under another name.
    const krv::test::ExportTruth linked = writeExport("odd/linked", {"John", "Roe", {1970, 1, 1}, "100"});
    ASSERT_TRUE(QFile::rename(linked.xmlPath, linked.folder + "/export.data"));
    ASSERT_TRUE(makeLink("export.data", linked.xmlPath));

    const QString pipe = exportRoot() + "/pipe";
    ASSERT_TRUE(makeFifo(pipe));
    ASSERT_TRUE(makeFifo(root + "/fifo.xml"));
    ASSERT_TRUE(makeLink(pipe, root + "/l.xml"));
    ASSERT_TRUE(makeLink("/dev/zero", root + "/zero.xml"));
    ASSERT_TRUE(makeLink(root + "/missing.xml", root + "/dangling.xml"));
    ASSERT_TRUE(makeLink("loop.xml", root + "/loop.xml"));
    ASSERT_TRUE(makeLink("..", root + "/up.xml"));
    // A link to the folder of an export that lies elsewhere.
    const krv::test::ExportTruth elsewhere = writeExport("elsewhere/lee", {"Lee", "Link", {1980, 5, 6}, "200"});
    ASSERT_TRUE(makeLink(elsewhere.folder, root + "/exported"));

    {
        const FifoReaderWatch watch({pipe, root + "/fifo.xml"});
        importFolder(root);
        EXPECT_FALSE(watch.sawReader()) << "a FIFO was opened";
    }

    const QString skipped = "red: Skipped " + root;
    expectLinesStartWith(nonEmptyLog(), {"black: Selected folder: " + root,
                                         skipped + "/dangling.xml. Reason: ",
                                         "red: Skipped folder " + root + "/exported and everything below it. "
                                                                          "Reason: It is a symbolic link, which is "
                                                                          "not followed.",
                                         skipped + "/fifo.xml. Reason: ",
                                         skipped + "/l.xml. Reason: ",
                                         skipped + "/loop.xml. Reason: ",
                                         skipped + "/up.xml. Reason: ",
                                         skipped + "/zero.xml. Reason: ",
                                         skipped + "/linked/export.xml. Reason: It is a symbolic link, which is "
                                                   "not followed.",
                                         "black: Found 1 XMLs to import",
                                         "green: OCT with id _4711 added to patient Jane Doe.",
                                         "black: Finished importing OCTs."});
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _4711"}));
}

// A folder whose path is longer than the system allows is reached from the
// folder above it, as every folder of the walk: it is listed like any other
// (it used to be skipped, and before that to pass for an empty folder), and
// the walk goes on in the same order with the folders after it.
TEST_F(BatchImportTest, AFolderWhosePathIsLongerThanTheSystemAllowsIsWalkedAndTheWalkGoesOn)
{
    const QString root = exportRoot() + "/deep";
    const krv::test::ExportTruth first = writeExport("deep/a");
    const krv::test::ExportTruth last = writeExport("deep/c", {"John", "Roe", {1970, 1, 1}, "100"});
    ASSERT_TRUE(QDir().mkpath(root + "/b"));
    const QByteArray name(200, 'n');
    const int depth = PATH_MAX / (name.size() + 1) + 2;
    const FolderChain chain(root + "/b", name, depth);
    ASSERT_TRUE(chain.isComplete());
    ASSERT_GE(QFile::encodeName(chain.pathAt(depth)).size(), PATH_MAX);

    QStringList skipped;
    EXPECT_EQ(walkedFiles(root, &skipped), QStringList({first.xmlPath, last.xmlPath}));
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join('\n').toStdString();

    importFolder(root);
    expectLinesStartWith(nonEmptyLog(), {"black: Selected folder: " + root,
                                         "black: Found 2 XMLs to import",
                                         "green: OCT with id _4711 added to patient Jane Doe.",
                                         "green: OCT with id _100 added to patient John Roe.",
                                         "black: Finished importing OCTs."});
}

// One import run lists the stored patients once, however many exports it
// reads, and finds what a listing per file found: stored patients, the
// current patient object, and the patients that its own earlier files made.
TEST_F(BatchImportTest, AnImportRunListsTheStoredPatientsOnce)
{
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}});
    const DataPointer<Patient> current = storedPatients().first();
    AppBase::setCurrentPatient(current);
    writeExport("run/a", {"Jane", "Doe", {1961, 4, 23}, "2"});
    writeExport("run/b", {"John", "Roe", {1970, 1, 1}, "3"});
    writeExport("run/c", {"John", "Roe", {1970, 1, 1}, "4"});
    writeExport("run/d", {"Jane", "Doe", {1961, 4, 23}, "2"});
    const QStringList files = walkedFiles(exportRoot() + "/run");
    ASSERT_EQ(files.size(), 4);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        BatchLogView log;
        int listings = 0;
        OCTBatchImport import(log, [&listings] {
            ++listings;
            return RepositoryPatients::load();
        });
        for (const QString& file : files)
            import.importFile(file, "DefaultStudy");
        EXPECT_EQ(listings, 1);
    }

    EXPECT_EQ(patientFiles().size(), 2);
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _1 _2",
                                                 "John Roe | 1970-01-01 | DefaultStudy: _3 _4"}));
    EXPECT_TRUE(current->getStudy("DefaultStudy")->hasChild("_2"));
}

// Another program on the same repository stores the patient after this
// import listed the patients: the scans go into the patient as stored now.
TEST_F(BatchImportTest, APatientThatAnotherProgramStoredAfterTheListingIsReadAgainBeforeItsScansAreAdded)
{
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}});
    const QString xml = writeExport("later/a", {"Jane", "Doe", {1961, 4, 23}, "2"}).xmlPath;
    BatchLogView log;
    OCTBatchImport import(log, [] {
        const RepositoryPatients listed = RepositoryPatients::load();
        const DataPointer<Patient> there = storedPatients().first();
        auto* study = new Study;
        study->setId("Study_9");
        there->addStudy(study, true);
        EXPECT_EQ(DataIOManager::storePatient(there), CaError::nullError);
        return listed;
    });
    import.importFile(xml, "DefaultStudy");

    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _1 _2",
                                                 "Jane Doe | 1961-04-23 | Study_9: "}));
    expectLinesStartWith(log.toPlainText().split('\n', Qt::SkipEmptyParts),
                         {"The patient \"Jane Doe\" was changed by another program", "Nothing had been changed",
                          "OCT with id _2 added to patient Jane Doe."});
}

// Whatever one file's import throws, running out of memory too, is that
// file's failure: logged, and the next file is imported.
TEST_F(BatchImportTest, AnyFailureOfOneFileIsLoggedAndTheNextFileIsImported)
{
    writeExport("fail/a", {"Jane", "Doe", {1961, 4, 23}, "1"});
    writeExport("fail/b", {"John", "Roe", {1970, 1, 1}, "2"});
    const QStringList files = walkedFiles(exportRoot() + "/fail");
    ASSERT_EQ(files.size(), 2);
    const struct
    {
        const char* failure;
        std::function<void()> fail;
        QString reason;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "Not enough memory."},
        {"a standard exception", [] { throw std::runtime_error("listing broke"); }, "listing broke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        BatchLogView log;
        bool failed = false;
        OCTBatchImport import(log, [&] {
            // The first file's lookup fails; the second one's lists again.
            if (!failed) {
                failed = true;
                c.fail();
            }
            return RepositoryPatients::load();
        });
        for (const QString& file : files)
            EXPECT_NO_THROW(import.importFile(file, "DefaultStudy"));
        // The second file's scan is added, or found from the case before.
        expectLinesStartWith(log.toPlainText().split('\n', Qt::SkipEmptyParts),
                             {"Could not get patient with name Jane Doe. Reason: " + c.reason,
                              "OCT with id _2 "});
    }
}

// An export XML nested deep enough to overflow the parser's stack is that
// file's failure, said by name and reason, and the walk goes on.
TEST_F(BatchImportTest, AnExportXmlNestedThousandsOfLevelsDeepIsLoggedAndTheNextIsImported)
{
    writeExport("deep/a", {"Jane", "Doe", {1961, 4, 23}, "1"});
    ASSERT_TRUE(QDir().mkpath(exportRoot() + "/deep/b"));
    const QString deep = exportRoot() + "/deep/b/export.xml";
    writeFile(deep, krv::test::deepXml(30000));
    writeExport("deep/c", {"John", "Roe", {1970, 1, 1}, "2"});

    importFolder(exportRoot() + "/deep");
    const QStringList failures = nonEmptyLog().filter("red: ");
    ASSERT_EQ(failures.size(), 1) << logText().toStdString();
    EXPECT_TRUE(failures.front().contains(deep)) << failures.front().toStdString();
    EXPECT_TRUE(failures.front().contains("nested more than 256 levels deep (line 257)"))
        << failures.front().toStdString();
    EXPECT_EQ(repositoryContents(), QStringList({"Jane Doe | 1961-04-23 | DefaultStudy: _1",
                                                 "John Roe | 1970-01-01 | DefaultStudy: _2"}));
}

} // namespace
} // namespace krv::oct::test
