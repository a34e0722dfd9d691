/*
 * Keeps one scan, one mask and the child widgets that show them in step. A scan picked in the list
 * ends in setOCT, which loads it, passes it to the localizer and the segmentation list and opens
 * its middle B-scan; a segmentation picked afterwards ends in setOCTScanSegmentation, which
 * supplies the mask. The mask dialog works on the same m_mask: while it runs, the region tool
 * reports each finished polygon to polygonCreated, which adds it and refreshes the localizer.
 * Calls without the scan or mask they need throw, while krv exceptions met during selecting or
 * mask editing become message boxes.
 */
#include "view/OCTScanControlWidget.h"

#include "view/EditMaskDialog.h"
#include "view/LocalizerControlWidget.h"
#include "view/LocalizerGraphicsViewer.h"
#include "view/OCTScanSelectionWidget.h"
#include "view/OCTSegmentationSelectionWidget.h"

#include "data/OCTCheck.h"
#include "data/ScanClassification.h"

#include "Base/Exception.h"
#include "GIViewers/RegionTool.h"

#include <QBrush>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPen>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <iostream>

namespace krv::oct {

namespace {

// The panel's minimum and maximum width alike, so the 400 of sizeHint() never takes effect in a
// layout; only its height of 600 counts.
constexpr int kPanelWidth = 320;

// Lends an item to a scene for a scope: a scene deletes the items it still
// holds when it goes, and the item belongs to somebody else.
class SceneLoan
{
public:
    // Only a reference is kept, so the item must outlive the loan. addItem passes ownership to the
    // scene until the destructor takes it back.
    SceneLoan(QGraphicsItem& item, QGraphicsScene& scene) : m_item(item) { scene.addItem(&m_item); }
    ~SceneLoan()
    {
        // Asks the item rather than remembering the scene, so an item that was already taken out
        // is left alone. The loan must end before the scene does, or the scene has already deleted
        // the item.
        if (QGraphicsScene* scene = m_item.scene())
            scene->removeItem(&m_item);
    }

