/*
 * Fills a table with the OCT scans of the repository's patients and runs two batch jobs on them,
 * import and segmentation. A table row and the lists m_listedScans, m_listedStudies and
 * m_listedPatients share one index, so they are filled and cleared together. The import is one
 * loop that serves the event queue itself. The segmentation is a chain: batchSegmentOCTs copies
 * the ticked rows to the to-do lists, startSegmentingNextOCT hands one scan to the worker and
 * returns, and a result slot stores or logs the outcome and calls goOn for the next. m_work tells
 * the repository looks and the quit question which job is under way, and endRun clears the run's
 * state.
 */
#include "OCTBatchProcessModule.h"

#include "BatchLogView.h"
#include "OCTBatchImport.h"
#include "RepositoryPatients.h"
#include "SegmentationId.h"

#include "data/OCTCheck.h"

#include "AppBase/AppBase.h"
#include "Base/Exception.h"
#include "Base/UserDialogs.h"
#include "DataUtils/PatientStore.h"
#include "IO/FolderWalk.h"
#include "krvBase/QtStreamOperators.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <iostream>

namespace krv::oct {

namespace {

const QString defaultStudyName = QStringLiteral("DefaultStudy");
const QString scanUriId = QStringLiteral("OCTScanURI");
const QString seriesIdKey = QStringLiteral("seriesId");

// A failure text with the location prefix of the module's checks.
QString located(const char* operation, const QString& text)
{
    return QString::fromStdString(detail::checkMessage(__FILE__, operation, text));
}

// A label that shows its text as it is: the texts come from exports.
QLabel* plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// As the patient table shows it: the value of the patient file's head.
QString birthDateText(const Patient& patient)
{
    return patient.metaInformation().value(QStringLiteral("birthDate"));
}

// Within seconds of a change, and little work between: a look costs a
// listing and a look at each patient file.
constexpr int lookInterval = 2000;

} // namespace

// The destructor does not run for an object whose constructor throws, and the main widget has no
// parent that would delete it. So the widget is deleted here before the exception goes on. The
// QPointer is null when buildWidgets failed before creating it, and deleting null does nothing.
OCTBatchProcessModule::OCTBatchProcessModule(QString name, const SegInterface::WorkerFactory& createWorker)
    : QtAppModule(name, false),
      m_segInterface(createWorker ? QSharedPointer<SegInterface>::create(createWorker)
                                  : QSharedPointer<SegInterface>::create())
{
    try {
        buildWidgets();
        connectSignals();
    } catch (...) {
        delete m_mainWidget.data();
        throw;
    }
}

OCTBatchProcessModule::~OCTBatchProcessModule()
{
    // The main window may have deleted the widget already.
    delete m_mainWidget.data();
    m_segInterface.reset();
}

void OCTBatchProcessModule::buildWidgets()
{
    m_mainWidget = new QWidget;
    auto* layout = new QHBoxLayout(m_mainWidget);

    m_table = new QTableWidget(0, 5);
    m_table->setObjectName(QStringLiteral("scanTable"));
    // A row number is the index into the m_listed lists. Sorting would move the rows but not the
    // list entries, and a ticked row would then segment another scan.
    m_table->setSortingEnabled(false);
    // One stop of Tab, which goes on to the controls: the arrows show the
    // chosen row whole, and Space ticks its box (see eventFilter), whose
    // own focus would pull the keyboard into the rows.
    m_table->setTabKeyNavigation(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->installEventFilter(this);
    m_table->setHorizontalHeaderLabels({QString(), QStringLiteral("Patient Name"), QStringLiteral("Patient Birth Date"),
                                        QStringLiteral("Study"), QStringLiteral("Series Identifier")});
    // The number of columns stands in several places that must agree: the table's constructor, the
    // header labels, these widths, the loop below and the cell numbers in addScanRow. Column 0
    // holds the check box that tickedScans, restoreRows, eventFilter and batchSegmentOCTs look up
    // by that number.
    const int widths[] = {20, 150, 150, 100, 100};
    for (int column = 0; column < 5; ++column)
        m_table->setColumnWidth(column, widths[column]);
    layout->addWidget(m_table);

    layout->addWidget(buildControls());

    m_log = new BatchLogView;
    m_log->setObjectName(QStringLiteral("logView"));
    layout->addWidget(m_log);

    // Created stopped: activate starts it and deactivate stops it, so the repository is not looked
    // at before the tab is first opened.
    m_lookTimer = new QTimer(this);
    m_lookTimer->setObjectName(QStringLiteral("repositoryLookTimer"));
    m_lookTimer->setInterval(lookInterval);
    KRV_ASSERT(connect(m_lookTimer, SIGNAL(timeout()), this, SLOT(lookAtRepository())));
}

QWidget* OCTBatchProcessModule::buildControls()
{
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);

    auto* importBox = new QGroupBox(QStringLiteral("Import"));
    auto* importGrid = new QGridLayout(importBox);
    importGrid->addWidget(new QLabel(QStringLiteral("Study Name:")), 0, 0);
    m_studyName = new QLineEdit(defaultStudyName);
    m_studyName->setObjectName(QStringLiteral("studyName"));
    m_studyName->setFixedWidth(100);
    m_studyName->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    importGrid->addWidget(m_studyName, 0, 1);
    auto* importButton = new QPushButton(QStringLiteral("Import OCTs"));
    importButton->setObjectName(QStringLiteral("importButton"));
    importGrid->addWidget(importButton, 1, 0, 1, 2);
    column->addWidget(importBox);

    auto* segmentBox = new QGroupBox(QStringLiteral("Segment"));
    auto* segmentColumn = new QVBoxLayout(segmentBox);
    auto* typeBox = new QGroupBox(QStringLiteral("Segmentation Type"));
    auto* typeColumn = new QVBoxLayout(typeBox);
    m_healthy = new QRadioButton(QStringLiteral("Healthy"));
    m_healthy->setChecked(true);
    m_drusen = new QRadioButton(QStringLiteral("Drusen"));
    m_mouse = new QRadioButton(QStringLiteral("Mouse"));
    // The layout makes the three buttons children of typeBox, and radio buttons with the same
    // parent exclude one another. Moving one to another box would let two be checked at once, and
    // checkedProtocol would then go by its own order of tests.
    for (QRadioButton* button : {m_healthy, m_drusen, m_mouse})
        typeColumn->addWidget(button);
    segmentColumn->addWidget(typeBox);
    m_etdrsMask = new QCheckBox(QStringLiteral("Use ETDRS Mask"));
    m_etdrsMask->setChecked(true);
    segmentColumn->addWidget(m_etdrsMask);
    m_centerMask = new QCheckBox(QStringLiteral("Use Center Mask (ONH)"));
    segmentColumn->addWidget(m_centerMask);
    auto* segmentButton = new QPushButton(QStringLiteral("Start Segmentation"));
    segmentButton->setObjectName(QStringLiteral("segmentButton"));
    segmentColumn->addWidget(segmentButton);
    column->addWidget(segmentBox);
    column->addStretch(1);

    KRV_ASSERT(connect(importButton, SIGNAL(clicked()), this, SLOT(batchImportOCTs())));
    KRV_ASSERT(connect(segmentButton, SIGNAL(clicked()), this, SLOT(batchSegmentOCTs())));
    return panel;
}

// These string-based connections are resolved at run time, so a renamed slot or a changed
// parameter type still compiles and shows up here when the module is built. The connect calls
// stand inside KRV_ASSERT, which therefore has to evaluate its argument for the module to work at
// all.
void OCTBatchProcessModule::connectSignals()
{
    KRV_ASSERT(connect(m_segInterface.data(), SIGNAL(statusChanged(QString)), this, SLOT(statusUpdate(QString))));
    KRV_ASSERT(connect(m_segInterface.data(), SIGNAL(segmentationSuccess()), this, SLOT(segmentationSuccess())));
    KRV_ASSERT(connect(m_segInterface.data(), SIGNAL(segmentationFailure(QString)), this,
                       SLOT(segmentationFailure(QString))));
    KRV_ASSERT(connect(m_segInterface.data(), SIGNAL(segmentationAborted()), this, SLOT(segmentationAborted())));
}

QWidget* OCTBatchProcessModule::getMainWidget()
{
    // Null once the main window has deleted the widget.
    return m_mainWidget.data();
}

void OCTBatchProcessModule::deactivate()
{
    // Stops the looks and nothing else: a segmentation run that is under way goes on while another
    // tab is shown, since its slots do not depend on the timer.
    m_lookTimer->stop();
}

// ---- the scan table ------------------------------------------------------

void OCTBatchProcessModule::activate()
{
    // The rows come back unticked, because the ticks are carried over by lookAtRepository and not
    // by rebuildTable. The first look follows one interval later, so the table is built here at
    // once.
    rebuildTable();
    m_lookTimer->start();
}

void OCTBatchProcessModule::lookAtRepository()
{
    // The main window may have deleted the table already.
    if (m_work != Work::None || !m_mainWidget)
        return;
    const PatientFilesLook now = PatientFilesLook::take();
    if (!now.isListed() || now == m_shownFiles)
        return;
    // The user's choices are read before the rebuild, which destroys the check boxes that hold
    // them. They are kept as GUIDs, since row numbers shift when a patient comes or goes: a scan
    // ticked in row 4 may be in row 6 afterwards.
    const QStringList ticked = tickedScans();
    const QString chosen = chosenScan();
    const int scrolled = m_table->verticalScrollBar()->value();
    rebuildTable();
    restoreRows(ticked, chosen);
    // Set last, because making a row the current one can scroll the table to it. The scroll bar
    // clamps the value by itself when the new table is shorter.
    m_table->verticalScrollBar()->setValue(scrolled);
}

void OCTBatchProcessModule::rebuildTable()
{
    // The rows and the three lists are emptied together, so that the first row added again is row
    // 0 and index 0 of each list. The to-do lists hold pointers of their own, so a rebuild takes
    // no scan away from a run.
    m_table->clearContents();
    m_table->setRowCount(0);
    m_listedScans.clear();
    m_listedStudies.clear();
    m_listedPatients.clear();

    // Before the reading: a change after it is found by the next look.
    m_shownFiles = PatientFilesLook::take();
    // A repository that cannot be listed has been told by the framework.
    const RepositoryPatients listed = RepositoryPatients::load();
    tellUnreadPatientFiles(listed.unread);
    for (const DataPointer<Patient>& patient : listed.patients) {
        if (!patient) {
            std::cout << "patient is null" << std::endl;
            continue;
        }
        std::cout << "patient: " << patient->getName() << std::endl;
        listScansOf(patient);
    }
}

void OCTBatchProcessModule::tellUnreadPatientFiles(const std::vector<AppBase::UnreadPatientFile>& unread)
{
    // Built anew from this listing and compared with the one before. For example, a file failing
    // with reason A is logged, and at the next rebuild with A it is silent. With reason B it is
    // logged again. Once readable it drops out of the map, so a later failure with A is logged as
    // new.
    QHash<QString, QString> now;
    for (const AppBase::UnreadPatientFile& file : unread) {
        now.insert(file.path, file.reason);
        const auto told = m_toldUnread.constFind(file.path);
        if (told != m_toldUnread.constEnd() && told.value() == file.reason)
            continue;
        m_log->error(QStringLiteral("The patient file %1 cannot be read, so its patient and scans are not in the "
                                    "table. Reason: %2\n")
                         .arg(file.path, file.reason));
    }
    // A file that can be read again, or is gone, is named again when it
    // cannot be read once more.
    m_toldUnread = now;
}

void OCTBatchProcessModule::listScansOf(const DataPointer<Patient>& patient)
{
    for (Data* child : patient->getAllStudies()) {
        const DataPointer<Study> study(child);
        if (!study) {
            std::cout << "study is null" << std::endl;
            continue;
        }
        std::cout << "study: " << study->getId() << std::endl;
        std::vector<Data*> items;
        study->getAllData(items);
        for (Data* item : items) {
            if (!item) {
                std::cout << "data is null" << std::endl;
                continue;
            }
            std::cout << "data: " << item->getId() << std::endl;
            // The class is tested before the item is wrapped as a scan, because a study's data can
            // hold other kinds of items, such as the segmentations this module adds.
            if (!item->isA(OCTScan::classId())) {
                std::cout << "data is not " << OCTScan::classId() << " class, but " << item->getClassId() << std::endl;
                continue;
            }
            const OCTScanPtr scan(item);
            const krv::URI uri = scan->getUri(scanUriId);
            std::cout << "full uri: " << uri.toString() << std::endl;
            const QUrlQuery query(uri);
            // A scan whose URI has no seriesId gets no row, so it cannot be ticked or segmented
            // from here. An item that is there but empty still gives a row, with an empty last
            // column.
            if (!query.hasQueryItem(seriesIdKey)) {
                std::cout << "query not found" << std::endl;
                continue;
            }
            // Decodes percent escapes, so that the column shows the identifier itself:
            // "seriesId=12%2F3" in the URI is shown as "12/3".
            const QString seriesId = query.queryItemValue(seriesIdKey, QUrl::FullyDecoded);
            std::cout << "series Id found: " << seriesId << std::endl;
            addScanRow(scan, study, patient, seriesId);
        }
    }
}

QStringList OCTBatchProcessModule::tickedScans() const
{
    QStringList ticked;
    // Bounded by both the table and the list, so that a row without a list entry is passed over
    // instead of being read beyond the list's end.
    for (int row = 0; row < m_table->rowCount() && row < m_listedScans.size(); ++row) {
        const auto* tick = qobject_cast<QCheckBox*>(m_table->cellWidget(row, 0));
        if (tick && tick->isChecked())
            ticked << m_listedScans.at(row)->getGUID();
    }
    return ticked;
}

QString OCTBatchProcessModule::chosenScan() const
{
    // currentRow is -1 when no row is chosen. The empty string returned then is what restoreRows
    // takes as "choose nothing".
    const int row = m_table->currentRow();
    return row >= 0 && row < m_listedScans.size() ? m_listedScans.at(row)->getGUID() : QString();
}

// Walks the new rows and looks each scan up by GUID. A scan that has gone matches no row, so its
// tick or choice is dropped silently, and rows new to the table stay unticked.
void OCTBatchProcessModule::restoreRows(const QStringList& ticked, const QString& chosen)
{
    for (int row = 0; row < m_table->rowCount() && row < m_listedScans.size(); ++row) {
        const QString scan = m_listedScans.at(row)->getGUID();
        auto* tick = qobject_cast<QCheckBox*>(m_table->cellWidget(row, 0));
        if (tick && ticked.contains(scan))
            tick->setChecked(true);
        if (!chosen.isEmpty() && scan == chosen) {
            // Sets the current index and not just the selection, because eventFilter and
            // chosenScan go by the current row. Space then ticks the row that is shown as chosen.
            m_table->selectionModel()->setCurrentIndex(m_table->model()->index(row, 0),
                                                       QItemSelectionModel::ClearAndSelect
                                                           | QItemSelectionModel::Rows);
        }
    }
}

void OCTBatchProcessModule::addScanRow(const OCTScanPtr& scan, const DataPointer<Study>& study,
                                       const DataPointer<Patient>& patient, const QString& seriesId)
{
    // The row count before the insertion is the new row's number and also the size of each
    // m_listed list, as long as every insertion is followed by the three appends below. With 7
    // rows shown, the new one is row 7 and its scan m_listedScans.at(7).
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto* tick = new QCheckBox;
    tick->setFocusPolicy(Qt::NoFocus);
    m_table->setCellWidget(row, 0, tick);
    m_table->setCellWidget(row, 1, plainLabel(patient->getName()));
    m_table->setCellWidget(row, 2, plainLabel(birthDateText(*patient)));
    m_table->setCellWidget(row, 3, plainLabel(study->getId()));
    m_table->setCellWidget(row, 4, plainLabel(seriesId));
    m_listedScans.append(scan);
    m_listedStudies.append(study);
    m_listedPatients.append(patient);
}

// Handles a plain Space key press on the table and leaves everything else to it. Returning false
// passes the key on, so Space with a modifier or with no row chosen keeps the table's own
// behaviour.
bool OCTBatchProcessModule::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_table || event->type() != QEvent::KeyPress)
        return QtAppModule::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
        return false;
    const int row = m_table->currentRow();
    auto* tick = row < 0 ? nullptr : qobject_cast<QCheckBox*>(m_table->cellWidget(row, 0));
    if (!tick)
        return false;
    // Toggles the box as a mouse click would. Returning true afterwards keeps the table from also
    // using the key for its selection.
    tick->click();
    return true;
}

