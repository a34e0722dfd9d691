/*
 * Builds a tab that segments the current OCT scan, with a control panel beside a viewer and its
 * option, export and optional test groups, and carries each run from start to end. A start button
 * leads to beginRun, which switches the controls off, and then to a protocol of SegInterface. The
 * success, failure and aborted signals only record how the run ended; the released signal switches
 * the controls back on and passes the record to tellRunEnd, which shows the result or a box.
 * m_running and m_quitting tie this path to askBeforeQuit, which can abort a run and waits for the
 * same released signal.
 */
#include "OCTAutoSegmentationModule.h"

#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationViewerWidget.h"
#include "view/ScrollStrip.h"
#include "view/SegUpdateDialog.h"

#include "data/ScanClassification.h"

#include "Base/Settings.h"
#include "Base/UserDialogs.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <iostream>
#include <utility>

namespace krv::oct {

namespace {

constexpr int protocolButtonWidth = 180;
const char* const testSegmentationSetting = "testSegmentationEnabled";

// std::endl flushes each line, so the last step reached is on the output even if the program ends
// abruptly after it.
void trace(const char* line)
{
    std::cout << line << std::endl;
}

QPushButton* protocolButton(const char* text, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setFixedWidth(protocolButtonWidth);
    return button;
}

} // namespace

// The empty factory passed on here tests false in buildMainWidget, which then creates SegInterface
// without one.
OCTAutoSegmentationModule::OCTAutoSegmentationModule(OCTDataHolder* holder, QString name)
    : OCTAutoSegmentationModule(holder, std::move(name), SegInterface::WorkerFactory())
{
}

OCTAutoSegmentationModule::OCTAutoSegmentationModule(OCTDataHolder* holder, QString name,
                                                     const SegInterface::WorkerFactory& createWorker)
    : OCTModule(holder, std::move(name))
{
    buildMainWidget(createWorker);
    // Comes after the build because it dereferences the buttons and check boxes made there.
    updateButtons();
}

// m_mainWidget is a QPointer: if a parent widget has deleted the tab's widget already, it is null
// here and the delete does nothing.
OCTAutoSegmentationModule::~OCTAutoSegmentationModule()
{
    // The panel, the viewer, the groups and the progress dialog go with it.
    delete m_mainWidget.data();
    // Stops a run still at work and the worker thread.
    m_segInterface.reset();
}

// The order matters: the viewer and the groups must exist before their signals are connected, and
// SegInterface before the dialog that is built on it. The SIGNAL and SLOT texts are matched at run
// time, so a renamed slot still compiles and shows only as a false result of connect, which
// KRV_ASSERT receives.
void OCTAutoSegmentationModule::buildMainWidget(const SegInterface::WorkerFactory& createWorker)
{
    m_mainWidget = new QWidget;
    auto* mainLayout = new QHBoxLayout(m_mainWidget);
    mainLayout->addWidget(new ScrollStrip(Qt::Vertical, m_controlWidget, m_mainWidget));
    m_rightWidget = new QWidget;
    // The B-scan view at its least, its layer boxes and the groups below are
    // taller than a small screen leaves: the column scrolls.
    mainLayout->addWidget(new ScrollStrip(Qt::Vertical, m_rightWidget, m_mainWidget));
    auto* grid = new QGridLayout(m_rightWidget);

    // Throws when the viewer cannot be initialized, so the lines below can rely on
    // m_segmentationViewer.
    createViewer(m_rightWidget);
    // Signal to signal: the viewer emits its own setActiveSlice when the panel selects a B-scan,
    // and whatever is connected to that signal reacts.
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(bScanSelected(int)), m_segmentationViewer, SIGNAL(setActiveSlice(int))));
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(aScanSelected(int)), m_segmentationViewer, SIGNAL(setYHintLine(int))));

    QWidget* options = buildOptionsGroup(m_rightWidget);
    KRV_ASSERT(connect(m_btnAutoSegmentNormal, SIGNAL(clicked()), this, SLOT(segmentAllNormalHuman())));
    KRV_ASSERT(connect(m_btnAutoSegmentDrusen, SIGNAL(clicked()), this, SLOT(segmentAllDrusenHuman())));
    KRV_ASSERT(connect(m_btnAutoSegmentMouse, SIGNAL(clicked()), this, SLOT(segmentAllMouse())));
    // Read once, while the tab is built: a changed setting shows only in a tab built afterwards.
    // Without the setting the panel is left out and its line edits stay null.
    QWidget* test = krv::Settings::get(QString::fromLatin1(testSegmentationSetting), false)
                        ? buildTestGroup(m_rightWidget)
                        : nullptr;
    QWidget* exports = buildExportGroup(m_rightWidget);

    // The viewer spans the whole row of groups below it: three columns with the test panel,
    // otherwise two.
    grid->addWidget(m_segmentationViewer, 0, 0, 1, test ? 3 : 2);
    grid->addWidget(options, 1, 0);
    grid->addWidget(exports, 1, 1);
    if (test)
        grid->addWidget(test, 1, 2);

    m_segInterface = createWorker ? QSharedPointer<SegInterface>::create(createWorker)
                                  : QSharedPointer<SegInterface>::create();
    m_segUpdateDialog = new SegUpdateDialog(m_segInterface, m_mainWidget);
    KRV_ASSERT(connect(m_segInterface.data(), SIGNAL(segmentationSuccess()), this, SLOT(segmentationSuccess())));
    KRV_ASSERT(connect(m_segInterface.data(), SIGNAL(segmentationFailure(QString)), this,
                       SLOT(segmentationFailure(QString))));
    KRV_ASSERT(connect(m_segInterface.data(), SIGNAL(segmentationAborted()), this, SLOT(segmentationAborted())));
    // The only one of the four signals that ends a run for the tab; the three above just leave
    // their record for it.
    KRV_ASSERT(connect(m_segInterface.data(), SIGNAL(segmentationReleased()), this, SLOT(segmentationReleased())));
}

