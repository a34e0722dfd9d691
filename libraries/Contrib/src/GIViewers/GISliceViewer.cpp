/*
 * Shows one slice of an image stack at a time and keeps a list of overlay objects for each slice.
 * setSlices sizes those lists, setActiveSlice swaps image and objects, and the mouse handlers pass
 * events to the base viewer first and then to slice objects. m_currentImgIndex ties the stack to
 * the object lists; the two can differ in length once removeSlices has run, so each has its own
 * range check. Objects and hint lines sit guarded in the scene and must go through releaseItem
 * before they are deleted.
 */
#include "GIViewers/GISliceViewer.h"

#include "GIViewers/GIVector2DList.h"

#include "Base/Exception.h"
#include "ImageLib/ImageTools.h"

#include <QMouseEvent>

#include <iostream>
#include <string>
#include <utility>

namespace krv {
namespace {

std::unique_ptr<GIVector2DList> makeHintLine(const Vector2d& from, const Vector2d& to)
{
    auto line = std::make_unique<GIVector2DList>(QList<Vector2d>{from, to}, 0.0);
    line->resetPenWidth();
    line->setZValue(1.0);
    line->setVisible(false);
    return line;
}

} // namespace

GISliceViewer::GISliceViewer(QWidget* parent)
    : GIImageViewer(parent)
    , m_xHintLine(makeHintLine({-10000.0, 0.0}, {10000.0, 0.0}))
    , m_yHintLine(makeHintLine({0.0, -10000.0}, {0.0, 10000.0}))
{
    setMinimumSize(600, 400);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setZoomRange(0.1, 10.0);
    // The scene takes ownership of added items while the unique_ptrs own the lines too, so a line
    // must leave the scene before either side deletes it.
    for (GIVector2DList* line : {m_xHintLine.get(), m_yHintLine.get()}) {
        scene()->addItem(line);
        addDeletionGuard(line);
    }
}

GISliceViewer::~GISliceViewer()
{
    m_slices.clear();
    // The viewer-wide list goes first: releaseSliceObjects spares objects that hasGIObject still
    // finds, and here none may be spared.
    GIImageViewer::clearGIObjects();
    releaseSliceObjects();
    for (GIVector2DList* line : {m_xHintLine.get(), m_yHintLine.get()})
        releaseItem(line);
    m_xHintLine.reset();
    m_yHintLine.reset();
}

void GISliceViewer::setSlices(QList<ConstImagePtr> slices)
{
    m_slices = std::move(slices);
    // Five slices give index 2, four also 2. An empty stack gives 0, which hasActiveSlice rejects
    // because 0 < 0 fails.
    m_currentImgIndex = m_slices.size() / 2;
    // Objects of the old lists could never be removed through the viewer
    // again: they leave the scene instead of lingering there guarded.
    releaseSliceObjects();
    m_sliceObjects.fill(QList<GIObjectPtr>(), m_slices.size());
}

void GISliceViewer::setVolume(ImagePtr volume)
{
    setSlices(ImageTools::slice(std::move(volume)));
}

void GISliceViewer::addSliceObject(GIObjectPtr object, int slice)
{
    // The index is checked before the pointer, so a bad index throws even with a null object.
    requireSlice(slice, "krv::GISliceViewer::addSliceObject");
    if (!object)
        return;
    QList<GIObjectPtr>& objects = m_sliceObjects[slice];
    if (objects.contains(object))
        return;
    objects.append(object);
    showItem(object.data());
    addDeletionGuard(object.data());
}

void GISliceViewer::removeSliceObject(GIObjectPtr object, int slice)
{
    requireSlice(slice, "krv::GISliceViewer::removeSliceObject");
    if (!object)
        return;
    QList<GIObjectPtr>& objects = m_sliceObjects[slice];
    if (!objects.contains(object))
        return;
    objects.removeAll(object);
    // An object listed in slices 1 and 3 and removed from 1 is still found in 3 and stays; removal
    // from 3 then releases it, unless it is also a viewer-wide object.
    if (!isListed(object))
        releaseItem(object.data());
}

void GISliceViewer::clearSliceObjects()
{
    releaseSliceObjects();
}

void GISliceViewer::releaseSliceObjects()
{
    // The gathered pointers keep the objects alive after the lists are emptied, until releaseItem
    // has run.
    QList<GIObjectPtr> released;
    for (QList<GIObjectPtr>& objects : m_sliceObjects) {
        released += objects;
        objects.clear();
    }
    // Viewer-wide objects stay shown.
    for (const GIObjectPtr& object : std::as_const(released)) {
        if (!hasGIObject(object))
            releaseItem(object.data());
    }
}

bool GISliceViewer::isListed(const GIObjectPtr& object) const
{
    if (hasGIObject(object))
        return true;
    for (const QList<GIObjectPtr>& objects : m_sliceObjects) {
        if (objects.contains(object))
            return true;
    }
    return false;
}

void GISliceViewer::setImage(ConstImagePtr image, bool resetView)
{
    // The active index is left alone here; setActiveSlice sets it after this call.
    GIImageViewer::setImage(std::move(image), resetView);
}

void GISliceViewer::reinitScene()
{
    std::cout << "GISliceViewer::reinitScene()" << std::endl;
    // The hint lines leave the scene before the base rebuilds it, so that the rebuild cannot
    // delete them, and are added again afterwards.
    for (GIVector2DList* line : {m_xHintLine.get(), m_yHintLine.get()})
        scene()->removeItem(line);
    // Viewer-wide and slice objects go before the rebuild, since a guarded object still listed
    // then fails the deletion assertion.
    clearGIObjects();
    clearImage();
    m_slices.clear();
    m_currentImgIndex = -1;
    GIImageViewer::reinitScene();
    m_currentImgIndex = -1;
    for (GIVector2DList* line : {m_xHintLine.get(), m_yHintLine.get()})
        scene()->addItem(line);
    std::cout << "GISliceViewer::reinitScene() done" << std::endl;
}

void GISliceViewer::removeGIObject(GIObjectPtr obj)
{
    // Once the viewer-wide entry is gone, the loop takes the object out of the slice lists one by
    // one, and the removal from the last of them releases it.
    GIImageViewer::removeGIObject(obj);
    for (int slice = 0; slice < m_sliceObjects.size(); ++slice) {
        if (m_sliceObjects[slice].contains(obj))
            removeSliceObject(obj, slice);
    }
}

void GISliceViewer::clearGIObjects()
{
    GIImageViewer::clearGIObjects();
    clearSliceObjects();
}

void GISliceViewer::setActiveSlice(int index)
{
    clearImage();
    // The old index is still needed here to hide and deactivate the objects of the slice shown
    // before; only then is it reset.
    if (hasActiveSliceObjects()) {
        for (const GIObjectPtr& object : std::as_const(m_sliceObjects[m_currentImgIndex])) {
            object->setVisible(false);
            object->setActive(false);
        }
    }
    m_currentImgIndex = -1;

    // Both lengths are checked because removeSlices empties m_slices but leaves the object lists.
    if (index >= 0 && index < m_slices.size() && index < m_sliceObjects.size()) {
        if (const ConstImagePtr& slice = m_slices[index]) {
            setImage(slice, false);
            m_currentImgIndex = index;
        }
        for (const GIObjectPtr& object : std::as_const(m_sliceObjects[index]))
            object->setVisible(true);
    }

    m_xHintLine->setVisible(false);
    m_yHintLine->setVisible(false);
    // The signal goes out on each call, even when the same slice is chosen again.
    emit activeSliceChanged(m_currentImgIndex);
}

void GISliceViewer::setXHintLine(double yPos)
{
    const QRectF r = getImageRect();
    showHintLine(*m_xHintLine, {r.x(), yPos}, {r.x() + r.width(), yPos});
}

void GISliceViewer::setYHintLine(double xPos)
{
    const QRectF r = getImageRect();
    showHintLine(*m_yHintLine, {xPos, r.y()}, {xPos, r.y() + r.height()});
}

// An int argument means an image row and a double a scene position, so setXHintLine(2) and
// setXHintLine(2.0) call different overloads.
void GISliceViewer::setXHintLine(int yImgRow)
{
    if (!hasActiveSlice())
        return;
    const QRectF r = getImageRect();
    const double rows = m_slices[m_currentImgIndex]->getRows();
    // The rectangle starts half a row above the first pixel centre. With 3 rows of height 1 it
    // starts at -0.5, so row 2 gives 2.5 * 1 - 0.5 = 2. The result is a double, so this calls the
    // scene position overload.
    setXHintLine((yImgRow + 0.5) * (r.height() / rows) + r.y());
}

void GISliceViewer::setYHintLine(int xImgColumn)
{
    if (!hasActiveSlice())
        return;
    const QRectF r = getImageRect();
    const double columns = m_slices[m_currentImgIndex]->getColumns();
    // With 4 columns of width 2 the rectangle starts at -1, and column 1 gives 1.5 * 2 - 1 = 2.
    setYHintLine((xImgColumn + 0.5) * (r.width() / columns) + r.x());
}

void GISliceViewer::removeSlices()
{
    clearImage();
    m_slices.clear();
    m_currentImgIndex = -1;
}

QSize GISliceViewer::sizeHint() const
{
    return QSize(600, 400);
}

void GISliceViewer::mousePressEvent(QMouseEvent* event)
{
    GIImageViewer::mousePressEvent(event);
    if (isInteractive() && hasActiveSliceObjects())
        routeToSliceObjects(event, m_sliceObjects[m_currentImgIndex], &GIObject::mouseDown);
}

void GISliceViewer::mouseMoveEvent(QMouseEvent* event)
{
    GIImageViewer::mouseMoveEvent(event);
    if (!isMousePressed() || !isInteractive() || !hasActiveSliceObjects())
        return;
    // Moves go to the objects of all slices, while presses and releases reach those of the active
    // slice only.
    QList<GIObjectPtr> everySlice;
    for (const QList<GIObjectPtr>& objects : std::as_const(m_sliceObjects))
        everySlice += objects;
    routeToSliceObjects(event, everySlice, &GIObject::mouseMove);
}

void GISliceViewer::mouseReleaseEvent(QMouseEvent* event)
{
    GIImageViewer::mouseReleaseEvent(event);
    if (isInteractive() && hasActiveSliceObjects())
        routeToSliceObjects(event, m_sliceObjects[m_currentImgIndex], &GIObject::mouseUp);
}

void GISliceViewer::routeToSliceObjects(QMouseEvent* event, const QList<GIObjectPtr> objects,
                                        MouseHandler handler)
{
    // The objects are taken by value: a handler may change the lists.
    const QPointF position = mapToScene(event->pos());
    for (const GIObjectPtr& object : objects)
        (object.data()->*handler)(position);
}

bool GISliceViewer::hasActiveSlice() const
{
    return m_currentImgIndex >= 0 && m_currentImgIndex < m_slices.size();
}

bool GISliceViewer::hasActiveSliceObjects() const
{
    return m_currentImgIndex >= 0 && m_currentImgIndex < m_sliceObjects.size();
}

void GISliceViewer::requireSlice(int slice, const char* operation) const
{
    // The object lists set the limit, not m_slices, so objects can still be added and removed
    // after removeSlices. Before the first setSlices there are no lists and any index throws.
    if (slice < 0 || slice >= m_sliceObjects.size())
        throw InvalidArgument(std::string(operation) + ": slice " + std::to_string(slice)
                              + " is not one of the " + std::to_string(m_sliceObjects.size())
                              + " slices of the viewer.");
}

void GISliceViewer::showHintLine(GIVector2DList& line, const QPointF& from, const QPointF& to)
{
    line.resetList({Vector2d(from.x(), from.y()), Vector2d(to.x(), to.y())});
    line.setVisible(true);
}

} // namespace krv
