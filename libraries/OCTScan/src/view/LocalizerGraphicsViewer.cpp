/*
 * Shows the localizer image with one line per B-scan, a cross at the active A-scan and the
 * segmentation mask, and turns left clicks and drags into the nearest A-scan. m_slicePositions
 * holds the coordinates and m_slicePositionsGI the lines drawn from them, with the same index for
 * the same B-scan; without a localizer image only the coordinates exist. The overlays are owned
 * here although the scene lists them too, so they must be deleted before the scene is cleared. A
 * slice has to be active before an A-scan can be marked.
 */
#include "view/LocalizerGraphicsViewer.h"

#include <QBrush>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QPen>

#include <cfloat>
#include <iostream>

namespace krv::oct {

namespace {

// A cross drawn as four spokes from the centre; scaled to 0.2 scene units.
QPolygonF crossShape()
{
    // Each spoke runs out and back to the centre, so the outline is a plus without edges between
    // the tips.
    return QPolygonF({{-4, 0}, {0, 0}, {0, 4}, {0, 0}, {4, 0}, {0, 0}, {0, -4}, {0, 0}});
}

QPen maskPen()
{
    QPen pen(Qt::red);
    // Width 0 makes the pen cosmetic: one pixel wide at any zoom.
    pen.setWidth(0);
    return pen;
}

} // namespace

LocalizerGraphicsViewer::LocalizerGraphicsViewer(QWidget* parent) : GIImageViewer(parent)
{
    // Moves now also arrive with no button held; selectScanPosition drops those.
    setMouseTracking(true);
}

LocalizerGraphicsViewer::~LocalizerGraphicsViewer()
{
    m_scan.reset();
    // A QGraphicsScene deletes the items it still holds, so the owned ones have to leave it first
    // or they would be freed twice.
    removeOverlays();
}

void LocalizerGraphicsViewer::setOCT(const OCTScanPtr& scan)
{
    // Clearing comes before the checks, so a scan that is turned away leaves the viewer empty
    // instead of showing the former one.
    clearOCT();
    if (!scan) {
        std::cout << "LocalizerGraphicsViewer::setOCT OCTScan is null" << std::endl;
        return;
    }
    if (!scan->isLoaded()) {
        std::cout << "LocalizerGraphicsViewer::setOCT OCTScan is not loaded" << std::endl;
        return;
    }
    if (scan->getNrOfBScans() == 0) {
        std::cout << "LocalizerGraphicsViewer::setOCT no bscan in oct" << std::endl;
        return;
    }

    QList<QList<krv::Vector2d>> positions;
    for (unsigned int i = 0; i < scan->getNrOfBScans(); ++i)
        positions.append(scan->getBScan(i)->getAScanPositions());
    // Kept because setMask asks the scan whether it has a localizer.
    m_scan = scan;
    const QSharedPointer<Localizer> localizer = scan->getLocalizer();
    if (!localizer) {
        // The B-scans can still be stepped through; lines over nothing
        // would only suggest a place on the fundus.
        std::cout << "LocalizerGraphicsViewer::setOCT the export has no localizer image" << std::endl;
        // The coordinates are stored without line items. That is why colouring and marking test
        // lineCount() and not only the number of slices.
        m_slicePositions = positions;
        setPlaceholderText(noLocalizerText());
        return;
    }
    setSlicePositions(positions);
    setImage(localizer->getImage(), true);
}

QString LocalizerGraphicsViewer::noLocalizerText()
{
    return QStringLiteral("The export of this scan has no localizer image.");
}

void LocalizerGraphicsViewer::setSlicePositions(const QList<QList<krv::Vector2d>>& positions)
{
    m_slicePositions = positions;
    removeSliceLines();
    // The new lines are all green: none of them is active yet.
    m_activeSlice = -1;
    if (m_aScanMarker)
        m_aScanMarker->hide();
    for (const QList<krv::Vector2d>& slice : positions) {
        auto line = std::make_unique<krv::GIVector2DList>(slice, 0.0);
        line->resetPenWidth();
        // The scene gets a plain pointer while the unique_ptr below keeps ownership; destroying
        // the line also removes it from the scene.
        scene()->addItem(line.get());
        m_slicePositionsGI.push_back(std::move(line));
    }
    scene()->update();
}

void LocalizerGraphicsViewer::clearOCT()
{
    std::cout << "LocalizerGraphicsViewer::clearOCT()" << std::endl;
    setPlaceholderText(QString());
    clearImage();
    clearGIObjects();
    m_scan.reset();
    removeOverlays();
    m_activeSlice = -1;
    // Calls the base version directly, as the overlays are already gone and the index is reset.
    GIImageViewer::reinitScene();
}

void LocalizerGraphicsViewer::reinitScene()
{
    // This forgets the slice coordinates as well, so the lines come back only after setOCT or
    // setSlicePositions.
    removeOverlays();
    m_activeSlice = -1;
    GIImageViewer::reinitScene();
}

void LocalizerGraphicsViewer::removeOverlays()
{
    removeMaskPolygons();
    m_maskGroup.reset();
    m_maskRect.reset();
    m_aScanMarker.reset();
    m_slicePositions.clear();
    removeSliceLines();
}

void LocalizerGraphicsViewer::removeSliceLines()
{
    // Deleting an item takes it out of its scene.
    m_slicePositionsGI.clear();
}

void LocalizerGraphicsViewer::removeMaskPolygons()
{
    if (!m_maskGroup)
        return;
    // childItems() returns a list of its own, so deleting the children does not disturb the loop.
    // The empty group stays for the next mask.
    for (QGraphicsItem* polygon : m_maskGroup->childItems())
        delete polygon;
}

void LocalizerGraphicsViewer::setScanSelectionEnabled(bool enabled)
{
    m_scanSelectionEnabled = enabled;
}

void LocalizerGraphicsViewer::setActiveSlice(int index)
{
    if (index >= getSliceCount()) {
        std::cout << "ERROR: index bigger than m_slicePositionsGI" << std::endl;
        return;
    }
    if (index < 0)
        return;
    // The old line turns green before the new one turns red, so choosing the active slice again
    // leaves it red.
    if (m_activeSlice >= 0 && m_activeSlice < lineCount())
        m_slicePositionsGI[m_activeSlice]->setColor(Qt::green);
    if (index < lineCount())
        m_slicePositionsGI[index]->setColor(Qt::red);
    m_activeSlice = index;
    if (m_aScanMarker)
        m_aScanMarker->hide();
}

void LocalizerGraphicsViewer::setActivePosition(int posIndex)
{
    // Without line items no cross appears, even if a slice is active.
    if (posIndex < 0 || m_activeSlice < 0 || m_activeSlice >= lineCount())
        return;
    const QList<krv::Vector2d>& positions = m_slicePositions[m_activeSlice];
    if (posIndex >= positions.size())
        return;
    showAScanMarker(positions[posIndex]);
}

void LocalizerGraphicsViewer::showAScanMarker(const krv::Vector2d& position)
{
    // Created at first use and then only moved, hidden or shown, until removeOverlays deletes it.
    if (!m_aScanMarker) {
        m_aScanMarker = std::make_unique<QGraphicsPolygonItem>(crossShape());
        m_aScanMarker->setPen(QPen(Qt::white));
        m_aScanMarker->setBrush(QBrush(Qt::white, Qt::SolidPattern));
        // Arms of 4 units become 4 * 0.05 = 0.2 scene units long.
        m_aScanMarker->setScale(0.05);
        // Above the B-scan lines, which would hide the spokes along the active one.
        m_aScanMarker->setZValue(2.0);
        scene()->addItem(m_aScanMarker.get());
    }
    m_aScanMarker->setPos(position.x, position.y);
    m_aScanMarker->show();
}

// Searches every A-scan of every B-scan for the one nearest to the mouse and makes it active. It
// asks for the buttons held down, not the one that caused the event, so it serves presses and
// drags alike.
void LocalizerGraphicsViewer::selectScanPosition(QMouseEvent* event)
{
    // Without lines there is nothing shown to pick.
    if (!(event->buttons() & Qt::LeftButton) || m_slicePositionsGI.empty())
        return;
    const QPointF p = mapToScene(event->pos());
    double best = FLT_MAX;
    int bScan = -1;
    int aScan = -1;
    for (int b = 0; b < m_slicePositions.size(); ++b) {
        const QList<krv::Vector2d>& positions = m_slicePositions[b];
        for (int a = 0; a < positions.size(); ++a) {
            const double dx = positions[a].x - p.x();
            const double dy = positions[a].y - p.y();
            // Squares suffice for comparing. For a click at (1.0, 1.0), an A-scan at (1.0, 1.3)
            // gives 0.09 and one at (1.2, 1.0) gives 0.04, so the second wins; of equal distances
            // the first found stays.
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                bScan = b;
                aScan = a;
            }
        }
    }
    // Dragging along one B-scan does not repeat bScanSelected, while aScanSelected is sent for
    // every pick. The slice goes first because setActiveSlice hides the cross that
    // setActivePosition then shows.
    if (bScan >= 0 && bScan != m_activeSlice) {
        setActiveSlice(bScan);
        emit bScanSelected(bScan);
    }
    if (aScan >= 0) {
        setActivePosition(aScan);
        emit aScanSelected(aScan);
    }
}