// ---- the import ----------------------------------------------------------

void OCTBatchProcessModule::batchImportOCTs()
{
    const QString folder = UserDialogs::getExistingDirectory(
        nullptr, QStringLiteral("Please select a directory containing the OCTs to import"), QString());
    // Going on would import whatever lies below the working folder.
    if (folder.isEmpty())
        return;
    // The import serves the event queue, so the look timer can fire in the middle of it. While
    // m_work says Import, lookAtRepository returns at once. The rollback restores the former value
    // on each way out, the early returns and an exception included.
    const QScopedValueRollback<Work> working(m_work, Work::Import);
    m_log->clear();
    m_log->progress(QStringLiteral("Selected folder: ") + folder);

    QProgressDialog progress(m_mainWidget);
    progress.setWindowModality(Qt::WindowModal);
    progress.setLabelText(QStringLiteral("Collecting OCT Export XMLs..."));
    progress.show();

    if (m_studyName->text().isEmpty()) {
        m_log->progress(QStringLiteral("No study name set, so using default study name."));
        m_studyName->setText(defaultStudyName);
    }
    // Taken once before the files are walked, so that the whole import goes into one study.
    const QString studyId = OCTBatchImport::validId(m_studyName->text());

    // Opened once, as chosen: the walk and the import reach everything
    // below it from this descriptor, and a link put in its place since the
    // dialog is refused, not followed.
    krv::FolderWalk::Refusal refusal;
    const krv::OpenFolder chosen = krv::FolderWalk::openChosen(folder, &refusal);
    if (!chosen.isOpen()) {
        m_log->error(QStringLiteral("The folder %1 cannot be read: %2. Nothing was imported.")
                         .arg(folder, refusal.reason));
        return;
    }
    bool cancelled = false;
    // The callback is what keeps the window alive during the walk: it serves the event queue and
    // then reports whether Cancel was pressed. Folders or files passed over are named in the log
    // through the last argument.
    const QList<OCTBatchImport::ExportFile> files = OCTBatchImport::collectExportFiles(
        chosen,
        [&progress] {
            QCoreApplication::processEvents();
            return progress.wasCanceled();
        },
        cancelled, [this](const QString& skipped) { m_log->error(skipped); });
    const QString aborted = QStringLiteral("\nUser aborted importing.");
    // No file has been imported yet, so the table is left as it is. A cancel in the loop below
    // does rebuild it: when it is seen at i = 3, files 0 to 2 have already been handled and may
    // have added scans.
    if (cancelled) {
        m_log->progress(aborted);
        return;
    }

    progress.setLabelText(QStringLiteral("Importing OCT from export XMLs..."));
    m_log->progress(QStringLiteral("Found %1 XMLs to import\n").arg(files.size()));
    // The range ends at the number of files, while the loop sets at most one less: 0, 1 and 2 for
    // three files. A progress dialog resets itself on reaching its maximum, so it stays open
    // during the last file and is closed by accept.
    progress.setRange(0, files.size());
    OCTBatchImport import(*m_log);
    for (int i = 0; i < files.size(); ++i) {
        // The dialog serves the event queue only once it has been painted.
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) {
            m_log->progress(aborted);
            rebuildTable();
            return;
        }
        progress.setValue(i);
        std::cout << files.at(i).path << std::endl;
        import.importFile(chosen, files.at(i), studyId);
    }
    m_log->progress(QStringLiteral("Finished importing OCTs."));
    progress.accept();
    rebuildTable();
}