void OCTAutoSegmentationModule::createViewer(QWidget* parent)
{
    try {
        m_segmentationViewer = new OCTSegmentationViewerWidget(parent);
        // The viewer is the parent's child already, so a throw from here does not leave it without
        // an owner.
        m_segmentationViewer->initViewer();
    } catch (const krv::WatchdogException&) {
        // Tried before the handler below, so a WatchdogException passes on with no box and no
        // trace line.
        throw;
    } catch (const krv::Exception& error) {
        showCritical(QStringLiteral("Error Initializing the viewer"),
                     QStringLiteral("Initializing the viewer failed:\n") + QString::fromUtf8(error.what()));
        trace("OCTAutoSegmentationModule constructor: error initializing the viewer");
        // The tab shows everything in this viewer and is wired to it.
        throw;
    }
}

// Only makes the controls; buildMainWidget connects the three buttons. The two mask boxes are read
// at the start of a protocol run and are not touched by updateButtons.
QWidget* OCTAutoSegmentationModule::buildOptionsGroup(QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("Segmentation Options"), parent);
    auto* layout = new QVBoxLayout(group);
    m_chkUseETDRSMask = new QCheckBox(QStringLiteral("Use ETDRS Mask"), group);
    m_chkUseCenterMask = new QCheckBox(QStringLiteral("Use Center Mask (ONH)"), group);
    m_btnAutoSegmentNormal = protocolButton("Segment Normal", group);
    m_btnAutoSegmentDrusen = protocolButton("Segment Drusen", group);
    m_btnAutoSegmentMouse = protocolButton("Segment Mouse", group);
    layout->addWidget(m_chkUseETDRSMask);
    layout->addWidget(m_chkUseCenterMask);
    layout->addWidget(new QLabel(QStringLiteral("Start Segmentation:"), group));
    layout->addWidget(m_btnAutoSegmentNormal);
    layout->addWidget(m_btnAutoSegmentDrusen);
    layout->addWidget(m_btnAutoSegmentMouse);
    return group;
}

QWidget* OCTAutoSegmentationModule::buildTestGroup(QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("Segmentation Test Options"), parent);
    auto* grid = new QGridLayout(group);
    // Each row pairs the address of a member with its label and its starting text, so the loop can
    // both create the line edit and store it in the member.
    const std::pair<QLineEdit**, std::pair<const char*, const char*>> rows[] = {
        {&m_minDistTopMiddle, {"Min dist top-middle:", "100"}},
        {&m_maxDistTopMiddle, {"Max dist top-middle:", "400"}},
        {&m_expectedDistTopMiddle, {"Expected distance top-middle:", "250"}},
        {&m_regularizationTopMiddle, {"Regularization distance top-middle:", "0.1"}},
        {&m_minDistMiddleBottom, {"Min dist middle-bottom:", "55"}},
        {&m_maxDistMiddleBottom, {"Max dist middle-bottom:", "80"}},
        {&m_expectedDistMiddleBottom, {"Expected distance middle-bottom:", "65"}},
        {&m_regularizationMiddleBottom, {"Regularization distance middle-bottom:", "0.1"}},
    };
    int row = 0;
    for (const auto& [field, texts] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(texts.first), group), row, 0);
        *field = new QLineEdit(QString::fromLatin1(texts.second), group);
        grid->addWidget(*field, row, 1);
        ++row;
    }
    auto* start = new QPushButton(QStringLiteral("Start Segmentation Test"), group);
    // After the eight rows above, row is 8: the button takes the grid row below the last field,
    // across both columns.
    grid->addWidget(start, row, 0, 1, 2);
    KRV_ASSERT(connect(start, SIGNAL(clicked()), this, SLOT(startSegmentTest())));
    return group;
}

