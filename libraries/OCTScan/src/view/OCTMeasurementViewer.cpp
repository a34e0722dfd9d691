/*
 * Draws the thickness between two boundaries of a segmentation as a coloured pixmap over a scan's
 * localizer, puts the ETDRS grid around a fovea that the mouse can move, and exports the picture.
 * setOCT drops the segmentation and resets the fovea, so it comes before setSegmentation. Layer
 * names, colours and limits may come before or after both, because their setters store the value
 * and end in renderThicknessMap, which draws what the members allow at that moment. The grid needs
 * a segmentation and a localizer; the map needs both boundaries as well. Scene coordinates are
 * localizer millimetres, so the geometry goes into the items unconverted. The viewer owns its map,
 * grid and marker items, and they enter and leave the scene through showOwnItem and dropOwnItem.
 */
#include "view/OCTMeasurementViewer.h"

#include "view/ETDRSSector.h"
#include "view/LocalizerGraphicsViewer.h"

#include "data/OCTCheck.h"
#include "layerSeg/LayerUtils.h"

#include "Base/Exception.h"
#include "Base/Settings.h"
#include "Base/UserDialogs.h"
#include "ImageLib/ImageConverters.h"
#include "ImageLib/ImageTools.h"
#include "Matrix2x2.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>

namespace krv::oct {

namespace {

// The value under this key is the full path of the last chosen file, not just its folder.
const char* const screenshotPathKey = "lastScreenshotExportPath";

// Grid geometry in millimetres.
constexpr double centreDiameter = 1.0;
constexpr double innerDiameter = 3.0;
constexpr double outerDiameter = 6.0;
// Pen widths are scene units, so the lines are 0.02 mm wide on the localizer and grow and shrink
// with the zoom.
constexpr double gridPenWidth = 0.02;
// Text is laid out in font units and would be many millimetres high in this scene; at this scale a
// label 16 units high covers 0.8 mm.
constexpr double labelScale = 0.05;

// The thickness map lies at 0, so the grid stays visible above it whichever of the two was added
// first.
constexpr double gridZ = 1.0;
constexpr double hoverMarkerZ = 10.0;

// A drag that ends within this distance of where it began has not moved
// the fovea.
constexpr double foveaTolerance = 1e-9;

// A single B-scan or a circle is drawn as a band this many A-scan spacings
// wide.
constexpr double bandWidthInAScans = 10.0;

// The items are unique pointers and cannot be copied, so the second list is taken by value and
// emptied into the first; callers pass a temporary.
void appendItems(OCTMeasurementViewer::GraphicsItems& items, OCTMeasurementViewer::GraphicsItems more)
{
    std::move(more.begin(), more.end(), std::back_inserter(items));
}

} // namespace

OCTMeasurementViewer::OCTMeasurementViewer(QWidget* parent) : GIImageViewer(parent)
{
    // The fovea travels under its own type name, through queued connections too.
    qRegisterMetaType<CoordOnLocalizer>("CoordOnLocalizer");
    // With this policy Qt emits customContextMenuRequested instead of calling contextMenuEvent.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A connection by signature strings is checked at run time, so a wrong signature shows up here
    // as a failed connect.
    KRV_ASSERT(connect(this, SIGNAL(customContextMenuRequested(const QPoint&)), this,
                       SLOT(showRightClickMenu(const QPoint&))));
    renderThicknessMap();
}

OCTMeasurementViewer::~OCTMeasurementViewer()
{
    // Takes the items out of the scene together with their guards while the viewer is still whole;
    // the base class is destroyed after the members that own them.
    clear();
}

// ---- content --------------------------------------------------------------

void OCTMeasurementViewer::setOCT(const OCTScanPtr& oct)
{
    constexpr const char* operation = "krv::oct::OCTMeasurementViewer::setOCT";
    KRV_OCT_CHECK(!oct, operation, "OCT scan is null.");
    // Everything that can fail comes first, so that a failure leaves the
    // view as it was.
    const CoordOnLocalizer centre = oct->getCenter();
    // May be null, which is no error here: the fovea is then still set and the view shows a note.
    const QSharedPointer<Localizer> localizer = oct->getLocalizer();

    removeETDRSGrid();
    removeThicknessImage();
    removeHoverMarker();
    setFovea(centre);
    // The old segmentation belongs to the previous scan; kept, it would be drawn over the new
    // localizer by the next renderThicknessMap.
    m_segmentation.reset();
    // The map and the grid are placed on the localizer; without it the
    // view stays empty and says why, and the fovea stays where it is.
    m_withoutLocalizer = !localizer;
    setPlaceholderText(m_withoutLocalizer ? LocalizerGraphicsViewer::noLocalizerText() : QString());
    setImage(localizer ? localizer->getImage() : krv::ImagePtr(), true);
    fitImageInView();
}

void OCTMeasurementViewer::setSegmentation(const OCTScanSegPtr& seg)
{
    KRV_OCT_CHECK(!seg, "krv::oct::OCTMeasurementViewer::setSegmentation", "OCT scan segmentation is null.");
    m_segmentation = seg;
    // A pair of the position and a flag that tells whether one was stored. Without one the fovea
    // stays where setOCT or a drag left it.
    const OCTScanSegmentation::FoveaPosition stored = m_segmentation->getFoveaPosition();
    if (stored.second) {
        std::cout << "OCTMeasurementViewer::setSegmentation: have fovea position" << std::endl;
        setFovea(stored.first);
    }
    // Comes after setFovea, because the grid is drawn around m_fovea.
    renderThicknessMap();
}

void OCTMeasurementViewer::setTopLayerName(const LayerNamePtr& layer)
{
    KRV_OCT_CHECK(!layer, "krv::oct::OCTMeasurementViewer::setTopLayerName", "Layer name is null.");
    // The name need not exist in the present segmentation: hasLayer decides at each drawing, and
    // an unknown name just leaves the map out. Changing both boundaries renders twice, with a
    // mixed pair in between.
    m_topLayer = layer;
    renderThicknessMap();
}

void OCTMeasurementViewer::setBottomLayerName(const LayerNamePtr& layer)
{
    KRV_OCT_CHECK(!layer, "krv::oct::OCTMeasurementViewer::setBottomLayerName", "Layer name is null.");
    m_bottomLayer = layer;
    renderThicknessMap();
}

void OCTMeasurementViewer::setColorTransferFunction(krv::PredefinedTransferfunctions::ColorMaps map, double lower,
                                                    double upper, double alpha)
{
    m_transparency = alpha;
    m_colorMap.setColorMap(map);
    // Kept in micrometres because the height of a pixel row is known only from the segmentation's
    // scan, which may not have been given yet.
    m_lowerLimit = lower;
    m_upperLimit = upper;
    renderThicknessMap();
}

void OCTMeasurementViewer::clear()
{
    // The viewer's own items go before clearImage, so that whatever happens to the scene there
    // cannot reach them.
    removeETDRSGrid();
    removeThicknessImage();
    m_segmentation.reset();
    m_fovea = CoordOnLocalizer();
    m_foveaAtPress = CoordOnLocalizer();
    removeHoverMarker();
    clearImage();
    m_withoutLocalizer = false;
    setPlaceholderText(QString());
}

// The own items belong to unique pointers; left in the scene, they would be deleted by it and once
// more by their owners. Segmentation, fovea and layer names are untouched, so the next
// renderThicknessMap can draw everything again.
void OCTMeasurementViewer::reinitScene()
{
    removeETDRSGrid();
    removeThicknessImage();
    removeHoverMarker();
    GIImageViewer::reinitScene();
}

void OCTMeasurementViewer::setFovea(const CoordOnLocalizer& fovea)
{
    m_fovea = fovea;
    // A release after the fovea was set from outside is no drag.
    m_foveaAtPress = fovea;
}

// ---- thickness map --------------------------------------------------------

void OCTMeasurementViewer::renderThicknessMap()
{
    // Drawn before the map's conditions are tested, so the grid appears even when a boundary is
    // missing.
    drawETDRSGrid();
    removeThicknessImage();
    if (m_segmentation && !m_withoutLocalizer) {
        const OCTScanPtr scan = m_segmentation->getOCTScan();
        // The names are tested first, so that getVolumeLayer is asked only for boundaries the
        // segmentation lists.
        if (scan && hasLayer(m_topLayer) && hasLayer(m_bottomLayer)) {
            const LayerMatrixPtr top = m_segmentation->getVolumeLayer(m_topLayer);
            const LayerMatrixPtr bottom = m_segmentation->getVolumeLayer(m_bottomLayer);
            if (top && bottom && !top->isEmpty() && !bottom->isEmpty())
                showThicknessImage(*scan, top, bottom);
        }
    }
    fitImageInView();
}

// Compares the names by value, not by pointer, so a name object taken from elsewhere still
// matches. Needs a segmentation; renderThicknessMap has tested that before it calls.
bool OCTMeasurementViewer::hasLayer(const LayerNamePtr& layer) const
{
    if (!layer)
        return false;
    const QList<LayerNamePtr> names = m_segmentation->getAllLayerNames();
    return std::any_of(names.begin(), names.end(),
                       [&layer](const LayerNamePtr& name) { return name && *name == *layer; });
}

void OCTMeasurementViewer::showThicknessImage(const OCTScan& scan, const LayerMatrixPtr& top,
                                              const LayerMatrixPtr& bottom)
{
    const MaskMatrixPtr mask = m_segmentation->getSegmentationMask()->getMaskMatrix();
    // As used below, x is the distance between A-scans, y the height of a pixel row in depth and z
    // the distance between B-scans, in millimetres.
    const Vector3d spacing = scan.getVolumeSpacing();
    const CoordOnLocalizer origin = scan.getVolumeOrigin();
    const Matrix2x2 orientation = scan.getOrientationOnLocalizer();
    // The columns of the orientation: along a B-scan, and from one B-scan to
    // the next.
    const CoordOnLocalizer along(orientation[0].x(), orientation[1].x());
    const CoordOnLocalizer across(orientation[0].y(), orientation[1].y());

    const CoordOnLocalizer columnStep = along * spacing.x();
    const bool volume = *scan.getScanPattern() == OCTScanPatternVolume();
    // A volume has one pixel row per B-scan, spacing.z() apart. Other patterns have no such
    // distance: with A-scans 0.012 mm apart their row becomes 0.12 mm wide, enough to be seen.
    const CoordOnLocalizer rowStep = across * (volume ? spacing.z() : spacing.x() * bandWidthInAScans);

    // The limits are micrometres; the map is coloured by pixel rows.
    const double micrometresPerRow = spacing.y() * 1000.0;
    // With rows 0.004 mm high a row is 4 micrometres, so limits of 200 and 400 become 50 and 100
    // rows. Set anew at each drawing, since another scan may have another row height.
    m_colorMap.setInputRange(m_lowerLimit / micrometresPerRow, m_upperLimit / micrometresPerRow);
    const krv::ImagePtr image = LayerUtils::RenderThicknessImage(top, bottom, m_colorMap, mask, m_transparency);

    auto item = std::make_unique<QGraphicsPixmapItem>(QPixmap::fromImage(krv::ImageConverters::makeQImage(image)));
    // Pixel (c, r) covers the parallelogram from origin + c columnStep +
    // r rowStep on: the A-scan positions are the pixels' corners.
    item->setTransform(QTransform(columnStep.x, columnStep.y, 0.0, rowStep.x, rowStep.y, 0.0, origin.x, origin.y,
                                  1.0));
    // A pixel of the map usually covers several localizer pixels; smoothing blends the colours
    // between neighbouring A-scans.
    item->setTransformationMode(Qt::SmoothTransformation);
    item->setZValue(0.0);
    showOwnItem(item.get());
    // The member is empty here because renderThicknessMap removed the old map first; assigning
    // over a shown item would delete it without releasing its guard. Moving the pointer leaves the
    // item's address, which the scene holds, unchanged.
    m_thicknessItem = std::move(item);
}

void OCTMeasurementViewer::removeThicknessImage()
{
    dropOwnItem(m_thicknessItem);
}

// ---- grid -----------------------------------------------------------------

void OCTMeasurementViewer::drawETDRSGrid()
{
    // Makes repeated calls harmless to the scene: mouseMoveEvent calls this for each step of a
    // drag, and the old grid must not pile up.
    removeETDRSGrid();
    if (!m_segmentation || m_withoutLocalizer)
        return;
    const QColor colour(Qt::blue);
    // Nasal and temporal change sides between the eyes; getETDRSSector asks the same question, so
    // labels and measured sectors agree.
    const bool mirrored = ETDRSSector::isRightEye(m_segmentation->getOCTScan());

    // Circles, then diagonals, then labels.
    GraphicsItems items =
        createETDRSCircles(m_fovea, colour, gridPenWidth, {centreDiameter, innerDiameter, outerDiameter});
    appendItems(items, createETDRSDiagonals(m_fovea, colour, gridPenWidth, centreDiameter, outerDiameter));
    appendItems(items, createETDRSLabels(m_fovea, colour, labelScale, centreDiameter, innerDiameter, outerDiameter,
                                         mirrored));
    for (const std::unique_ptr<QGraphicsItem>& item : items) {
        item->setZValue(gridZ);
        showOwnItem(item.get());
    }
    m_gridItems = std::move(items);
}

void OCTMeasurementViewer::removeETDRSGrid()
{
    for (std::unique_ptr<QGraphicsItem>& item : m_gridItems)
        dropOwnItem(item);
    // dropOwnItem leaves null pointers behind; renderImage dereferences the entries untested, so
    // they must not stay in the list.
    m_gridItems.clear();
}

int OCTMeasurementViewer::getETDRSSector(const CoordOnLocalizer& position) const
{
    if (!m_segmentation)
        return ETDRSSector::Outside;
    // Uses the live fovea, which during a drag is already the one under the mouse.
    return ETDRSSector::of(position, m_fovea, ETDRSSector::isRightEye(m_segmentation->getOCTScan()));
}

OCTMeasurementViewer::GraphicsItems OCTMeasurementViewer::createETDRSCircles(const CoordOnLocalizer& centre,
                                                                             const QColor& colour, double width,
                                                                             const QList<double>& diameters)
{
    GraphicsItems circles;
    for (const double d : diameters) {
        // The ellipse item wants the top left corner and the size: a diameter of 3 around (4, 4)
        // starts at (2.5, 2.5).
        auto circle = std::make_unique<QGraphicsEllipseItem>(centre.x - d / 2.0, centre.y - d / 2.0, d, d);
        setColor(circle.get(), colour, false, width);
        circles.push_back(std::move(circle));
    }
    return circles;
}

// drawETDRSGrid passes the centre circle as the inner one, so the spokes run from the 1 mm circle
// through the 3 mm circle to the 6 mm circle and leave the centre sector undivided.
OCTMeasurementViewer::GraphicsItems OCTMeasurementViewer::createETDRSDiagonals(const CoordOnLocalizer& centre,
                                                                               const QColor& colour, double width,
                                                                               double innerDiameter,
                                                                               double outerDiameter)
{
    // The cosine of 45 degrees, which turns a radius into its equal x and y parts: diameters 1 and
    // 6 give offsets of about 0.354 and 2.121 mm.
    const double k = 1.0 / std::sqrt(2.0);
    const double a = float(k * innerDiameter / 2.0);
    const double b = float(k * outerDiameter / 2.0);
    // Both ends of a spoke share one pair of signs, so it stays within one quadrant.
    const int signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    GraphicsItems diagonals;
    for (const auto& sign : signs) {
        const double s = sign[0];
        const double t = sign[1];
        auto line = std::make_unique<QGraphicsLineItem>(centre.x + s * a, centre.y + t * a, centre.x + s * b,
                                                        centre.y + t * b);
        setColor(line.get(), colour, width);
        diagonals.push_back(std::move(line));
    }
    return diagonals;
}

OCTMeasurementViewer::GraphicsItems OCTMeasurementViewer::createETDRSLabels(const CoordOnLocalizer& centre,
                                                                            const QColor& colour, double scale,
                                                                            double centreDiameter,
                                                                            double innerDiameter,
                                                                            double outerDiameter, bool mirrored)
{
    // The middle of each ring.
    const double r1 = (centreDiameter + innerDiameter) / 4.0;
    // The mean of two radii is a quarter of the sum of their diameters: (1 + 3) / 4 = 1 mm for the
    // inner ring and (3 + 6) / 4 = 2.25 mm for the outer one.
    const double r2 = (innerDiameter + outerDiameter) / 4.0;
    const double s = mirrored ? -1.0 : 1.0;
    struct Label
    {
        ETDRSSector::Id sector;
        double x;
        double y;
    };
    // Scene y grows downwards, so the superior sectors have negative y. Unmirrored, the nasal
    // labels lie at negative x; s = -1 swaps them with the temporal ones, while the vertical
    // positions stay.
    const Label labels[] = {
        {ETDRSSector::Centre, 0.0, 0.0}, {ETDRSSector::N1, -s * r1, 0.0}, {ETDRSSector::N2, -s * r2, 0.0},
        {ETDRSSector::S1, 0.0, -r1},     {ETDRSSector::S2, 0.0, -r2},     {ETDRSSector::T1, s * r1, 0.0},
        {ETDRSSector::T2, s * r2, 0.0},  {ETDRSSector::I1, 0.0, r1},      {ETDRSSector::I2, 0.0, r2},
    };
    GraphicsItems items;
    for (const Label& label : labels) {
        auto text = std::make_unique<QGraphicsSimpleTextItem>(ETDRSSector::name(label.sector));
        // The position must be set before setProperties, which shifts the text relative to where
        // it stands.
        text->setPos(centre.x + label.x, centre.y + label.y);
        setProperties(text.get(), colour, scale);
        items.push_back(std::move(text));
    }
    return items;
}

void OCTMeasurementViewer::setColor(QAbstractGraphicsShapeItem* shape, const QColor& colour, bool fill, double width)
{
    KRV_OCT_CHECK(!shape, "krv::oct::OCTMeasurementViewer::setColor", "Graphics shape item is null.");
    // Starts from the shape's own pen, so that its style and joins are kept and only colour and
    // width change.
    QPen pen = shape->pen();
    pen.setColor(colour);
    pen.setWidthF(width);
    shape->setPen(pen);
    QColor translucent(colour);
    translucent.setAlpha(128);
    shape->setBrush(fill ? QBrush(translucent, Qt::SolidPattern) : QBrush(Qt::NoBrush));
}

void OCTMeasurementViewer::setColor(QGraphicsLineItem* line, const QColor& colour, double width)
{
    KRV_OCT_CHECK(!line, "krv::oct::OCTMeasurementViewer::setColor", "Graphics shape item is null.");
    QPen pen = line->pen();
    pen.setColor(colour);
    pen.setWidthF(width);
    line->setPen(pen);
}

void OCTMeasurementViewer::setProperties(QGraphicsSimpleTextItem* text, const QColor& colour, double scale)
{
    KRV_OCT_CHECK(!text, "krv::oct::OCTMeasurementViewer::setProperties", "Graphics shape item is null.");
    text->setScale(scale);
    QPen pen = text->pen();
    pen.setColor(colour);
    text->setPen(pen);
    const QRectF bounds = text->boundingRect();
    // Scaling keeps the text's top left corner at its position, and the bounds are unscaled, hence
    // the factor: 40 by 16 units at 0.05 move the text 1 mm left and 0.4 mm up. A second call
    // would shift it again.
    text->moveBy(-bounds.width() / 2.0 * scale, -bounds.height() / 2.0 * scale);
}

// ---- fovea dragging -------------------------------------------------------

void OCTMeasurementViewer::mousePressEvent(QMouseEvent* event)
{
    // The base's handling (panning, overlay objects) stays out: a press only
    // begins a drag of the fovea.
    m_foveaAtPress = m_fovea;
    event->accept();
}

void OCTMeasurementViewer::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Over an empty view the fovea would be moved to a place nobody sees.
    if (m_withoutLocalizer)
        return;
    // Mouse positions are viewport pixels; the fovea is compared and stored in scene millimetres.
    const QPointF p = mapToScene(event->pos());
    // Removed before the distance test, so the marker disappears once the mouse has left the
    // fovea's surroundings.
    removeHoverMarker();
    const double dx = m_fovea.x - p.x();
    const double dy = m_fovea.y - p.y();
    // Compares squares, which saves the root: 0.25 stands for a radius of 0.5 mm, the centre
    // circle's. An offset of (0.3, 0.3) gives 0.18 and shows the marker, (0.4, 0.4) gives 0.32 and
    // does not.
    if (dx * dx + dy * dy <= double(m_hoverRadiusSquared))
        showHoverMarker();
    if (event->buttons() & Qt::LeftButton) {
        // The fovea jumps to the mouse wherever the drag began; the map
        // stays, only the grid follows.
        m_fovea = CoordOnLocalizer(p.x(), p.y());
        drawETDRSGrid();
    }
}