// ---- the segmentation run ------------------------------------------------

void OCTBatchProcessModule::batchSegmentOCTs()
{
    // The to-do lists are appended to, not cleared here, so they have to be empty on entry. endRun
    // and the error exit in the loop below see to that.
    const int rows = m_table->rowCount();
    m_log->clear();

    // The dialog of an earlier run is hidden and done with.
    if (m_progressDialog)
        m_progressDialog->deleteLater();
    m_progressDialog = new QProgressDialog(m_mainWidget);
    KRV_ASSERT(connect(m_progressDialog.data(), SIGNAL(canceled()), m_segInterface.data(), SLOT(abortSegmentation())));
    m_progressDialog->setWindowModality(Qt::WindowModal);
    m_progressDialog->setLabelText(QStringLiteral("Collecting list of OCTs to segement..."));
    m_progressDialog->show();

    for (int row = 0; row < rows; ++row) {
        // A row without its box or its list entry means that the table and the lists are out of
        // step. The whole run is then given up, for the scans collected so far could be the wrong
        // ones.
        const auto* box = qobject_cast<QCheckBox*>(m_table->cellWidget(row, 0));
        if (!box || row >= m_listedScans.size()) {
            // Hidden, not closed: closing the dialog would cancel it.
            m_progressDialog->reject();
            std::cout << "ERROR, did not get check box widget in oct table!" << std::endl;
            m_todoScans.clear();
            m_todoStudies.clear();
            m_todoPatients.clear();
            return;
        }
        if (!box->isChecked())
            continue;
        std::cout << "going to segment " << m_listedScans.at(row)->getId() << std::endl;
        // The three lists are filled side by side: entry i of each belongs to the same scan.
        // Whatever later takes out or replaces an entry does it in all three.
        m_todoScans.append(m_listedScans.at(row));
        m_todoStudies.append(m_listedStudies.at(row));
        m_todoPatients.append(m_listedPatients.at(row));
    }

    m_progressDialog->setLabelText(QStringLiteral("Batch segementing OCTs..."));
    m_progressDialog->setMinimum(0);
    // Stays fixed for the run while the to-do lists shrink, so the difference between the two
    // tells how far the run has come.
    m_progressDialog->setMaximum(m_todoScans.size());
    // Set before the first start, because that call can already end the run, for instance when no
    // row is ticked, and endRun sets the value back to None. The other way round, the module would
    // stay marked as running: no more looks, and a question at each quit.
    m_work = Work::Run;
    startSegmentingNextOCT();
}

