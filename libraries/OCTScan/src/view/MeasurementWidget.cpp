/*
 * Lets the user choose two layer boundaries, a color map, limits and an opacity for a thickness
 * map, and tabulates the mean thickness of layer groups per ETDRS sector. A scan comes in through
 * setOCT, then its segmentation through setSegmentation, which refills the layer lists that setOCT
 * emptied. A choice goes from a control's slot to the image viewer and into the settings. The
 * sliders hold the limits in force; the line edits and the color bar follow them. The table is
 * measured afresh when the scan, the segmentation or the fovea changes, whatever boundaries the
 * lists show.
 */
#include "view/MeasurementWidget.h"

#include "view/ETDRSSector.h"
#include "view/OCTMeasurementViewer.h"
#include "view/QTableWidgetSelectedToClipboard.h"
#include "view/ScrollStrip.h"

#include "data/LayerName.h"
#include "data/OCTCheck.h"
#include "layerSeg/LayerUtils.h"

#include "Base/Exception.h"
#include "Base/Settings.h"
#include "GIViewers/TransferFunctionWidget.h"
#include "ImageLib/PredefinedTransferfunctions.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <optional>

namespace krv::oct {

namespace {

// The user's choices are kept under these names, so changing a string loses what is already
// stored. The limits, opacity and color map are read once in readSettings; the two layer ids wait
// for updateLayerSelection, since the lists have no entries before a segmentation is set.
const QString minKey = QStringLiteral("Gui/thicknessMap/colorTransferMin");
const QString maxKey = QStringLiteral("Gui/thicknessMap/colorTransferMax");
const QString alphaKey = QStringLiteral("Gui/thicknessMap/colorTransferAlpha");
const QString mapKey = QStringLiteral("Gui/thicknessMap/colorTransferMap");
const QString topLayerKey = QStringLiteral("Gui/thicknessMap/topLayerId");
const QString bottomLayerKey = QStringLiteral("Gui/thicknessMap/bottomLayerId");

// The limits are in micrometres, but the transparency is a fraction from 0 to 1 that the slider
// shows in percent: 0.5 puts it at 50.
constexpr double defaultLowerLimit = 200.0;
constexpr double defaultUpperLimit = 400.0;
constexpr double defaultTransparency = 0.5;
constexpr int defaultColorMap = krv::PredefinedTransferfunctions::RAINBOW;
const QString defaultTopLayer = QStringLiteral("ILM");
const QString defaultBottomLayer = QStringLiteral("BM");

// Limits in micrometres; the lower one stays below the upper one.
constexpr int lowestLimit = 0;
// The lower limit runs from 0 to 499 and the upper one from 1 to 500, so a limit pushed one step
// away from the other still fits its slider.
constexpr int highestLimit = 500;
constexpr int limitTicks = 5;

constexpr int sliderWidth = 150;
constexpr int editWidth = 40;
constexpr int resultsHeight = 260;
constexpr int columnWidth = 70;

// Shown in a cell whose sector and layer group have no samples.
const QString noValue = QStringLiteral("-");

// Built from the code point, so the encoding of the source file does not matter.
QString micro()
{
    return QString(QChar(0x00B5));
}

// The layer groups of the table's rows, top to bottom, and the boundaries
// whose distance each one is.
struct LayerGroup
{
    // Only the header is shown; upper and lower are ids for LayerName::getLayerNameById. The
    // position in layerGroups is the table row and also the inner key of m_measurements.
    const char* header;
    const char* upper;
    const char* lower;
};

// The lower boundary of each of the first five groups is the upper one of the next, so they divide
// the span from ILM to BM that the last group measures as a whole.
const LayerGroup layerGroups[] = {
    {"NFL", "ILM", "GCL"},
    {"GCL + IPL", "GCL", "INL"},
    {"INL + OPL", "INL", "ONL"},
    {"ONL", "ONL", "ISe"},
    {"RPE-OS Complex", "ISe", "BM"},
    {"Complete Retina", "ILM", "BM"},
};
// Sizes the table, the sample lists and the look-up arrays, so a new group needs only a new entry
// above.
constexpr int groupCount = int(std::size(layerGroups));

// The id, not the position, is the item data and the stored setting; entries can therefore change
// places without changing a stored choice.
struct ColorMapEntry
{
    const char* text;
    krv::PredefinedTransferfunctions::ColorMaps id;
};

// The first entry stays selected when the stored id matches none of these.
const ColorMapEntry colorMaps[] = {
    {"Gray", krv::PredefinedTransferfunctions::GRAY},
    {"Temperature", krv::PredefinedTransferfunctions::TEMPERATURE},
    {"Rainbow", krv::PredefinedTransferfunctions::RAINBOW},
    {"Rainbow Light", krv::PredefinedTransferfunctions::RAINBOW_LIGHT},
    {"Rainbow Inverted", krv::PredefinedTransferfunctions::RAINBOW_INVERTED},
    {"Glow", krv::PredefinedTransferfunctions::GLOW},
    {"Blue-Red", krv::PredefinedTransferfunctions::BLUE_RED},
};

const QString colorTransferFailed = QStringLiteral("Setting thickness map color transfer function failed:\n");

// The boundary's matrix when the segmentation has it; getVolumeLayer
// refuses a boundary that no B-scan carries.
LayerMatrixPtr presentLayer(OCTScanSegmentation& segmentation, const LayerNamePtr& name)
{
    // Names are compared by value, since two pointers may stand for the same boundary. A null name
    // finds nothing, and null entries of the list are skipped.
    const QList<LayerNamePtr> names = segmentation.getAllLayerNames();
    const bool present = name && std::any_of(names.begin(), names.end(), [&name](const LayerNamePtr& candidate) {
                             return candidate && *candidate == *name;
                         });
    if (!present)
        return LayerMatrixPtr();
    const LayerMatrixPtr layer = segmentation.getVolumeLayer(name);
    // An empty matrix is returned as null, so that callers have one case of a missing boundary to
    // test.
    return layer && !layer->isEmpty() ? layer : LayerMatrixPtr();
}

// Rows are B-scans and columns are A-scans. The null test comes first, so a missing matrix covers
// nothing and callers may pass one unchecked.
template <typename Matrix>
bool covers(const QSharedPointer<Matrix>& matrix, unsigned bScan, unsigned aScan)
{
    return matrix && bScan < matrix->rows() && aScan < matrix->columns();
}

// A stored limit as a slider position in [lowest, highest]; whatever a
// store edited by hand holds, not a number included.
int limitOf(double stored, int lowest, int highest)
{
    // Written as a negation because every comparison with NaN is false: NaN ends up at the lowest
    // limit. Both bounds are checked before the conversion, as a double outside the range of int
    // must not be converted. With 0 and 499, 250.9 gives 250 and 720 gives 499.
    if (!(stored >= lowest))
        return lowest;
    if (stored >= highest)
        return highest;
    return int(stored);
}

// A typed limit when it is a number from lowest to highest.
std::optional<int> typedLimit(const QString& text, int lowest, int highest)
{
    // Text that is no integer, or one too large for int, leaves parsed false. The bounds are the
    // caller's, so they can be narrower than those of the edit's validator.
    bool parsed = false;
    const int value = text.toInt(&parsed, 10);
    if (!parsed || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// The slider position of a stored opacity: rounded, since a stored
// 29 / 100.0 times 100 lies just below 29.
int percentOf(double alpha)
{
    // The negation also sends NaN to 0, and the minimum holds larger values at 100: 1.7 gives 100.
    if (!(alpha >= 0.0))
        return 0;
    return int(std::lround(std::min(alpha, 1.0) * 100.0));
}

QSlider* limitSlider(int minimum, int maximum, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setMaximumWidth(sliderWidth);
    return slider;
}

// The validator knows just the fixed range of the edit. Whether a number also fits the other limit
// is decided by typedLimit in the textChanged slots. The edit is the validator's parent and
// deletes it.
QLineEdit* limitEdit(int minimum, int maximum, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QIntValidator(minimum, maximum, edit));
    edit->setMaximumWidth(editWidth);
    return edit;
}

// Writes a value that is already being applied. Unblocked, textChanged would run the edit's slot
// and apply and store the limit a second time.
void showBlocked(QLineEdit* edit, int value)
{
    const QSignalBlocker blocker(edit);
    edit->setText(QString::number(value));
}

// Each call needs a new item, because the layout it is added to takes ownership.
QSpacerItem* gap()
{
    return new QSpacerItem(0, 20, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace

// The order matters: readSettings needs the controls, the viewer and the color bar to exist, and
// connectControls comes last so that filling the controls neither runs their slots nor writes the
// settings back.
MeasurementWidget::MeasurementWidget()
{
    auto* layout = new QVBoxLayout(this);
    auto* upper = new QWidget(this);
    auto* upperLayout = new QHBoxLayout(upper);
    // The options are taller than a small screen leaves beside the table.
    upperLayout->addWidget(new ScrollStrip(Qt::Vertical, createRenderingOptions(), upper));
    m_imageViewer = new OCTMeasurementViewer(upper);
    m_imageViewer->setObjectName(QStringLiteral("imageViewer"));
    m_imageViewer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    upperLayout->addWidget(m_imageViewer);
    layout->addWidget(upper);
    layout->addWidget(createResults(), 1);

    readSettings();
    createTableItems();
    // Registers every sector and row with an empty list. updateMeasurementsTable relies on these
    // keys: it skips a sector that is not in the map and visits just the rows found there.
    for (int sector = 0; sector < ETDRSSector::count; ++sector) {
        for (int row = 0; row < groupCount; ++row)
            m_measurements[sector][row] = QList<double>();
    }
    connectControls();
}

MeasurementWidget::~MeasurementWidget() = default;

// ---- construction ---------------------------------------------------------

QWidget* MeasurementWidget::createRenderingOptions()
{
    auto* box = new QGroupBox(QStringLiteral("Rendering Options"), this);
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    auto* grid = new QGridLayout(box);

    m_layerNameListTop = new QComboBox(box);
    m_layerNameListTop->setObjectName(QStringLiteral("layerNameListTop"));
    m_layerNameListBottom = new QComboBox(box);
    m_layerNameListBottom->setObjectName(QStringLiteral("layerNameListBottom"));
    m_transferFunctionList = new QComboBox(box);
    m_transferFunctionList->setObjectName(QStringLiteral("transferFunctionList"));
    for (const ColorMapEntry& entry : colorMaps)
        m_transferFunctionList->addItem(QString::fromLatin1(entry.text), int(entry.id));

    // Each limit slider lies over a disabled one of the same range, whose
    // handle marks the measured extreme.
    m_transferUpperBackgroundSlider = limitSlider(lowestLimit + 1, highestLimit, box);
    m_transferUpperBackgroundSlider->setObjectName(QStringLiteral("transferUpperBackgroundSlider"));
    m_transferUpperBackgroundSlider->setEnabled(false);
    // Both sliders go into the same grid cell, and siblings created later are stacked on top.
    // Creating the limit slider after its background one keeps it within reach of the mouse.
    m_transferUpperSlider = limitSlider(lowestLimit + 1, highestLimit, box);
    m_transferUpperSlider->setObjectName(QStringLiteral("transferUpperSlider"));
    m_transferLowerBackgroundSlider = limitSlider(lowestLimit, highestLimit - 1, box);
    m_transferLowerBackgroundSlider->setObjectName(QStringLiteral("transferLowerBackgroundSlider"));
    m_transferLowerBackgroundSlider->setEnabled(false);
    m_transferLowerSlider = limitSlider(lowestLimit, highestLimit - 1, box);
    m_transferLowerSlider->setObjectName(QStringLiteral("transferLowerSlider"));
    m_transferUpperEdit = limitEdit(lowestLimit + 1, highestLimit, box);
    m_transferUpperEdit->setObjectName(QStringLiteral("transferUpperEdit"));
    m_transferLowerEdit = limitEdit(lowestLimit, highestLimit - 1, box);
    m_transferLowerEdit->setObjectName(QStringLiteral("transferLowerEdit"));
    m_transferAlphaSlider = limitSlider(0, 100, box);
    m_transferAlphaSlider->setObjectName(QStringLiteral("transferAlphaSlider"));

    m_colorBar = new krv::TransferFunctionWidget(box);
    m_colorBar->setObjectName(QStringLiteral("colorBar"));
    m_colorBar->resetLabelTicks(limitTicks);
    m_colorBar->setLabelSuffix(micro() + QStringLiteral("m"));

    grid->addWidget(new QLabel(QStringLiteral("Top Layer:"), box), 0, 0, 1, 2);
    grid->addWidget(m_layerNameListTop, 1, 0, 1, 2);
    grid->addItem(gap(), 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("Bottom Layer:"), box), 3, 0, 1, 2);
    grid->addWidget(m_layerNameListBottom, 4, 0, 1, 2);
    grid->addItem(gap(), 5, 0);
    grid->addWidget(new QLabel(QStringLiteral("Color Table:"), box), 6, 0, 1, 2);
    grid->addWidget(m_transferFunctionList, 7, 0, 1, 2);
    grid->addItem(gap(), 8, 0);
    grid->addWidget(new QLabel(QStringLiteral("Upper Limit (") + micro() + QStringLiteral("m):"), box), 9, 0);
    grid->addWidget(m_transferUpperEdit, 9, 1);
    grid->addWidget(m_transferUpperBackgroundSlider, 10, 0, 1, 2);
    grid->addWidget(m_transferUpperSlider, 10, 0, 1, 2);
    grid->addWidget(m_colorBar, 11, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Lower Limit (") + micro() + QStringLiteral("m):"), box), 12, 0);
    grid->addWidget(m_transferLowerEdit, 12, 1);
    grid->addWidget(m_transferLowerBackgroundSlider, 13, 0, 1, 2);
    grid->addWidget(m_transferLowerSlider, 13, 0, 1, 2);
    grid->addItem(gap(), 14, 0);
    grid->addWidget(new QLabel(QStringLiteral("Transparency:"), box), 15, 0, 1, 2);
    grid->addWidget(m_transferAlphaSlider, 16, 0, 1, 2);
    // The last row takes the spare height, so the controls above stay together at the top.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::MinimumExpanding), 17, 0);
    return box;
}

QWidget* MeasurementWidget::createResults()
{
    auto* box = new QGroupBox(QStringLiteral("Results (Thickness in ") + micro() + QStringLiteral("m)"), this);
    box->setFixedHeight(resultsHeight);
    box->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(box);
    m_table = new QTableWidgetSelectedToClipboard(groupCount, ETDRSSector::count, box);
    m_table->setObjectName(QStringLiteral("measurementsTable"));
    m_table->horizontalHeader()->setDefaultSectionSize(columnWidth);
    layout->addWidget(m_table);
    return box;
}

void MeasurementWidget::readSettings()
{
    // A store edited by hand may hold limits out of range or the wrong way
    // round; they are taken as a slider would leave them.
    const int lower = limitOf(krv::Settings::get(minKey, defaultLowerLimit), lowestLimit, highestLimit - 1);
    // The two limits are first bounded one by one, then put in order. Stored limits of 300 and 250
    // become 300 and 301; since lower is at most 499, lower + 1 is still in range.
    int upper = limitOf(krv::Settings::get(maxKey, defaultUpperLimit), lowestLimit + 1, highestLimit);
    if (upper <= lower)
        upper = lower + 1;
    const double alpha = krv::Settings::get(alphaKey, defaultTransparency);
    const int colorMap = krv::Settings::get(mapKey, defaultColorMap);

    // No slot is connected yet, so slider and edit are each set here.
    m_transferLowerSlider->setValue(lower);
    m_transferLowerEdit->setText(QString::number(lower));
    m_transferUpperSlider->setValue(upper);
    m_transferUpperEdit->setText(QString::number(upper));
    m_transferAlphaSlider->setValue(percentOf(alpha));
    // With nothing measured, the background handles rest at the two ends of the range.
    m_transferLowerBackgroundSlider->setValue(lowestLimit);
    m_transferUpperBackgroundSlider->setValue(highestLimit);
    // An unknown id gives -1 and leaves the entry selected that the list already shows.
    const int index = m_transferFunctionList->findData(colorMap);
    if (index >= 0)
        m_transferFunctionList->setCurrentIndex(index);
    // The viewer has the same colours as the bar before any segmentation.
    showLimits(lower, upper);
}

void MeasurementWidget::createTableItems()
{
    for (int sector = 0; sector < ETDRSSector::count; ++sector) {
        // The column comes from tableColumn, not from the sector number. updateMeasurementsTable
        // places its values through the same mapping, which keeps them under the right header.
        m_table->setHorizontalHeaderItem(ETDRSSector::tableColumn(sector),
                                         new QTableWidgetItem(ETDRSSector::name(sector)));
    }
    // Each cell gets its item here, because updateMeasurementsTable writes through item(), which
    // returns null for a cell without one.
    for (int row = 0; row < groupCount; ++row) {
        m_table->setVerticalHeaderItem(row, new QTableWidgetItem(QString::fromLatin1(layerGroups[row].header)));
        for (int column = 0; column < ETDRSSector::count; ++column) {
            // Results are copied into papers: they can be selected, never
            // typed over.
            auto* cell = new QTableWidgetItem(noValue);
            cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            m_table->setItem(row, column, cell);
        }
    }
}

// Signals and slots are matched by their text at run time: a renamed slot still compiles, and only
// the failed connect shows the mistake. To be called once, after the controls have their initial
// values.
void MeasurementWidget::connectControls()
{
    KRV_ASSERT(connect(m_layerNameListTop, SIGNAL(currentIndexChanged(int)), this, SLOT(layerNameTopSelected(int))));
    KRV_ASSERT(connect(m_layerNameListBottom, SIGNAL(currentIndexChanged(int)), this,
                       SLOT(layerNameBottomSelected(int))));
    KRV_ASSERT(connect(m_transferFunctionList, SIGNAL(currentIndexChanged(int)), this,
                       SLOT(transferFunctionSelected(int))));
    KRV_ASSERT(connect(m_transferLowerSlider, SIGNAL(valueChanged(int)), this, SLOT(transferLowerChanged(int))));
    KRV_ASSERT(connect(m_transferUpperSlider, SIGNAL(valueChanged(int)), this, SLOT(transferUpperChanged(int))));
    KRV_ASSERT(connect(m_transferAlphaSlider, SIGNAL(valueChanged(int)), this, SLOT(transparencyChanged(int))));
    KRV_ASSERT(connect(m_transferLowerEdit, SIGNAL(textChanged(QString)), this,
                       SLOT(transferLowerEditChanged(QString))));
    KRV_ASSERT(connect(m_transferUpperEdit, SIGNAL(textChanged(QString)), this,
                       SLOT(transferUpperEditChanged(QString))));
    KRV_ASSERT(connect(m_imageViewer, SIGNAL(foveaMoved(CoordOnLocalizer)), this,
                       SLOT(foveaMoved(CoordOnLocalizer))));
    // The textChanged slots ignore a number that is not usable yet; these two put the valid limit
    // back when the typing ends.
    KRV_ASSERT(connect(m_transferLowerEdit, SIGNAL(editingFinished()), this, SLOT(showLowerLimitInForce())));
    KRV_ASSERT(connect(m_transferUpperEdit, SIGNAL(editingFinished()), this, SLOT(showUpperLimitInForce())));
}

// ---- scan and segmentation ------------------------------------------------

void MeasurementWidget::setOCT(OCTScanPtr oct)
{
    // The check is given the case to refuse, not the one required.
    KRV_OCT_CHECK(!oct, "krv::oct::MeasurementWidget::setOCT", "OCT scan is null.");
    // Loading comes before the assignment, so if it throws, the widget keeps its former scan.
    oct->ensureLoaded();
    m_oct = oct;
    m_imageViewer->setOCT(oct);
    // The boundaries belong to a segmentation, so the lists stay empty and disabled until
    // updateLayerSelection adds names. The blocker keeps the emptying from reaching the layer
    // slots.
    for (QComboBox* list : {m_layerNameListTop, m_layerNameListBottom}) {
        const QSignalBlocker blocker(list);
        list->clear();
        list->setEnabled(false);
    }
    updateMeasurementsTable();
}

// Without scan and segmentation, updateMeasurementsTable and getThicknessRange return early, so a
// later fovea move does no harm to the emptied table. Limits, colors and opacity stay as chosen.
void MeasurementWidget::clearOCT()
{
    m_imageViewer->clear();
    m_table->clearAllMeasurements();
    m_oct.reset();
    m_segmentation.reset();
}

void MeasurementWidget::updateView()
{
    m_imageViewer->renderThicknessMap();
}

void MeasurementWidget::setSegmentation(OCTScanSegPtr seg)
{
    KRV_OCT_CHECK(!seg, "krv::oct::MeasurementWidget::setSegmentation", "OCT scan segmentation is null.");
    // The viewer gets the segmentation before updateLayerSelection hands it the two boundaries.
    // The table needs the scan too and stays unchanged while none is set.
    m_segmentation = seg;
    m_imageViewer->setSegmentation(seg);
    updateLayerSelection(seg);
    updateMeasurementsTable();
}

void MeasurementWidget::updateLayerSelection(OCTScanSegPtr seg)
{
    KRV_OCT_CHECK(!seg, "krv::oct::MeasurementWidget::updateLayerSelection", "OCT scan segmentation is null.");
    {
        // The choice below is the stored one; it is not stored again.
        const QSignalBlocker topBlocker(m_layerNameListTop);
        const QSignalBlocker bottomBlocker(m_layerNameListBottom);
        m_layerNameListTop->clear();
        m_layerNameListBottom->clear();

        // Null names are removed before the sort, whose comparison dereferences both sides. The
        // stable sort leaves boundaries of equal depth order in the order given.
        QList<LayerNamePtr> names = seg->getAllLayerNames();
        names.removeAll(LayerNamePtr());
        std::stable_sort(names.begin(), names.end(), [](const LayerNamePtr& a, const LayerNamePtr& b) {
            return a->getDepthOrder() < b->getDepthOrder();
        });
        for (const LayerNamePtr& name : std::as_const(names)) {
            // The coarse boundaries are steps of the segmentation, no result.
            if (!name->isExportable())
                continue;
            // Both lists get the same entries in the same order, so one index means the same
            // boundary in either; the search below relies on it. The short name is shown, and the
            // id is kept as item data.
            for (QComboBox* list : {m_layerNameListTop, m_layerNameListBottom}) {
                list->addItem(name->getShortName(), name->getId());
                list->setEnabled(true);
            }
        }

        const QString topId = krv::Settings::get(topLayerKey, defaultTopLayer);
        const QString bottomId = krv::Settings::get(bottomLayerKey, defaultBottomLayer);
        bool topFound = false;
        bool bottomFound = false;
        // The count of one list serves for both. A stored id that this segmentation lacks leaves
        // its flag false, and the setting itself is not changed.
        for (int i = 0; i < m_layerNameListTop->count(); ++i) {
            if (m_layerNameListTop->itemData(i).toString() == topId) {
                setTopLayer(i);
                topFound = true;
            }
            if (m_layerNameListBottom->itemData(i).toString() == bottomId) {
                setBottomLayer(i);
                bottomFound = true;
            }
        }
        // By default the innermost and the outermost boundary.
        if (!topFound && m_layerNameListTop->count() > 0)
            setTopLayer(0);
        if (!bottomFound && m_layerNameListBottom->count() > 0)
            setBottomLayer(m_layerNameListBottom->count() - 1);
    }
    // The blocked lists did not run their slots, so the measured extremes are brought up to date
    // here, once for both boundaries.
    updateBackgroundSliders();
    try {
        // Gives the viewer the values the controls already show. The color bar needs no update, as
        // neither the map nor the limits have changed.
        m_imageViewer->setColorTransferFunction(
            krv::PredefinedTransferfunctions::ColorMaps(currentColorMap()), m_transferLowerSlider->value(),
            m_transferUpperSlider->value(), transparency());
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Error setting the color transfer function"), colorTransferFailed, error);
    }
}

// Used while the list's signals are blocked: selecting the entry does not run
// layerNameTopSelected, so the viewer has to be told here.
void MeasurementWidget::setTopLayer(int index)
{
    m_layerNameListTop->setCurrentIndex(index);
    m_imageViewer->setTopLayerName(LayerName::getLayerNameById(m_layerNameListTop->itemData(index).toString()));
}

void MeasurementWidget::setBottomLayer(int index)
{
    m_layerNameListBottom->setCurrentIndex(index);
    m_imageViewer->setBottomLayerName(
        LayerName::getLayerNameById(m_layerNameListBottom->itemData(index).toString()));
}

// ---- thickness range ------------------------------------------------------

void MeasurementWidget::getThicknessRange(int& minimum, int& maximum)
{
    // Each early return leaves both arguments as the caller set them, so they must hold usable
    // values beforehand.
    if (!m_segmentation || !m_oct)
        return;
    const LayerMatrixPtr top =
        presentLayer(*m_segmentation, LayerName::getLayerNameById(m_layerNameListTop->currentData().toString()));
    const LayerMatrixPtr bottom = presentLayer(
        *m_segmentation, LayerName::getLayerNameById(m_layerNameListBottom->currentData().toString()));
    if (!top || !bottom)
        return;
    const LayerMatrixPtr thickness = LayerUtils::subtractLayers(top, bottom);
    if (!thickness || thickness->isEmpty())
        return;
    // Runs over all elements of the difference as one contiguous block. The segmentation mask is
    // not consulted here, unlike in the table.
    const auto extremes = std::minmax_element(thickness->data(), thickness->data() + thickness->size());
    // The difference counts image rows, and the factor turns rows into micrometres. With a spacing
    // of 0.0039, a row is 3.9 micrometres and a difference of 81 rows, 315.9, is cut to 315.
    const double micrometresPerRow = 1000.0 * m_oct->getSliceSpacing().y;
    minimum = int(*extremes.first * micrometresPerRow);
    maximum = int(*extremes.second * micrometresPerRow);
}

void MeasurementWidget::updateBackgroundSliders()
{
    // Starts from the full range, which remains when nothing can be measured.
    int minimum = lowestLimit;
    int maximum = highestLimit;
    getThicknessRange(minimum, maximum);
    // The sliders hold the values within their own ranges: a maximum of 620 puts the upper handle
    // at 500.
    m_transferLowerBackgroundSlider->setValue(minimum);
    m_transferUpperBackgroundSlider->setValue(maximum);
}

// ---- the user's choices ---------------------------------------------------

void MeasurementWidget::layerNameTopSelected(int index)
{
    // Only an emptied list has no current item, and it is emptied silently.
    if (index < 0)
        return;
    // The setting is written after the viewer has accepted the boundary, so a refused one is not
    // stored. The extremes follow last, as they are measured from the list's current entry.
    try {
        const QString id = m_layerNameListTop->itemData(index).toString();
        m_imageViewer->setTopLayerName(LayerName::getLayerNameById(id));
        krv::Settings::set(topLayerKey, id);
        updateBackgroundSliders();
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Error setting the top layer name"), QStringLiteral("Setting top layer name failed:\n"),
                  error);
    }
}

void MeasurementWidget::layerNameBottomSelected(int index)
{
    if (index < 0)
        return;
    // Same order as for the top layer: viewer, setting, measured extremes.
    try {
        const QString id = m_layerNameListBottom->itemData(index).toString();
        m_imageViewer->setBottomLayerName(LayerName::getLayerNameById(id));
        krv::Settings::set(bottomLayerKey, id);
        updateBackgroundSliders();
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Error setting the bottom layer name"),
                  QStringLiteral("Setting bottom layer name failed:\n"), error);
    }
}

void MeasurementWidget::transferFunctionSelected(int index)
{
    if (index < 0)
        return;
    // showLimits reads the map from the list, which already has the new entry as current.
    try {
        showLimits(m_transferLowerSlider->value(), m_transferUpperSlider->value());
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Error setting the thickness map color transfer function"), colorTransferFailed,
                  error);
        return;
    }
    // Reached only when the map could be applied; after an error the stored one stays. The limits
    // and the opacity, by contrast, are stored even then.
    krv::Settings::set(mapKey, m_transferFunctionList->itemData(index).toInt());
}

void MeasurementWidget::transferLowerChanged(int value)
{
    // Keeps lower < upper by pushing the upper limit ahead. With the upper limit at 400, a lower
    // one of 420 moves it to 421.
    int upper = m_transferUpperSlider->value();
    showBlocked(m_transferLowerEdit, value);
    if (value >= upper) {
        // The upper slider's own slot runs first and stores its value.
        upper = value + 1;
        showBlocked(m_transferUpperEdit, upper);
        // This runs transferUpperChanged at once. The lower slider already holds its new value, so
        // 421 against 420 passes there without pushing back, and the nested call stores the upper
        // limit; the call below stores the lower one.
        m_transferUpperSlider->setValue(upper);
    }
    applyLimits(value, upper, QStringLiteral("Error setting the lower value of the color transfer function"), minKey,
                value);
}

void MeasurementWidget::transferUpperChanged(int value)
{
    int lower = m_transferLowerSlider->value();
    showBlocked(m_transferUpperEdit, value);
    if (value <= lower) {
        // The mirror image: with the lower limit at 200, an upper one of 150 moves it to 149. As
        // the upper slider starts at 1, the result is at least 0.
        lower = value - 1;
        showBlocked(m_transferLowerEdit, lower);
        m_transferLowerSlider->setValue(lower);
    }
    applyLimits(lower, value, QStringLiteral("Error setting the upper value of the color transfer function"), maxKey,
                value);
}

void MeasurementWidget::transparencyChanged(int value)
{
    // The viewer is called directly instead of through showLimits, because the color bar is drawn
    // without the opacity.
    const double alpha = value / 100.0;
    try {
        m_imageViewer->setColorTransferFunction(krv::PredefinedTransferfunctions::ColorMaps(currentColorMap()),
                                                m_transferLowerSlider->value(), m_transferUpperSlider->value(),
                                                alpha);
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Error setting the transparency of the color transfer function"),
                  colorTransferFailed, error);
    }
    // Stored as a fraction, and also after an error: 29 is kept as 0.29, which percentOf turns
    // back into 29.
    krv::Settings::set(alphaKey, alpha);
}

void MeasurementWidget::transferLowerEditChanged(QString text)
{
    // A lower limit at or above the upper one is refused like one out of
    // range: the map would otherwise be drawn over an inverted range.
    const int upper = m_transferUpperSlider->value();
    const std::optional<int> value = typedLimit(text, lowestLimit, std::min(highestLimit - 1, upper - 1));
    if (!value)
        return;
    {
        // Unblocked, the slider's slot would rewrite the text while the user is typing and move
        // the cursor to its end. The handle moves all the same.
        const QSignalBlocker blocker(m_transferLowerSlider);
        m_transferLowerSlider->setValue(*value);
    }
    applyLimits(*value, upper, QStringLiteral("Error setting the color transfer function"), minKey, *value);
}

void MeasurementWidget::transferUpperEditChanged(QString text)
{
    // Typing 350 over a lower limit of 200 passes through 3 and 35, which are refused without a
    // message; the former upper limit stays in force until 350 is complete.
    const int lower = m_transferLowerSlider->value();
    const std::optional<int> value = typedLimit(text, std::max(lowestLimit + 1, lower + 1), highestLimit);
    if (!value)
        return;
    {
        const QSignalBlocker blocker(m_transferUpperSlider);
        m_transferUpperSlider->setValue(*value);
    }
    applyLimits(lower, *value, QStringLiteral("Error setting the color transfer function"), maxKey, *value);
}

void MeasurementWidget::applyLimits(int lower, int upper, const QString& errorTitle, const QString& key, int changed)
{
    // Applies both limits but stores only the one under key. A limit that was pushed along has
    // been stored by its own slider's slot.
    try {
        showLimits(lower, upper);
    } catch (const krv::Exception& error) {
        showError(errorTitle, colorTransferFailed, error);
    }
    // Kept also when the map could not follow: it is the user's choice.
    krv::Settings::set(key, changed);
}

void MeasurementWidget::showLowerLimitInForce()
{
    // Replaces a text that was refused, such as 450 typed as the lower limit when the upper one is
    // 400: the validator accepts it, but the slider was not moved, and its value is shown again.
    if (m_transferLowerEdit->text() != QString::number(m_transferLowerSlider->value()))
        showBlocked(m_transferLowerEdit, m_transferLowerSlider->value());
}

void MeasurementWidget::showUpperLimitInForce()
{
    // The same for the upper edit, for example 35 left standing while the lower limit is 200.
    if (m_transferUpperEdit->text() != QString::number(m_transferUpperSlider->value()))
        showBlocked(m_transferUpperEdit, m_transferUpperSlider->value());
}

// The viewer comes first: if it throws, the bar keeps its former colors and range too. Map and
// opacity are read from the controls, whereas the limits are passed in, as a slot may have worked
// out a new pair.
void MeasurementWidget::showLimits(int lower, int upper)
{
    const auto map = krv::PredefinedTransferfunctions::ColorMaps(currentColorMap());
    m_imageViewer->setColorTransferFunction(map, lower, upper, transparency());
    krv::PredefinedTransferfunctions bar(map);
    bar.setInputRange(lower, upper);
    m_colorBar->setTransferFunction(bar);
}

// The slider counts in percent, the viewer expects a fraction.
double MeasurementWidget::transparency() const
{
    return m_transferAlphaSlider->value() / 100.0;
}

// Gives the id kept as item data, not the position in the list, so it can be cast to ColorMaps.
int MeasurementWidget::currentColorMap() const
{
    return m_transferFunctionList->currentData().toInt();
}

void MeasurementWidget::showError(const QString& title, const QString& prefix, const krv::Exception& error)
{
    // Does not return until the user closes the box. The exception's text is read as UTF-8.
    QMessageBox::critical(this, title, prefix + QString::fromStdString(error.what()), QMessageBox::Ok);
}

// ---- measurement ----------------------------------------------------------

void MeasurementWidget::foveaMoved(CoordOnLocalizer)
{
    // Reached from a mouse release: nothing may leave through the event loop.
    try {
        // The boundaries have not changed, but the sector of an A-scan may have. The position
        // passed is not needed, because the viewer is asked for each sector.
        updateMeasurementsTable();
    } catch (const krv::Exception& error) {
        showError(QStringLiteral("Error measuring the thickness"), QStringLiteral("Measuring the thickness failed:\n"),
                  error);
    }
}

void MeasurementWidget::updateMeasurementsTable()
{
    if (!m_segmentation || !m_oct)
        return;
    // Only the samples are dropped. The sector and row keys must survive, since they decide below
    // what is collected and which cells are written.
    for (SampleLists& sector : m_measurements) {
        for (QList<double>& samples : sector)
            samples.clear();
    }
    const double axial = m_oct->getVolumeSpacing().y();

    // Each boundary is looked up once, and each group's pair before the
    // A-scans are visited.
    QMap<QString, LayerMatrixPtr> boundaries;
    // The six groups name twelve boundaries, of which six are distinct. The test is for the key,
    // not the value, so a boundary the segmentation lacks is kept as null and not looked up again.
    const auto boundary = [&](const char* id) {
        const QString key = QString::fromLatin1(id);
        if (!boundaries.contains(key))
            boundaries.insert(key, presentLayer(*m_segmentation, LayerName::getLayerNameById(key)));
        return boundaries.value(key);
    };
    LayerMatrixPtr uppers[groupCount];
    LayerMatrixPtr lowers[groupCount];
    for (int row = 0; row < groupCount; ++row) {
        uppers[row] = boundary(layerGroups[row].upper);
        lowers[row] = boundary(layerGroups[row].lower);
    }
    const SegmentationMaskPtr mask = m_segmentation->getSegmentationMask();
    // With no mask the matrix is null and covers nothing: no A-scan is counted and the cells show
    // a dash.
    const MaskMatrixPtr masked = mask ? mask->getMaskMatrix() : MaskMatrixPtr();

    const unsigned bScans = m_oct->getNrOfBScans();
    for (unsigned i = 0; i < bScans; ++i) {
        const QSharedPointer<BScan> bScan = m_oct->getBScan(i);
        const unsigned aScans = bScan->getNrOfAScans();
        for (unsigned j = 0; j < aScans; ++j) {
            // An A-scan the mask does not reach (a segmentation of another
            // shape) is left out like a masked one.
            if (!covers(masked, i, j) || (*masked)(i, j) != 0)
                continue;
            // The viewer decides by the position of the A-scan on the localizer. A result that is
            // no key of the map, such as one outside the grid, is skipped.
            const int sector = m_imageViewer->getETDRSSector(bScan->getAScanPosition(j));
            if (!m_measurements.contains(sector))
                continue;
            SampleLists& lists = m_measurements[sector];
            // The row key is also the index into uppers and lowers. A group lacking one of its
            // boundaries at this A-scan is passed over alone; the others still get their sample.
            for (auto row = lists.begin(); row != lists.end(); ++row) {
                const LayerMatrixPtr& upper = uppers[row.key()];
                const LayerMatrixPtr& lower = lowers[row.key()];
                if (!covers(upper, i, j) || !covers(lower, i, j))
                    continue;
                // Both rows are made int before the subtraction, so a difference below zero is
                // possible and abs makes it a distance. Rows 310 and 230 with a spacing of 0.004
                // give 80 * 0.004 = 0.32.
                row.value().append(std::abs(int((*lower)(i, j)) - int((*upper)(i, j))) * axial);
            }
        }
    }

    // Goes over all registered sectors and rows, also those without samples, so that a value of an
    // earlier measurement does not remain in its cell.
    for (auto sector = m_measurements.cbegin(); sector != m_measurements.cend(); ++sector) {
        const int column = ETDRSSector::tableColumn(sector.key());
        for (auto row = sector.value().cbegin(); row != sector.value().cend(); ++row) {
            const QList<double>& samples = row.value();
            QString text = noValue;
            // An empty list must not reach the division. The start value 0.0 makes the sum a
            // double, and each A-scan has the same weight in the mean.
            if (!samples.isEmpty()) {
                const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
                // The factor 1000 leads to the micrometres named in the title of the box: a mean
                // of 0.32 is shown as 320.00. Two decimals already make the text longer than the
                // field width of 3, so no blanks are added.
                text = QStringLiteral("%1").arg(mean * 1000.0, 3, 'f', 2, QLatin1Char(' '));
            }
            m_table->item(row.key(), column)->setText(text);
        }
    }
    m_table->update();
}

} // namespace krv::oct