void OCTMeasurementViewer::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A click without a move leaves both positions equal and announces nothing. The axes are
    // tested separately, so a purely horizontal or vertical drag counts too.
    if (std::fabs(m_fovea.x - m_foveaAtPress.x) > foveaTolerance
        || std::fabs(m_fovea.y - m_foveaAtPress.y) > foveaTolerance) {
        // Announced once per drag.
        m_foveaAtPress = m_fovea;
        // Emitted last, so that a directly connected slot finds the new fovea in getFovea and
        // getETDRSSector.
        emit foveaMoved(m_fovea);
    }
}

void OCTMeasurementViewer::showHoverMarker()
{
    // At 1.2 mm the marker reaches a little beyond the 1 mm centre circle.
    const double d = m_hoverMarkerDiameter;
    auto marker = std::make_unique<QGraphicsEllipseItem>(m_fovea.x - d / 2.0, m_fovea.y - d / 2.0, d, d);
    marker->setZValue(hoverMarkerZ);
    setColor(marker.get(), Qt::green, true, gridPenWidth);
    showOwnItem(marker.get());
    // mouseMoveEvent has dropped the previous marker before it calls this, so nothing shown is
    // overwritten.
    m_hoverMarker = std::move(marker);
}

void OCTMeasurementViewer::removeHoverMarker()
{
    dropOwnItem(m_hoverMarker);
}