    // A copy would take the item out of the scene when the first of the two ends, while the other
    // still counts on it.
    SceneLoan(const SceneLoan&) = delete;
    SceneLoan& operator=(const SceneLoan&) = delete;

private:
    QGraphicsItem& m_item;
};

// A width of 512 gives "Width: 512". A value that QVariant cannot turn into text would give an
// empty right side, so callers test canConvert first.
QString lineOf(const QString& key, const QVariant& value)
{
    return key + QStringLiteral(": ") + value.toString();
}

// The reason as the end of the box's sentence: a reason of the scan's load
// may end in its own full stop, or in none.
QString closedReason(const QString& reason)
{
    const bool closed = reason.endsWith(QLatin1Char('.')) || reason.endsWith(QLatin1Char('!'))
        || reason.endsWith(QLatin1Char('?'));
    // "File missing" becomes "File missing.", while "File missing!" stays as it is; an empty
    // reason comes out as a lone full stop.
    return closed ? reason : reason + QLatin1Char('.');
}

QString locatedText(const char* operation, const QString& text)
{
    return QString::fromStdString(detail::checkMessage(__FILE__, operation, text));
}

QString noLocalizerForMasks()
{
    return LocalizerGraphicsViewer::noLocalizerText() + QStringLiteral(" Masks are drawn on it.");
}

} // namespace

// The order matters: connectChildren uses the child pointers that buildLayout sets, and connects
// the tool made in the initializer list.
OCTScanControlWidget::OCTScanControlWidget() : m_activeRegionTool(std::make_unique<krv::RegionTool>())
{
    // Width 0 makes the pen cosmetic: the outline stays one pixel wide however far the view is
    // zoomed. The fill's alpha of 100 out of 255 lets the image show through.
    m_activeRegionTool->setOutlinePen(QPen(QBrush(Qt::red), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_activeRegionTool->setFillColor(QColor(200, 0, 0, 100));
    buildLayout();
    connectChildren();
}

// Defined here because the unique_ptr needs the complete RegionTool to delete it. Mask and scan
// are let go while the child widgets still exist; QWidget's destructor deletes those afterwards.
OCTScanControlWidget::~OCTScanControlWidget()
{
    m_mask.reset();
    m_oct.reset();
}

void OCTScanControlWidget::buildLayout()
{
    // Every widget made below gets a parent, which deletes it; the raw member pointers own
    // nothing.
    auto* layout = new QVBoxLayout(this);
    setFixedWidth(kPanelWidth);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);

    auto* dataSelection = new QGroupBox(QStringLiteral("Data Selection"), this);
    auto* dataLayout = new QVBoxLayout(dataSelection);
    layout->addWidget(dataSelection);
    m_octSelectionWidget = new OCTScanSelectionWidget(dataSelection);
    m_segmentationSelectionWidget = new OCTSegmentationSelectionWidget(dataSelection);
    dataLayout->addWidget(new QLabel(QStringLiteral("OCT Scans:"), dataSelection));
    dataLayout->addWidget(m_octSelectionWidget);
    dataLayout->addWidget(new QLabel(QStringLiteral("Corresponding Segmentations:"), dataSelection));
    dataLayout->addWidget(m_segmentationSelectionWidget);

    m_octInfoList = new QListWidget(this);
    m_octInfoList->setObjectName(QStringLiteral("octScanInformation"));
    m_bScanInfoList = new QListWidget(this);
    m_bScanInfoList->setObjectName(QStringLiteral("bScanInformation"));
    m_btnEditMask = new QPushButton(QStringLiteral("Edit Mask"), this);
    m_btnEditMask->setObjectName(QStringLiteral("editMask"));
    // Stays off until setOCTScanSegmentation supplies a mask, since polygonCreated and
    // deleteAllMasks throw without one.
    m_btnEditMask->setEnabled(false);
    m_localizerWidget = new LocalizerControlWidget(this);
    layout->addWidget(new QLabel(QStringLiteral("OCT Scan Information:"), this));
    layout->addWidget(m_octInfoList);
    layout->addWidget(new QLabel(QStringLiteral("BScan Information:"), this));
    layout->addWidget(m_bScanInfoList);
    layout->addWidget(new QLabel(QStringLiteral("Edit Mask:"), this));
    layout->addWidget(m_btnEditMask);
    layout->addWidget(m_localizerWidget);
}

void OCTScanControlWidget::connectChildren()
{
    // SIGNAL and SLOT are matched as text at run time, so a renamed slot or argument type still
    // compiles; the assertion is what makes the mismatch show. A double click loads the scan, a
    // mere change of selection need not.
    KRV_ASSERT(connect(m_octSelectionWidget, SIGNAL(selectionDoubleClicked(Data*)), this,
                       SLOT(octScanSelected(Data*))));
    KRV_ASSERT(connect(m_octSelectionWidget, SIGNAL(selectionChanged(Data*)), this,
                       SLOT(octScanHighlighted(Data*))));

    // The modules, which listen to this panel's signal, are reached before
    // the panel shows the segmentation itself.
    KRV_ASSERT(connect(m_segmentationSelectionWidget, SIGNAL(segmentationSelected(OCTScanSegPtr)), this,
                       SIGNAL(segmentationSelected(OCTScanSegPtr))));
    // Qt calls the receivers of a signal in the order they were connected, so this must stay below
    // the forwarding connection.
    KRV_ASSERT(connect(m_segmentationSelectionWidget, SIGNAL(segmentationSelected(OCTScanSegPtr)), this,
                       SLOT(setOCTScanSegmentation(OCTScanSegPtr))));
    KRV_ASSERT(connect(m_segmentationSelectionWidget, SIGNAL(btnNewSegmentationPressed()), this,
                       SIGNAL(btnNewSegmentationPressed())));
    KRV_ASSERT(connect(m_segmentationSelectionWidget, SIGNAL(btnDeleteSegmentationPressed()), this,
                       SLOT(btnDeleteSegmentationPressed())));

    connect(m_btnEditMask, SIGNAL(clicked()), this, SLOT(openEditMaskFrame()));

    KRV_ASSERT(connect(m_localizerWidget, SIGNAL(aScanSelected(int)), this, SIGNAL(aScanSelected(int))));
    KRV_ASSERT(connect(m_localizerWidget, SIGNAL(bScanSelected(int)), this, SIGNAL(bScanSelected(int))));
    // setActiveBScan does not emit the panel's bScanSelected itself, so a choice made on the
    // localizer is announced once, by the line above.
    KRV_ASSERT(connect(m_localizerWidget, SIGNAL(bScanSelected(int)), this, SLOT(setActiveBScan(int))));

    // Once for the life of the tool: a connection per dialog would add every
    // polygon once per dialog opened so far.
    KRV_ASSERT(connect(m_activeRegionTool.get(), SIGNAL(polygonCreated(QPolygonF)), this,
                       SLOT(polygonCreated(QPolygonF))));
}

QSize OCTScanControlWidget::sizeHint() const
{
    return QSize(400, 600);
}

void OCTScanControlWidget::showOCTScanInfo(const QMap<QString, QVariant>& metaInfo)
{
    m_octInfoList->clear();
    for (auto entry = metaInfo.cbegin(); entry != metaInfo.cend(); ++entry) {
        if (entry.value().canConvert<QString>())
            m_octInfoList->addItem(lineOf(entry.key(), entry.value()));
    }
}

// Needs m_oct to be set; setActiveBScan checks that before it calls here.
void OCTScanControlWidget::showBScanInfo(int bScanIndex)
{
    m_bScanInfoList->clear();
    // With 49 B-scans, 0 to 48 pass, while -1 and 49 leave the list empty. The cast keeps the
    // comparison signed.
    if (bScanIndex < 0 || bScanIndex >= static_cast<int>(m_oct->getNrOfBScans()))
        return;
    const QMap<QString, QVariant> metaInfo = m_oct->getBScan(static_cast<unsigned int>(bScanIndex))->getMetaInfo();
    for (auto entry = metaInfo.cbegin(); entry != metaInfo.cend(); ++entry) {
        // Unlike in the scan's list, an entry without text is kept, as its key and a colon.
        m_bScanInfoList->addItem(entry.value().canConvert<QString>() ? lineOf(entry.key(), entry.value())
                                                                      : entry.key() + QLatin1Char(':'));
    }
}

void OCTScanControlWidget::updateSegmentationList(const OCTScanPtr& oct)
{
    m_segmentationSelectionWidget->updateList(oct);
}

void OCTScanControlWidget::showError(const QString& title, const QString& text)
{
    QMessageBox::critical(this, title, text);
}

void OCTScanControlWidget::dropMask()
{
    m_btnEditMask->setEnabled(false);
    m_mask.reset();
}

// Loading may take long, so moving through the list shows only scans that are loaded already; for
// others it just announces OCTScanDeselected. A null selection empties the segmentation list, and
// data of another class changes nothing.
void OCTScanControlWidget::octScanHighlighted(Data* data)
{
    if (!data) {
        m_segmentationSelectionWidget->updateList(OCTScanPtr());
        return;
    }
    if (!data->isA(OCTScan::classId()))
        return;
    const OCTScanPtr scan(data);
    if (scan->isLoaded())
        octScanSelected(scan.get());
    else
        emit OCTScanDeselected();
    // Needed for a scan that is not loaded, and for a loaded one whose selection failed:
    // octScanSelected reports that in a box and returns normally.
    m_segmentationSelectionWidget->updateList(scan);
}

void OCTScanControlWidget::octScanSelected(Data* data)
{
    constexpr const char* operation = "krv::oct::OCTScanControlWidget::octScanSelected";
    const auto fail = [this](const QString& reason) {
        showError(QStringLiteral("Error selecting the OCT"),
                  locatedText(operation, QStringLiteral("Error selecting the OCT: ") + reason));
    };
    if (!data) {
        fail(QStringLiteral("Data is null."));
        return;
    }
    // Tested before the conversion below, so that a wrong class gets its own message.
    if (!data->isA(OCTScan::classId())) {
        fail(QStringLiteral("Data is not an OCT scan."));
        return;
    }
    const OCTScanPtr scan(data);
    if (!scan) {
        fail(QStringLiteral("The OCT scan is null."));
        return;
    }
    try {
        setOCT(scan);
    } catch (const krv::Exception& error) {
        fail(closedReason(QString::fromUtf8(error.what())));
        return;
    }
    // Reached only when setOCT succeeded, so listeners have received bScanSelected for the middle
    // B-scan before this signal.
    emit newOCTScanLoaded(scan);
}

void OCTScanControlWidget::setOCT(OCTScanPtr oct)
{
    constexpr const char* operation = "krv::oct::OCTScanControlWidget::setOCT";
    std::cout << detail::checkMessage(__FILE__, operation, QString()) << std::endl;
    KRV_OCT_CHECK(!oct, operation, "OCT scan is null.");
    // Comes before any member changes: if loading throws, the former scan, its mask and the lists
    // stay as they were.
    oct->ensureLoaded();

    // Must precede the assignment, which would make both sides equal. Showing the same scan again
    // keeps its mask and the state of the button.
    if (oct != m_oct)
        dropMask();
    m_oct = oct;
    showOCTScanInfo(m_oct->getMetaInfo());
    {
        // Only marks the row: the list's announcement would bring the scan
        // back here as if the user had chosen it.
        const QSignalBlocker quiet(m_octSelectionWidget);
        m_octSelectionWidget->setSelected(m_oct.get());
    }
    // The localizer gets the scan before setActiveBScan below sets a slice on it.
    m_localizerWidget->setOCT(m_oct);
    m_segmentationSelectionWidget->updateList(m_oct);

    // 49 B-scans give 24 and a single one gives 0. Without B-scans the result is 0 too, which
    // showBScanInfo rejects, leaving its list empty.
    const int middle = static_cast<int>(m_oct->getNrOfBScans() / 2);
    setActiveBScan(middle);
    emit bScanSelected(middle);
    std::cout << detail::checkMessage(__FILE__, operation, QStringLiteral("done")) << std::endl;
}

void OCTScanControlWidget::setActiveBScan(int bScanIndex)
{
    KRV_OCT_CHECK(!m_oct, "krv::oct::OCTScanControlWidget::setActiveBScan", "OCT scan is null.");
    showBScanInfo(bScanIndex);
    m_localizerWidget->setActiveSlice(bScanIndex);
}

void OCTScanControlWidget::setActiveAScan(int aScanIndex)
{
    m_localizerWidget->setActivePosition(aScanIndex);
}

// The panel stores no index of its own; the localizer's active slice is the one that counts.
// Throws without a scan, as setActiveBScan does.
void OCTScanControlWidget::refresh()
{
    setActiveBScan(m_localizerWidget->getActiveSlice());
}

void OCTScanControlWidget::clearOCT()
{
    // The lines describe the scan that was shown: next to another scan, or
    // next to none after a scan failed to load, they would mislead.
    m_octInfoList->clear();
    m_bScanInfoList->clear();
    m_localizerWidget->clear();
    m_oct.reset();
    dropMask();
    m_segmentationSelectionWidget->updateList(OCTScanPtr());
}

void OCTScanControlWidget::setOCTScanSegmentation(OCTScanSegPtr octScanSeg)
{
    constexpr const char* operation = "krv::oct::OCTScanControlWidget::setOCTScanSegmentation";
    KRV_OCT_CHECK(!octScanSeg, operation, "OCT scan segmentation is null.");
    const OCTScanPtr scan = octScanSeg->getOCTScan();
    KRV_OCT_CHECK(!scan, operation, "OCT scan is null.");
    // Masks are drawn on the localizer image.
    const bool hasLocalizer = !scan->getLocalizer().isNull();
    // The tooltip explains only a missing localizer: for a pattern that cannot be segmented, the
    // button is off without a reason shown.
    m_btnEditMask->setEnabled(isSegmentablePattern(scan->getScanPattern()) && hasLocalizer);
    m_btnEditMask->setToolTip(hasLocalizer ? QString() : noLocalizerForMasks());

    const SegmentationMaskPtr mask = octScanSeg->getSegmentationMask();
    KRV_OCT_CHECK(!mask, operation, "Mask is null.");
    m_localizerWidget->setMask(mask);
    // Set only once the localizer has accepted the mask; if that throws, m_mask remains the former
    // one.
    m_mask = mask;
    m_segmentationSelectionWidget->setSelectedSegmentation(octScanSeg);
}

// Differs from setOCTScanSegmentation in leaving the button and the list's selection alone.
void OCTScanControlWidget::updateMask(OCTScanSegPtr segmentation)
{
    constexpr const char* operation = "krv::oct::OCTScanControlWidget::updateMask";
    KRV_OCT_CHECK(!segmentation, operation, "OCT scan segmentation is null.");
    const SegmentationMaskPtr mask = segmentation->getSegmentationMask();
    KRV_OCT_CHECK(!mask, operation, "Mask is null.");
    m_localizerWidget->setMask(mask);
    m_mask = mask;
}

void OCTScanControlWidget::openEditMaskFrame()
{
    constexpr const char* operation = "krv::oct::OCTScanControlWidget::openEditMaskFrame";
    KRV_OCT_CHECK(!m_activeRegionTool, operation, "Active region tool is null.");
    KRV_OCT_CHECK(!m_oct, operation, "OCT is null.");
    if (!m_oct->getLocalizer()) {
        showError(QStringLiteral("Mask Editing Dialog Error"), noLocalizerForMasks());
        return;
    }

    // Declared before the loan, and so destroyed after it: the tool leaves the scene before the
    // dialog goes with its viewer.
    EditMaskDialog dialog;
    LocalizerGraphicsViewer* viewer = dialog.getLocalizerViewer();
    // Showing the scan empties the viewer's scene, so the tool joins after it.
    std::unique_ptr<SceneLoan> loan;
    try {
        viewer->setOCT(m_oct);
        viewer->fitImageInView();
        loan = std::make_unique<SceneLoan>(*m_activeRegionTool, *viewer->scene());
        // The tool is reused, so a polygon left from an earlier dialog must go.
        m_activeRegionTool->resetPolygon();
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Mask Editing Dialog Error"),
                  QStringLiteral("Setting the OCT in the mask editing dialog failed:\n")
                      + QString::fromUtf8(error.what()));
    }
    // The dialog is new on each call, so this connection ends with it and does not pile up.
    KRV_ASSERT(connect(&dialog, SIGNAL(btnClearClicked()), this, SLOT(deleteAllMasks())));

    // An item can grab the mouse only within a scene. If the viewer threw before the loan was
    // made, the tool has none, and the dialog opens without drawing.
    if (m_activeRegionTool->scene())
        m_activeRegionTool->grabMouse();
    dialog.setFixedSize(viewer->size());
    // Blocks in an event loop of its own, in which polygonCreated and deleteAllMasks are called.
    dialog.exec();
}

// The two steps fail differently: if adding fails, the localizer is not touched; if showing fails,
// the polygon is in the mask already and stays there.
void OCTScanControlWidget::polygonCreated(QPolygonF polygonPoints)
{
    KRV_OCT_CHECK(!m_mask, "krv::oct::OCTScanControlWidget::polygonCreated", "Mask is null.");
    try {
        m_mask->addPolygon(polygonPoints);
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Adding Polygon Error"),
                  QStringLiteral("Adding the polygon to the mask failed:\n") + QString::fromUtf8(error.what()));
        return;
    }
    try {
        m_localizerWidget->setMask(m_mask);
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Setting the Mask Failed"),
                  QStringLiteral("Setting the edited mask failed:\n") + QString::fromUtf8(error.what()));
    }
}