void LocalizerGraphicsViewer::mousePressEvent(QMouseEvent* event)
{
    GIImageViewer::mousePressEvent(event);
    if (m_scanSelectionEnabled)
        selectScanPosition(event);
    event->accept();
}

void LocalizerGraphicsViewer::mouseMoveEvent(QMouseEvent* event)
{
    GIImageViewer::mouseMoveEvent(event);
    if (m_scanSelectionEnabled)
        selectScanPosition(event);
    event->accept();
}

void LocalizerGraphicsViewer::setMask(const SegmentationMaskPtr& mask)
{
    std::cout << "LocalizerGraphicsViewer::setMask" << std::endl;
    m_maskRect.reset();
    if (!mask) {
        std::cout << "--- mask is null!" << std::endl;
        return;
    }
    // Without the localizer there is nothing to draw the mask over.
    if (m_scan && !m_scan->getLocalizer())
        return;
    if (!m_maskGroup) {
        m_maskGroup = std::make_unique<QGraphicsPolygonItem>();
        scene()->addItem(m_maskGroup.get());
    }
    QPen rectPen(Qt::red);
    // This width is in scene units and grows with the zoom, unlike the cosmetic outline of the
    // polygons.
    rectPen.setWidthF(0.01);
    m_maskRect = std::make_unique<QGraphicsRectItem>(mask->getBoundingRect());
    m_maskRect->setPen(rectPen);
    m_maskRect->setBrush(Qt::NoBrush);
    scene()->addItem(m_maskRect.get());

    // The group is reused, so the polygons of the previous mask must go before the new ones are
    // added.
    removeMaskPolygons();
    for (const QPolygonF& polygon : mask->getPolygons()) {
        // As a child of the group the polygon joins its scene and is deleted along with it.
        auto* item = new QGraphicsPolygonItem(polygon, m_maskGroup.get());
        item->setPen(maskPen());
        // An alpha of 100 out of 255 lets the localizer show through the mask.
        item->setBrush(QBrush(QColor(200, 0, 0, 100), Qt::SolidPattern));
    }
}

} // namespace krv::oct
