#pragma once

#include "OCTBatchProcessModule.h"

#include "RepositorySteps.h"

#include "Patience.h"
#include "QtPrinters.h"

#include "StubSegWorker.h"
#include "SyntheticExport.h"
#include "TestShell.h"

#include "Data/DataPointer.h"
#include "Data/Patient.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

class QProgressDialog;
class QTableWidget;

namespace krv::test {
class ScriptedDialogs;
}

namespace krv::oct::test {

// One export of the tests: patient and series.
struct ExportSpec
{
    QString firstNames = QStringLiteral("Jane");
    QString lastName = QStringLiteral("Doe");
    QDate birthDate{1961, 4, 23};
    QString seriesId = QStringLiteral("4711");
    // 8 B-scans of 128 A-scans and 192 rows of a human retina, which the
    // real steps segment; else 3 small B-scans.
    bool humanRetina = false;
};

// The batch module in the application shell, built per test the way the
// program builds it, with its scan table, log and dialogs reachable; by
// default on a worker whose steps only record what they are asked.
class BatchModuleTest : public ::testing::Test
{
protected:
    explicit BatchModuleTest(bool stubbedWorker = true);
    ~BatchModuleTest() override;

    OCTBatchProcessModule& module() const { return *m_module; }
    StubSegWorker& stubs() const { return *m_stubs; }
    QTableWidget& table() const;

    // A small generated export in a new folder below the test's export
    // folder (relativeFolder, created with its parents).
    krv::test::ExportTruth writeExport(const QString& relativeFolder, const ExportSpec& spec = ExportSpec()) const;
    QString exportRoot() const { return m_exports.path(); }

    // Answers the folder dialog with folder and clicks "Import OCTs".
    void importFolder(const QString& folder);
    // Imports the export folders and fails the test unless every one of
    // them added its scan.
    void importExports(const QList<ExportSpec>& specs);

    // Rows as "name | birth date | study | series | checked".
    QStringList rows() const;
    // Fails the test when the table has no such row.
    void checkRow(int row, bool checked = true);
    // Clicks "Start Segmentation".
    void startRun();
    // The progress dialog of the last run.
    QProgressDialog* runDialog() const;
    // Serves the event queue until condition holds; false on timeout.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = krv::test::patienceMs);
    // Until the run dialog is gone.
    bool waitForRunEnd(int timeoutMs = krv::test::patienceMs);

    // The log, one line per paragraph, each line preceded by the colour it
    // starts in: "black: ", "red: ", "green: ".
    QStringList colouredLog() const;
    // The same without the empty paragraphs.
    QStringList nonEmptyLog() const;
    QString logText() const;

private:
    QTemporaryDir m_exports;
    krv::test::TestShell m_shell;
    StubSegWorker* m_stubs = nullptr;
    OCTBatchProcessModule* m_module = nullptr;
};

// The export that these wishes describe.
krv::test::ExportShape exportShapeOf(const ExportSpec& spec);
// The scan table's rows as "name | birth date | study | series | checked".
QStringList scanTableRows(const QTableWidget& table);
// The batch log, one line per paragraph, each line preceded by the colour
// it starts in: "black: ", "red: ", "green: ".
QStringList colouredLogOf(const QWidget& moduleWidget);

// Fresh copies of every patient in the repository, in listing order.
QList<DataPointer<Patient>> storedPatients();
// The scans of every stored patient, by id.
QList<OCTScanPtr> storedScans();
// The patient files of the repository.
QStringList patientFiles();
// The export folders made in the binary-data repository.
QStringList exportCopies();
// Every file below the binary-data repository, relative to it, sorted.
QStringList binaryRepositoryFiles();

// What the batch log promises of the open patient that the module kept as
// it is here: quitting (answered No) asks one question, which names the
// patient and, among what would be lost, the line lost; No keeps the copy
// current.
void expectQuitAsksAndNoKeeps(krv::test::ScriptedDialogs& dialogs, const DataPointer<Patient>& current,
                              const QString& lost);

// The batch import's step after a file's scans were added to their patient
// and copied, before the patient is stored.
inline const char* const scansAdded = "batch import: scans added";

// While it lives, observer is told of each step that the repository's
// changes reach (RepositorySteps), the batch import's among them.
class StepObserver
{
public:
    explicit StepObserver(RepositorySteps::Observer observer);
    ~StepObserver();

    StepObserver(const StepObserver&) = delete;
    StepObserver& operator=(const StepObserver&) = delete;

private:
    RepositorySteps::Observer m_previous;
};

// The entries made in a folder (created in it or moved into it) while it
// lives, told by the system as they are made: also those that went again.
class MadeInFolder
{
public:
    explicit MadeInFolder(const QString& folder);
    ~MadeInFolder();

    MadeInFolder(const MadeInFolder&) = delete;
    MadeInFolder& operator=(const MadeInFolder&) = delete;

    // The names made since the last call, in order; never waits.
    QStringList names();

private:
    int m_watch = -1;
};

// A folder moved away beside itself (its name + "-away") while it lives, as
// when its drive is taken away, and moved back at the end, also after a
// failed assertion.
class MovedAway
{
public:
    explicit MovedAway(const QString& folder);
    ~MovedAway();

    MovedAway(const MovedAway&) = delete;
    MovedAway& operator=(const MovedAway&) = delete;

    bool isMoved() const { return m_moved; }
    // Where it is while it is away.
    QString away() const { return m_folder + QStringLiteral("-away"); }
    void moveBack();

private:
    const QString m_folder;
    bool m_moved = false;
};

// The same module with the real segmentation worker.
class BatchModuleRealWorkerTest : public BatchModuleTest
{
protected:
    BatchModuleRealWorkerTest() : BatchModuleTest(false) {}
};

} // namespace krv::oct::test
