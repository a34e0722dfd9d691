/*
 * Drives the batch module through its real widgets inside a test shell and turns what it shows and
 * stores into plain strings that tests can compare. A test writes synthetic exports to a temporary
 * folder, imports them by scripting the folder dialog and clicking the button, ticks rows, starts
 * a run and serves the event queue until the run dialog is hidden. Table and log are read back
 * from the live widgets at each call, while the free functions read the repositories directly. The
 * small guard classes tie a folder watch, a moved folder or a step observer to a scope and undo it
 * in their destructors.
 */
#include "BatchModuleFixture.h"

#include "BatchLogView.h"

#include "GuiTestSession.h"
#include "ScriptedDialogs.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/UserDialogs.h"
#include "Data/Study.h"
#include "DataUtils/PatientStore.h"
#include "IO/DataIOManager.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace krv::oct::test {

namespace {

// Any colour without a word here comes out in hex form, so pure blue reads "#0000ff" and an
// unexpected log colour shows up in a failed comparison.
QString colourName(const QColor& colour)
{
    if (colour == QColor(Qt::red))
        return QStringLiteral("red");
    if (colour == QColor(Qt::darkGreen))
        return QStringLiteral("green");
    if (colour == QColor(Qt::black))
        return QStringLiteral("black");
    return colour.name();
}

QString labelText(const QTableWidget& table, int row, int column)
{
    const auto* label = qobject_cast<const QLabel*>(table.cellWidget(row, column));
    return label ? label->text() : QStringLiteral("<no label>");
}

} // namespace

BatchModuleTest::BatchModuleTest(bool stubbedWorker)
{
    SegInterface::WorkerFactory factory;
    if (stubbedWorker) {
        // The returned shared pointer carries the ownership; m_stubs only points at the worker. It
        // stays null until the module calls the factory, and another call would make it point at
        // the newer worker. With stubbedWorker false the factory stays empty.
        factory = [this](QSharedPointer<SegWatcher> watcher) {
            auto worker = QSharedPointer<StubSegWorker>::create(std::move(watcher));
            m_stubs = worker.data();
            return worker.staticCast<SegWorker>();
        };
    }
    m_module = new OCTBatchProcessModule(QStringLiteral("OCT Batch Processing"), factory);
    m_shell.application().setModuleSelector(new QtModuleTabSelector);
    // The ASSERT macros return from the function and cannot be used in a constructor, so a refused
    // module is recorded as a failure and construction goes on.
    EXPECT_TRUE(m_shell.application().addModule(m_module));
}

BatchModuleTest::~BatchModuleTest() = default;

// Without IN_NONBLOCK the read in names() would wait for the next event once the queue is empty;
// with it the read returns -1, which ends the loop there.
MadeInFolder::MadeInFolder(const QString& folder) : m_watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    EXPECT_GE(m_watch, 0);
    // The watch covers direct entries of the folder, not those of its subfolders. IN_MOVED_TO is
    // needed beside IN_CREATE because a file renamed into the folder raises no create event.
    EXPECT_GE(inotify_add_watch(m_watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO), 0)
        << folder.toStdString();
}

MadeInFolder::~MadeInFolder()
{
    if (m_watch >= 0)
        ::close(m_watch);
}

QStringList MadeInFolder::names()
{
    QStringList made;
    // The events are read in place through a cast pointer, hence the alignment. The buffer must
    // hold at least one event with the longest file name, or the read fails.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t size; m_watch >= 0 && (size = ::read(m_watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // The system gives a length of zero when an event carries no entry name.
            if (event->len > 0)
                made << QFile::decodeName(event->name);
            // Events vary in size, and len includes the padding after the name: a 16-byte header
            // with a len of 16 puts the next event 32 bytes on.
            at += sizeof(inotify_event) + event->len;
        }
    }
    return made;
}

MovedAway::MovedAway(const QString& folder) : m_folder(folder)
{
    // If the rename fails, m_moved stays false, and neither moveBack() nor the destructor touches
    // the folder.
    m_moved = QDir().rename(m_folder, away());
}

MovedAway::~MovedAway()
{
    moveBack();
}

void MovedAway::moveBack()
{
    // Success clears the flag, so the destructor does nothing after an explicit call; failure
    // keeps it set, so the destructor tries once more.
    if (m_moved)
        m_moved = !QDir().rename(away(), m_folder);
}