void OCTMeasurementViewer::resizeEvent(QResizeEvent*)
{
    fitImageInView();
}

// ---- image export ---------------------------------------------------------

void OCTMeasurementViewer::showRightClickMenu(const QPoint& position)
{
    // The picture is the localizer's: without one there is none to save.
    if (m_withoutLocalizer)
        return;
    QMenu menu(this);
    const QAction* without = menu.addAction(tr("Save image without ETDRS"));
    const QAction* with = menu.addAction(tr("Save image with ETDRS"));
    // The position is the viewport's, as for every scroll area.
    const QAction* chosen = menu.exec(viewport()->mapToGlobal(position));
    // A menu closed without a choice returns null, which matches neither action.
    if (chosen == without) {
        std::cout << "without ETDRS" << std::endl;
        saveImage(false);
    } else if (chosen == with) {
        std::cout << "with ETDRS" << std::endl;
        saveImage(true);
    }
}

void OCTMeasurementViewer::saveImage(bool withETDRS)
{
    const QString folder = krv::Settings::get(QString::fromLatin1(screenshotPathKey),
                                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString file =
        krv::UserDialogs::getSaveFileName(this, tr("Save Image"), folder, tr("Images (*.png *.tif *.jpg *.jpeg)"));
    // Cancelled, or an existing file that is to stay: nothing to do, and the
    // next dialog opens where this one did.
    if (file.isEmpty())
        return;
    // Stored before the write, so the choice is remembered even when saving fails.
    krv::Settings::set(QString::fromLatin1(screenshotPathKey), file);

    // Stays false for a null picture, a refused write and a krv::Exception alike, so the three
    // failures end in the same message box.
    bool saved = false;
    try {
        const QImage picture = renderImage(withETDRS);
        // The null test comes first and keeps an empty picture from the conversion.
        saved = !picture.isNull() && krv::ImageTools::storeImage(krv::ImageConverters::makeImage(picture), file);
    } catch (const krv::Exception& error) {
        std::cout << "OCTMeasurementViewer::saveImage: " << error.what() << std::endl;
    }
    if (!saved) {
        std::cout << "OCTMeasurementViewer::saveImage: could not write " << file.toStdString() << std::endl;
        QMessageBox::critical(this, tr("Error saving the screenshot"), tr("The screenshot could not be saved!"));
    }
}

QImage OCTMeasurementViewer::renderImage(bool withETDRS)
{
    const krv::ConstImagePtr localizer = getImage();
    // The null picture counts as a failed save in saveImage.
    if (!localizer)
        return QImage();
    // Sized by the localizer, not by the widget, so window size and zoom do not affect the export.
    QImage target(localizer->getColumns(), localizer->getRows(), QImage::Format_ARGB32_Premultiplied);
    // An image whose memory cannot be allocated is null; there is nothing to paint on then.
    if (target.isNull())
        return target;
    // Where the aspect ratios differ the margins stay clear.
    target.fill(Qt::transparent);

    // The hover marker follows the mouse; it is no part of the picture.
    const bool hoverShown = m_hoverMarker && m_hoverMarker->isVisible();
    // Remembered in hoverShown, so that the marker comes back afterwards only if it was visible
    // before.
    if (hoverShown)
        m_hoverMarker->hide();
    // The grid is hidden rather than removed, so the same items return below without being built
    // again.
    if (!withETDRS) {
        for (const std::unique_ptr<QGraphicsItem>& item : m_gridItems)
            item->hide();
    }
    {
        // The painter lives in its own block: it has to finish before the picture it paints on is
        // returned.
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Maps the localizer's rectangle in the scene onto the whole picture; parts of the map or
        // grid beyond that rectangle are not centred or fitted for.
        scene()->render(&painter, QRectF(target.rect()), getImageRect(), Qt::KeepAspectRatio);
    }
    if (!withETDRS) {
        for (const std::unique_ptr<QGraphicsItem>& item : m_gridItems)
            item->show();
    }
    if (hoverShown)
        m_hoverMarker->show();
    return target;
}

// ---- items ----------------------------------------------------------------

void OCTMeasurementViewer::showOwnItem(QGraphicsItem* item)
{
    // The guard comes first, so the item is not in the scene without it. Ownership stays with the
    // caller, which has to keep the item until dropOwnItem.
    addDeletionGuard(item);
    showItem(item);
}

} // namespace krv::oct