// Starts one scan and returns while the worker computes. The rest follows in segmentationSuccess,
// segmentationFailure or segmentationAborted, which come back here through goOn. With the to-do
// lists empty it closes the dialog and ends the run, which is also the way of a run without a
// ticked row.
void OCTBatchProcessModule::startSegmentingNextOCT()
{
    if (m_todoScans.isEmpty()) {
        closeProgressDialog();
        m_log->success(QStringLiteral("\nFinished batch-segmenting OCT scans"));
        endRun();
        return;
    }
    if (m_progressDialog) {
        // The value counts the scans that have ended. A modal progress
        // dialog serves the event queue here: a cancel that arrives now
        // must keep the next scan from starting.
        m_progressDialog->setValue(m_progressDialog->maximum() - m_todoScans.size());
        if (m_progressDialog->wasCanceled()) {
            std::cout << "batch seg cancelled, done" << std::endl;
            endRun();
            return;
        }
    }

    OCTScanPtr scan;
    DataPointer<Study> study;
    // False means that the run has already moved on: the failing path called goOn, which may have
    // started the next scan before returning here. With two scans of which the first is null, the
    // second is at work by now, so nothing of the run may be touched any more.
    if (!takeNextScan(scan, study))
        return;
    // A scan the OCT tabs decoded before stays as they left it.
    m_runScan = scan;
    // Asked before ensureLoaded, which would change the answer. m_runScan is set before loading
    // too, so that letGoOfRunScan also covers a scan whose loading failed.
    m_runDecodedScan = !scan->isLoaded();
    try {
        scan->ensureLoaded();
    } catch (const krv::Exception& error) {
        segmentationFailure(located("krv::oct::OCTBatchProcessModule::startSegmentingNextOCT",
                                    QStringLiteral("Could not load OCT for patient %1. Reason: %2")
                                        .arg(m_runPatient->getName(), QString::fromUtf8(error.what()))));
        return;
    }
    m_runStudy = study;
    m_runSegmentation = newSegmentation(scan, *study);
    if (m_runSegmentation)
        runProtocol(m_runSegmentation);
}