StepObserver::StepObserver(RepositorySteps::Observer observer)
    : m_previous(RepositorySteps::setObserver(std::move(observer)))
{
}

StepObserver::~StepObserver()
{
    // Puts back the observer that was set before, so nested observers must end in reverse order of
    // their creation, as scoped objects do.
    RepositorySteps::setObserver(std::move(m_previous));
}

QTableWidget& BatchModuleTest::table() const
{
    return *m_module->getMainWidget()->findChild<QTableWidget*>(QStringLiteral("scanTable"));
}

krv::test::ExportTruth BatchModuleTest::writeExport(const QString& relativeFolder, const ExportSpec& spec) const
{
    const QString folder = m_exports.filePath(relativeFolder);
    EXPECT_TRUE(QDir().mkpath(folder));
    return krv::test::writeSyntheticExport(folder, exportShapeOf(spec));
}

void BatchModuleTest::importFolder(const QString& folder)
{
    // The answer has to be in place before the click, because the click runs the import handler
    // before it returns.
    krv::test::ScriptedDialogs dialogs;
    dialogs.choose({folder});
    m_module->getMainWidget()->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
}

void BatchModuleTest::importExports(const QList<ExportSpec>& specs)
{
    // Each export gets its own subfolder, e0, e1 and so on, and a single import of their parent
    // takes them all in. Two specs must give two green lines in the log as a whole.
    for (int i = 0; i < specs.size(); ++i)
        writeExport(QStringLiteral("import/e%1").arg(i), specs.at(i));
    importFolder(m_exports.filePath(QStringLiteral("import")));
    const QRegularExpression added(QStringLiteral("^green: OCT with id .* added to patient "));
    ASSERT_EQ(colouredLog().filter(added).size(), specs.size())
        << logText().toStdString();
}

QStringList BatchModuleTest::rows() const
{
    return scanTableRows(table());
}

void BatchModuleTest::checkRow(int row, bool checked)
{
    // The table lists what the repository holds; a row that is not there
    // fails the test rather than the program.
    auto* box = qobject_cast<QCheckBox*>(table().cellWidget(row, 0));
    ASSERT_NE(box, nullptr) << "no row " << row << " in the scan table:\n"
                            << rows().join('\n').toStdString() << "\nlog:\n"
                            << logText().toStdString();
    box->setChecked(checked);
}

void BatchModuleTest::startRun()
{
    m_module->getMainWidget()->findChild<QPushButton*>(QStringLiteral("segmentButton"))->click();
}

QProgressDialog* BatchModuleTest::runDialog() const
{
    const QList<QProgressDialog*> dialogs = m_module->getMainWidget()->findChildren<QProgressDialog*>();
    return dialogs.isEmpty() ? nullptr : dialogs.last();
}

bool BatchModuleTest::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0. Serving events here lets queued signals and timers run while the test waits.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

bool BatchModuleTest::waitForRunEnd(int timeoutMs)
{
    // Also true at once when no dialog was ever made, so start the run first.
    return waitFor([this] { return !runDialog() || !runDialog()->isVisible(); }, timeoutMs);
}

QStringList BatchModuleTest::colouredLog() const
{
    return colouredLogOf(*m_module->getMainWidget());
}

QStringList BatchModuleTest::nonEmptyLog() const
{
    QStringList kept;
    for (const QString& line : colouredLog()) {
        // An empty paragraph consists of the colour prefix alone, as in "black: ".
        if (!line.endsWith(QStringLiteral(": ")))
            kept << line;
    }
    return kept;
}

QString BatchModuleTest::logText() const
{
    return m_module->getMainWidget()->findChild<BatchLogView*>()->toPlainText();
}

krv::test::ExportShape exportShapeOf(const ExportSpec& spec)
{
    krv::test::ExportShape shape;
    if (spec.humanRetina) {
        shape.bScans = 8;
        shape.aScans = 128;
        shape.rows = 192;
        shape.retina.kind = krv::test::RetinaKind::Human;
    } else {
        shape.bScans = 3;
        shape.aScans = 32;
        shape.rows = 48;
        shape.localizerSize = 48;
    }
    shape.firstNames = spec.firstNames;
    shape.lastName = spec.lastName;
    shape.birthDate = spec.birthDate;
    shape.seriesId = spec.seriesId;
    return shape;
}