QWidget* OCTAutoSegmentationModule::buildExportGroup(QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("Export Segmentation"), parent);
    auto* layout = new QVBoxLayout(group);
    m_chkExportMetaImage = new QCheckBox(QStringLiteral("MetaImage"), group);
    m_chkExportLayersRaw = new QCheckBox(QStringLiteral("Layers as Raw (16bit uint)"), group);
    m_chkExportLayersCSV = new QCheckBox(QStringLiteral("Layer Positions as CSV"), group);
    m_chkExportThicknessCSV = new QCheckBox(QStringLiteral("Layer Thickness as CSV"), group);
    m_btnExport = new QPushButton(QStringLiteral("Export"), group);
    layout->addWidget(m_chkExportMetaImage);
    layout->addWidget(m_chkExportLayersCSV);
    layout->addWidget(m_chkExportThicknessCSV);
    layout->addWidget(m_chkExportLayersRaw);
    layout->addWidget(m_btnExport);
    KRV_ASSERT(connect(m_btnExport, SIGNAL(clicked()), this, SLOT(exportOCT())));
    return group;
}

QWidget* OCTAutoSegmentationModule::getMainWidget()
{
    // Null once the widget has been deleted from elsewhere.
    return m_mainWidget.data();
}

void OCTAutoSegmentationModule::setOCTScan(OCTScanPtr oct)
{
    trace("OCTAutoSegmentationModule::setOCTScan()");
    if (!guarded(QStringLiteral("Error Setting the OCT"), QStringLiteral("Setting the OCT failed:\n"),
                 [&] { m_segmentationViewer->setOCTScan(oct); }))
        trace("OCTAutoSegmentationModule::setOCTScan: error setting the OCT in the viewer");
    trace("OCTAutoSegmentationModule::setOCTScan() done");
    // Runs after a failure too: the buttons follow the current scan and segmentation, not what the
    // viewer managed to show.
    updateButtons();
}

// A null segmentation, or one without a scan, is only traced: the viewer keeps what it shows and
// the buttons keep their state. Emptying the viewer is the work of clearOCT.
void OCTAutoSegmentationModule::setOCTScanSegmentation(OCTScanSegPtr octSeg)
{
    trace("OCTAutoSegmentationModule::setOCTScanSegmentation()");
    if (!octSeg) {
        trace("OCTAutoSegmentationModule::setOCTScanSegmentation: octSeg is null");
        return;
    }
    if (!octSeg->getOCTScan()) {
        trace("OCTAutoSegmentationModule::setOCTScanSegmentation: OCT is null");
        return;
    }
    if (!guarded(QStringLiteral("Error Setting the Segmentation"), QStringLiteral("Setting the segmentation failed:\n"),
                 [&] { m_segmentationViewer->setSegmentation(octSeg); }))
        trace("OCTAutoSegmentationModule::setOCTScanSegmentation: error setting the segmentation in the viewer");
    updateButtons();
}

void OCTAutoSegmentationModule::clearOCT()
{
    trace("OCTAutoSegmentationModule::clearOCT()");
    if (!guarded(QStringLiteral("Error Removing the OCT from the Viewer"),
                 QStringLiteral("Removing the OCT from the viewer failed:\n"),
                 [&] { m_segmentationViewer->clearOCT(); }))
        trace("OCTAutoSegmentationModule::clearOCT: error removing the OCT from the viewer");
    updateButtons();
}