void OCTBatchProcessModule::closeProgressDialog()
{
    if (!m_progressDialog)
        return;
    // Full when the last scan has ended. The reset also stops the dialog's
    // own timer, which setValue started at the first scan: left running, it
    // showed the closed dialog again after its minimum duration, half full,
    // blocking the window until it was cancelled.
    m_progressDialog->setValue(m_progressDialog->maximum());
    m_progressDialog->reset();
    m_progressDialog->accept();
}

bool OCTBatchProcessModule::takeNextScan(OCTScanPtr& scan, DataPointer<Study>& study)
{
    // One entry is taken from each list, so that they stay in step even when the scan turns out to
    // be unusable.
    scan = m_todoScans.takeFirst();
    study = m_todoStudies.takeFirst();
    m_runPatient = m_todoPatients.takeFirst();
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    if (current && m_runPatient && current->getGUID() == m_runPatient->getGUID())
        m_runPatient = current;

    const char* missing = !scan ? "OCT is null" : !study ? "Study is null" : !m_runPatient ? "Patient is null" : nullptr;
    if (!missing)
        return takeFreshCopy(scan, study);
    segmentationFailure(located("krv::oct::OCTBatchProcessModule::startSegmentingNextOCT", QString::fromUtf8(missing)));
    return false;
}