QStringList scanTableRows(const QTableWidget& table)
{
    QStringList result;
    for (int row = 0; row < table.rowCount(); ++row) {
        const auto* box = qobject_cast<const QCheckBox*>(table.cellWidget(row, 0));
        QStringList cells;
        // Columns 1 to 4 hold labels; the check box of column 0 is put last. A missing widget
        // leaves a marker in the text instead of shifting the cells.
        for (int column = 1; column < 5; ++column)
            cells << labelText(table, row, column);
        cells << (box ? (box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"))
                      : QStringLiteral("<no box>"));
        result << cells.join(QStringLiteral(" | "));
    }
    return result;
}

QStringList colouredLogOf(const QWidget& moduleWidget)
{
    const QTextDocument* document = moduleWidget.findChild<BatchLogView*>()->document();
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlock::iterator first = block.begin();
        // Only the first fragment decides, so a later change of colour within the paragraph is not
        // seen. An empty paragraph has no fragment and counts as black, as does text without a
        // colour of its own, since a default brush is black.
        const QColor colour =
            first.atEnd() ? QColor(Qt::black) : first.fragment().charFormat().foreground().color();
        lines << colourName(colour) + QStringLiteral(": ") + block.text();
    }
    return lines;
}

QList<DataPointer<Patient>> storedPatients()
{
    std::vector<krv::URI> locations;
    EXPECT_EQ(DataIOManager::patientList(locations), CaError::nullError);
    QList<DataPointer<Patient>> patients;
    for (const krv::URI& location : locations) {
        DataPointer<Patient> patient;
        EXPECT_EQ(DataIOManager::loadPatient(location, patient), CaError::nullError);
        patients << patient;
    }
    return patients;
}

QList<OCTScanPtr> storedScans()
{
    QList<OCTScanPtr> scans;
    for (const DataPointer<Patient>& patient : storedPatients()) {
        for (Data* child : patient->getAllStudies()) {
            std::vector<Data*> items;
            DataPointer<Study>(child)->getAllData(items);
            for (Data* item : items)
                scans << OCTScanPtr(item);
        }
    }
    // Ordering by id makes the result independent of the order in which patients and studies are
    // listed.
    std::sort(scans.begin(), scans.end(),
              [](const OCTScanPtr& a, const OCTScanPtr& b) { return a->getId() < b->getId(); });
    return scans;
}

QStringList patientFiles()
{
    return QDir(krv::test::GuiTestSession::patientRepository()).entryList(QDir::Files, QDir::Name);
}

QStringList exportCopies()
{
    return QDir(krv::test::GuiTestSession::binaryDataRepository())
        .entryList({QStringLiteral("HRA_XML_*")}, QDir::Dirs, QDir::Name);
}

QStringList binaryRepositoryFiles()
{
    const QDir repository(krv::test::GuiTestSession::binaryDataRepository());
    QStringList files;
    // Hidden and System bring in dot files and special entries such as broken links, so leftovers
    // of that kind are listed too. The iterator promises no order, hence the sort below.
    QDirIterator all(repository.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (all.hasNext())
        files << repository.relativeFilePath(all.next());
    files.sort();
    return files;
}

void expectQuitAsksAndNoKeeps(krv::test::ScriptedDialogs& dialogs, const DataPointer<Patient>& current,
                              const QString& lost)
{
    // The answer must be set before the exit call, which asks the question while it runs.
    dialogs.answerWith(QMessageBox::No);
    AppBase::instance()->exitApplication();
    // Stops here unless exactly one question was asked, as front() needs an entry. This leaves
    // only the helper; the calling test goes on.
    ASSERT_EQ(dialogs.questions().size(), 1u);
    const krv::UserDialogs::Question& question = dialogs.questions().front();
    EXPECT_EQ(question.text, QStringLiteral("Exit without storing the patient %1?").arg(PatientStore::nameOf(*current)));
    EXPECT_TRUE(question.informativeText.contains(lost)) << question.informativeText.toStdString();
    EXPECT_EQ(AppBase::getCurrentPatient(), current);
}

} // namespace krv::oct::test