// Switches everything off first, so the early return leaves no button on without data. The two
// groups are then decided separately: a scan with a segmentable pattern whose segmentation has no
// layers yet gets the protocol buttons but not the export controls. Must be called again whenever
// the scan, the segmentation or its layers change.
void OCTAutoSegmentationModule::updateButtons()
{
    QWidget* const protocols[] = {m_btnAutoSegmentNormal, m_btnAutoSegmentDrusen, m_btnAutoSegmentMouse};
    QWidget* const exports[] = {m_chkExportMetaImage, m_chkExportLayersRaw, m_chkExportLayersCSV,
                                m_chkExportThicknessCSV, m_btnExport};
    for (QWidget* control : protocols)
        control->setEnabled(false);
    for (QWidget* control : exports)
        control->setEnabled(false);
    const OCTScanSegPtr& segmentation = currentSegmentation();
    if (!segmentation || !currentOCT())
        return;
    if (isSegmentablePattern(currentOCT()->getScanPattern())) {
        for (QWidget* control : protocols)
            control->setEnabled(true);
    }
    if (!segmentation->getAllLayerNames().isEmpty()) {
        for (QWidget* control : exports)
            control->setEnabled(true);
    }
}

void OCTAutoSegmentationModule::segmentAllNormalHuman()
{
    runProtocol(&SegInterface::runHealthyHumanProtocol);
}

void OCTAutoSegmentationModule::segmentAllDrusenHuman()
{
    runProtocol(&SegInterface::runDrusenProtocol);
}

void OCTAutoSegmentationModule::segmentAllMouse()
{
    runProtocol(&SegInterface::runMouseProtocol);
}

// The three protocol slots differ only in the member function they pass, which must keep this
// signature. QSharedPointer has no ->* operator, so the call goes through the raw pointer.
void OCTAutoSegmentationModule::runProtocol(void (SegInterface::*protocol)(const OCTScanSegPtr&, bool, bool))
{
    const bool maskETDRSSectors = m_chkUseETDRSMask->isChecked();
    const bool maskCenter = m_chkUseCenterMask->isChecked();
    // Before the call, not after it: segmentationReleased ignores a signal while m_running is
    // false, and a late beginRun would wipe out an end already recorded.
    beginRun();
    (m_segInterface.data()->*protocol)(currentSegmentation(), maskETDRSSectors, maskCenter);
}

// QString::toFloat reads numbers in the C locale: "0.1" is taken as typed, "0,1" gives 0. With the
// starting texts the protocol receives 100, 400, 65, 0.1, 65, 0.1.
void OCTAutoSegmentationModule::startSegmentTest()
{
    // Text that is no number counts as 0.
    const float minDist = m_minDistTopMiddle->text().toFloat();
    const float maxDist = m_maxDistTopMiddle->text().toFloat();
    const float expectedMiddleBottom = m_expectedDistMiddleBottom->text().toFloat();
    const float regularizationMiddleBottom = m_regularizationMiddleBottom->text().toFloat();
    beginRun();
    // The distances between the middle and the bottom layer serve for both
    // the pigment epithelium's thickness and its distance from the ILM.
    const bool started = guarded(QStringLiteral("Error Starting the Segmentation Test"),
                                 QStringLiteral("Starting the segmentation test failed:\n"), [&] {
                                     m_segInterface->runTestProtocol(currentSegmentation(), minDist, maxDist,
                                                                     expectedMiddleBottom, regularizationMiddleBottom,
                                                                     expectedMiddleBottom, regularizationMiddleBottom);
                                 });
    // A run that failed to start cannot be relied on to send the released signal, without which
    // the tab would count as running and its controls would stay off.
    if (!started)
        abandonRun();
}

// Clears what the last run left, so that an old end, failure text or quit answer cannot be told
// for the new run.
void OCTAutoSegmentationModule::beginRun()
{
    m_running = true;
    m_quitting = false;
    m_runEnd = RunEnd::None;
    m_failure.clear();
    // Kept from the start, so the boxes name the segmentation the run began on even if another one
    // is current by its end. Empty when there is none.
    m_runSegmentationId = currentSegmentation() ? currentSegmentation()->getId() : QString();
    setControlsEnabled(false);
}

void OCTAutoSegmentationModule::abandonRun()
{
    m_running = false;
    setControlsEnabled(true);
}

// No result is shown yet: the worker may still be at its last step, and the controls are off until
// segmentationReleased.
void OCTAutoSegmentationModule::segmentationSuccess()
{
    m_runEnd = RunEnd::Success;
}

void OCTAutoSegmentationModule::segmentationFailure(QString message)
{
    m_runEnd = RunEnd::Failure;
    m_failure = message;
}

void OCTAutoSegmentationModule::segmentationAborted()
{
    m_runEnd = RunEnd::Aborted;
}

void OCTAutoSegmentationModule::segmentationReleased()
{
    // Nothing to tell without a run under way, for instance after abandonRun.
    if (!m_running)
        return;
    // Cleared before tellRunEnd, whose boxes serve events: a request to quit that comes in
    // meanwhile finds no run and has nothing to ask. The record is emptied in the same call for
    // the same reason.
    m_running = false;
    setControlsEnabled(true);
    tellRunEnd(std::exchange(m_runEnd, RunEnd::None));
}