// Acts on the three outcomes of the refresh. A stale copy that was kept makes the run skip the
// patient's scans. When no copy was dropped, scan and study stay as passed in. When a stale copy
// was dropped, both are replaced by their counterparts in the fresh copy, and the caller must go
// on with those.
bool OCTBatchProcessModule::takeFreshCopy(OCTScanPtr& scan, DataPointer<Study>& study)
{
    // The run asks nothing (it shows no boxes): the current patient's copy
    // that holds changes made here is kept as it is, and its scans wait.
    const PatientStore::Result refreshed = PatientStore::refresh(m_runPatient);
    if (refreshed.staleCopyKept) {
        m_log->error(refreshed.message + QLatin1Char('\n'));
        skipScansOfKeptPatient(scan);
        m_runPatient.reset();
        goOn();
        return false;
    }
    if (!refreshed.staleCopyDropped)
        return true;
    m_log->error(refreshed.message + QLatin1Char('\n'));
    // Held here because m_runPatient is overwritten two lines down, while the loop still has to
    // find the old patient's entries and the messages still need its name. The old scan is kept
    // likewise, to be named when it has no counterpart.
    const DataPointer<Patient> stale = m_runPatient;
    const OCTScanPtr staleScan = scan;
    m_runPatient = refreshed.fresh;
    scan = OCTScanPtr(PatientStore::sameItemIn(m_runPatient, scan.get()));
    study = DataPointer<Study>(PatientStore::sameItemIn(m_runPatient, study.get()));
    const QString why = refreshed.notReadAgain ? QStringLiteral("its patient could not be read again")
                                               : QStringLiteral("another program removed it");
    const auto skip = [this, &stale, &why](const OCTScanPtr& skipped) {
        m_log->error(QStringLiteral("The OCT %1 of patient %2 is skipped: %3.\n")
                         .arg(skipped ? skipped->getId() : QString(), stale->getName(), why));
    };
    const bool gone = !scan || !study;
    if (gone)
        skip(staleScan);
    // The scans still to do of that patient are the fresh copy's too.
    for (int i = 0; i < m_todoPatients.size();) {
        if (m_todoPatients.at(i) != stale) {
            ++i;
            continue;
        }
        const OCTScanPtr todoScan(PatientStore::sameItemIn(m_runPatient, m_todoScans.at(i).get()));
        const DataPointer<Study> todoStudy(PatientStore::sameItemIn(m_runPatient, m_todoStudies.at(i).get()));
        if (todoScan && todoStudy) {
            m_todoPatients[i] = m_runPatient;
            m_todoScans[i] = todoScan;
            m_todoStudies[i] = todoStudy;
            ++i;
            continue;
        }
        skip(m_todoScans.at(i));
        m_todoPatients.removeAt(i);
        m_todoScans.removeAt(i);
        m_todoStudies.removeAt(i);
    }
    if (!gone)
        return true;
    m_runPatient.reset();
    goOn();
    return false;
}

OCTScanSegPtr OCTBatchProcessModule::newSegmentation(const OCTScanPtr& scan, const Study& study)
{
    const OCTScanSegPtr segmentation(new OCTScanSegmentation(scan));
    // Nothing else adds to the study before the run ends: the run's dialog
    // keeps the window, and the run adds one segmentation at a time.
    const QString id = newSegmentationId(study);
    if (id.isEmpty()) {
        segmentationFailure(located("krv::oct::OCTBatchProcessModule::startSegmentingNextOCT",
                                    QStringLiteral("No free segmentation name in study %1.").arg(study.getId())));
        return OCTScanSegPtr();
    }
    segmentation->setId(id);
    return segmentation;
}