void OCTScanControlWidget::deleteAllMasks()
{
    constexpr const char* operation = "krv::oct::OCTScanControlWidget::deleteAllMasks";
    KRV_OCT_CHECK(!m_mask, operation, "Mask is null.");
    KRV_OCT_CHECK(!m_activeRegionTool, operation, "Active region tool is null.");
    try {
        // Empties the whole mask, not just the polygons drawn in this dialog. If it throws, the
        // tool's outline and the localizer are left as they are.
        m_mask->clear();
        m_activeRegionTool->resetPolygon();
        m_localizerWidget->setMask(m_mask);
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Deleting the Mask Failed"),
                  QStringLiteral("Deleting the mask failed:\n") + QString::fromUtf8(error.what()));
    }
}

// Deletes nothing itself: the receiver of deleteSegment does, and the list changes when
// updateSegmentationList is called. The box appears when no segmentation is selected.
void OCTScanControlWidget::btnDeleteSegmentationPressed()
{
    const OCTScanSegPtr segmentation = m_segmentationSelectionWidget->getSelectedSegmentation();
    if (segmentation) {
        emit deleteSegment(segmentation);
        return;
    }
    showError(QStringLiteral("Deleting the Segmentation Failed"),
              QStringLiteral("Deleting the segmentation failed: The OCT is null\n"));
}

} // namespace krv::oct