void OCTAutoSegmentationModule::tellRunEnd(RunEnd end)
{
    const QString unchanged =
        QStringLiteral("The segmentation \"%1\" is as it was before the run.").arg(m_runSegmentationId);
    switch (end) {
    case RunEnd::None:
        return;
    case RunEnd::Aborted:
        // Only the box of an abort is dropped when quitting, since the user has just asked for it;
        // a failure is told even then.
        if (!m_quitting) {
            QMessageBox::information(m_mainWidget, QStringLiteral("Segmentation Aborted"),
                                     QStringLiteral("The segmentation run was aborted.\n\n") + unchanged);
        }
        return;
    case RunEnd::Failure:
        showCritical(QStringLiteral("Segmentation Failed"),
                     QStringLiteral("The segmentation run failed:\n") + m_failure + QStringLiteral("\n\n")
                         + unchanged);
        return;
    case RunEnd::Success:
        break;
    }
    // The setter guards its call on the viewer itself; this outer guard takes what gets past it,
    // such as a throw from updateButtons. That call also switches the export controls on once the
    // run has brought layers.
    if (!guarded(QStringLiteral("Segmentation Error"), QStringLiteral("Setting the segmentation failed:\n"),
                 [&] { setOCTScanSegmentation(currentSegmentation()); }))
        return;
    // Tested again because the setter returns quietly on a null segmentation.
    if (currentSegmentation()) {
        guarded(QStringLiteral("Segmentation Error"), QStringLiteral("Updating the segmentation mask failed:\n"),
                [&] { m_controlWidget->updateMask(currentSegmentation()); });
    }
}

// Goes by the state of the run: none under way, a quit already waiting, a run that has ended but
// not been released, or one still at work. Only the last leads to the question, and only its No,
// or a second request during the wait, refuses.
QtAppModule::QuitAnswer OCTAutoSegmentationModule::askBeforeQuit()
{
    if (!m_running)
        return QuitAnswer::NothingToAsk;
    // The first request waits for the worker already.
    if (m_quitting)
        return QuitAnswer::Refused;
    // Ended already: only the step at work is waited for, which the
    // progress dialog says meanwhile.
    if (m_runEnd != RunEnd::None) {
        // Set before the wait, whose event loop can deliver another request to quit; that one is
        // refused by the test above.
        m_quitting = true;
        waitForRelease();
        return QuitAnswer::Agreed;
    }
    const krv::UserDialogs::Question question{
        m_mainWidget,
        QMessageBox::Question,
        QStringLiteral("Quit During the Segmentation?"),
        QStringLiteral("The segmentation of \"%1\" is running.").arg(m_runSegmentationId),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No,
        QStringLiteral("Quitting aborts the run, and the segmentation stays as it was before it. Abort the "
                       "segmentation and quit?")};
    // The answer acts on the run as the question found it: a run that ends
    // while the question is open hands its result over only after a No.
    SegInterface::EndHold hold(*m_segInterface);
    if (krv::UserDialogs::ask(question) != QMessageBox::Yes)
        return QuitAnswer::Refused;
    // Before the abort, so that tellRunEnd finds it set however soon the aborted run is released.
    m_quitting = true;
    m_segInterface->abortSegmentation();
    // Left to its scope, the hold would last until this method returns, and so through the whole
    // wait for the run's release.
    hold.release();
    waitForRelease();
    return QuitAnswer::Agreed;
}

// segmentationReleased was connected in buildMainWidget, ahead of this loop's quit, and Qt calls
// slots in the order of connection: the controls are back on and the end is told before the wait
// is over. The connection goes with the local loop.
void OCTAutoSegmentationModule::waitForRelease()
{
    QEventLoop loop;
    connect(m_segInterface.data(), &SegInterface::segmentationReleased, &loop, &QEventLoop::quit);
    // A run released already, for instance during the abort, sends no second signal, and the loop
    // would never end.
    if (m_running)
        loop.exec();
}

// Acts on the two containers, not on single controls. Qt keeps a child that was disabled by itself
// disabled when its parent is enabled again, so buttons that updateButtons switched off stay off
// after a run.
void OCTAutoSegmentationModule::setControlsEnabled(bool enabled)
{
    m_controlWidget->setEnabled(enabled);
    m_rightWidget->setEnabled(enabled);
}

} // namespace krv::oct