// Healthy is the fallback as well as the button checked at the start, so a protocol results
// whatever the buttons say.
OCTBatchProcessModule::Protocol OCTBatchProcessModule::checkedProtocol() const
{
    if (m_drusen->isChecked())
        return Protocol::Drusen;
    if (m_mouse->isChecked())
        return Protocol::Mouse;
    return Protocol::Healthy;
}

void OCTBatchProcessModule::runProtocol(const OCTScanSegPtr& segmentation)
{
    // The masks and the protocol are read from the controls for each scan, not stored at the start
    // of the run. The call starts the work, and the outcome arrives later through the interface's
    // signals.
    const bool maskETDRSSectors = m_etdrsMask->isChecked();
    const bool maskCenter = m_centerMask->isChecked();
    switch (checkedProtocol()) {
    case Protocol::Healthy:
        m_segInterface->runHealthyHumanProtocol(segmentation, maskETDRSSectors, maskCenter);
        break;
    case Protocol::Drusen:
        m_segInterface->runDrusenProtocol(segmentation, maskETDRSSectors, maskCenter);
        break;
    case Protocol::Mouse:
        m_segInterface->runMouseProtocol(segmentation, maskETDRSSectors, maskCenter);
        break;
    }
}

void OCTBatchProcessModule::segmentationSuccess()
{
    std::cout << located("krv::oct::OCTBatchProcessModule::segmentationSuccess", QString()) << std::endl;
    if (m_runPatient && m_runStudy && m_runSegmentation) {
        // The segmentation joins the study before the patient is stored, so that the stored file
        // contains it. goOn has to come after both, because it drops the study and the
        // segmentation and may replace m_runPatient with the next scan's patient.
        m_runStudy->addProcessData(m_runSegmentation.get(), m_runSegmentation->getId(), true);
        m_log->success(QStringLiteral("Segmentation success for patient %1\n").arg(m_runPatient->getName()));
        storeRunPatient();
    }
    goOn();
}

void OCTBatchProcessModule::segmentationAborted()
{
    std::cout << located("krv::oct::OCTBatchProcessModule::segmentationAborted", QString()) << std::endl;
    if (m_runPatient) {
        m_log->progress(QStringLiteral("Segmentation aborted for patient %1: nothing of it is kept.\n")
                            .arg(m_runPatient->getName()));
    }
    // Whether the run ends is decided in goOn from the dialog's state, not here: an abort with the
    // dialog cancelled ends the run, and otherwise the next scan is started.
    goOn();
}

QtAppModule::QuitAnswer OCTBatchProcessModule::askBeforeQuit()
{
    switch (m_work) {
    case Work::None:
        return QuitAnswer::NothingToAsk;
    case Work::Import:
        QMessageBox::information(m_mainWidget, QStringLiteral("Batch Import Under Way"),
                                 QStringLiteral("The batch import goes on until it has ended or is cancelled "
                                                "(Cancel in its progress window); quit then."));
        // The import loop is still at work below this call on the stack, as it served the event
        // that led here, so quitting has to wait until it has returned.
        return QuitAnswer::Refused;
    case Work::Run:
        break;
    }
    const int total = m_progressDialog ? m_progressDialog->maximum() : 0;
    // The scan at work is already off the to-do lists and is counted here: with 5 scans in all and
    // 3 still to do, the question says scan 2 of 5. The progress value at that time is 1, as it
    // counts the scans that have ended.
    const int current = total - static_cast<int>(m_todoScans.size());
    const krv::UserDialogs::Question question{
        m_mainWidget,
        QMessageBox::Question,
        QStringLiteral("Quit During the Batch Segmentation?"),
        QStringLiteral("The batch segmentation is running: scan %1 of %2.").arg(current).arg(total),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No,
        QStringLiteral("Quitting aborts it: the scans segmented so far are stored, and nothing of the scan at work "
                       "is kept. Abort the batch segmentation and quit?")};
    // The answer acts on the run as the question found it: the scan at work
    // that ends while the question is open is stored, and the next one
    // begun, only after a No.
    SegInterface::EndHold hold(*m_segInterface);
    if (krv::UserDialogs::ask(question) != QMessageBox::Yes)
        return QuitAnswer::Refused;
    // As its Cancel does: the run ends, with the worker idle, now or where
    // the run looks at the dialog before its next scan.
    if (m_progressDialog)
        m_progressDialog->cancel();
    m_segInterface->abortSegmentation();
    return QuitAnswer::Agreed;
}

// Needs m_runPatient to be set, for its GUID and name. scan is the one just taken off the lists,
// or null when the patient's scan has already been segmented and just the ones to come are
// skipped.
void OCTBatchProcessModule::skipScansOfKeptPatient(const OCTScanPtr& scan)
{
    const QString guid = m_runPatient->getGUID();
    QStringList skipped;
    if (scan)
        skipped << scan->getId();
    // Goes backwards, so that a removal shifts just the entries already visited. Scans OCT1 and
    // OCT3 are thus collected as OCT3, OCT1, and the sort below puts them in order as text.
    for (int i = m_todoPatients.size() - 1; i >= 0; --i) {
        if (!m_todoPatients.at(i) || m_todoPatients.at(i)->getGUID() != guid)
            continue;
        if (m_todoScans.at(i))
            skipped << m_todoScans.at(i)->getId();
        m_todoPatients.removeAt(i);
        m_todoScans.removeAt(i);
        m_todoStudies.removeAt(i);
    }
    if (skipped.isEmpty())
        return;
    skipped.sort();
    const QString which = skipped.size() == 1 ? QStringLiteral("The OCT %1 of patient %2 is skipped")
                                              : QStringLiteral("The OCTs %1 of patient %2 are skipped");
    // Both values go into one arg call, which fills the places in a single pass. With two calls in
    // a row, a "%2" inside a scan's id would be taken for the patient's place.
    m_log->error(which.arg(skipped.join(QStringLiteral(", ")), m_runPatient->getName())
                 + QStringLiteral(": the patient is kept as it is here, unstored. Whether to keep it or to read the "
                                  "other program's version is asked at its next store: %1.\n")
                       .arg(PatientStore::nextStores()));
}

void OCTBatchProcessModule::storeRunPatient()
{
    // Taken before the store, so that the message further down speaks of the patient as it was
    // when the store began.
    const bool current = m_runPatient == AppBase::getCurrentPatient();
    const PatientStore::Result result = PatientStore::store(m_runPatient);
    // The outcomes are tested from the best known to the least: stored, stale copy kept, stale
    // copy dropped, given up, and any other failure last. Each one logs a single time, and none
    // stops the run, since segmentationSuccess calls goOn afterwards.
    if (result.stored)
        return;
    if (result.staleCopyKept) {
        m_log->error(result.message + QLatin1Char('\n'));
        skipScansOfKeptPatient(OCTScanPtr());
        return;
    }
    if (result.staleCopyDropped) {
        m_log->error(result.message + QLatin1Char('\n'));
        return;
    }
    if (result.gaveUp != PatientStore::GaveUp::No) {
        // The run's copy of a patient that is not open goes with the run.
        m_log->error(result.message
                     + (current ? QString()
                                : QStringLiteral(" The new segmentation is not kept: segment the scan again when the "
                                                 "other program is done."))
                     + QLatin1Char('\n'));
        return;
    }
    m_log->error(QStringLiteral("Could not store patient %1. Reason: %2\n").arg(m_runPatient->getName(), result.message));
}

// Called by the worker's signal and also directly, for a scan that could not even be started. Both
// end in goOn, so a failing scan costs its own result and not the rest of the run. The next scan
// may already be started when this returns.
void OCTBatchProcessModule::segmentationFailure(QString reason)
{
    std::cout << located("krv::oct::OCTBatchProcessModule::segmentationFailure", QString()) << std::endl;
    if (m_runPatient) {
        m_log->error(
            QStringLiteral("Segmentation error for patient %1. Reason: %2\n").arg(m_runPatient->getName(), reason));
    } else {
        m_log->error(QStringLiteral("Segmentation error...\n"));
    }
    goOn();
}

void OCTBatchProcessModule::letGoOfRunScan()
{
    // Makes a second call harmless: when goOn finds the run cancelled it has already let go of the
    // scan, and endRun calls this again.
    if (!m_runScan)
        return;
    // The worker may read the scan until it is idle; the next scan's start
    // would wait for that all the same.
    m_segInterface->waitUntilIdle();
    if (m_runDecodedScan)
        m_runScan->releaseDecoded();
    m_runScan.reset();
}

void OCTBatchProcessModule::goOn()
{
    m_runSegmentation.reset();
    m_runStudy.reset();
    letGoOfRunScan();
    // The cancel is tested here and once more in startSegmentingNextOCT, because setting the
    // progress value there can let another one in.
    if (m_progressDialog && m_progressDialog->wasCanceled()) {
        std::cout << "batch seg cancelled, done" << std::endl;
        endRun();
        return;
    }
    std::cout << "not cancelled, starting next segmentation" << std::endl;
    startSegmentingNextOCT();
}

void OCTBatchProcessModule::endRun()
{
    // An aborted step stops at its next look at the flag; until then it
    // may still write into the scan's segmentation.
    m_segInterface->waitUntilIdle();
    letGoOfRunScan();
    // A cancelled run leaves scans in these lists, and the next run would append its own to them.
    m_todoScans.clear();
    m_todoStudies.clear();
    m_todoPatients.clear();
    m_runPatient.reset();
    m_runStudy.reset();
    m_runSegmentation.reset();
    m_work = Work::None;
    // Last, with the run's state gone: it lists the repository as the run left it and notes that
    // state, so the next look does not take the run's own stores for a change from outside. The
    // rows come back unticked.
    rebuildTable();
}

void OCTBatchProcessModule::statusUpdate(QString status)
{
    // A status change just calls mark on the log; its text is not passed on.
    m_log->mark();
}

} // namespace krv::oct
