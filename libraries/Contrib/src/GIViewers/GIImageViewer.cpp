/*
 * Shows one image as a pixmap item in the viewer's own scene, with overlay objects above it.
 * setImage builds the item and scales it by the pixel spacing; fitImageInView and setZoom then set
 * m_zoom and the view's transform. Mouse events go to the base class first and then, in scene
 * coordinates, to the active objects. Guards must be disconnected before the viewer deletes an
 * item or hands it back, since one destroyed while connected reaches assertNoDeletion.
 */
#include "GIViewers/GIImageViewer.h"

#include "GIViewers/DeletionGuardGO.h"

#include "Base/Exception.h"
#include "ImageLib/ImageConverters.h"

#include <QGraphicsPixmapItem>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QWheelEvent>

#include <utility>

namespace krv {

GIImageViewer::GIImageViewer(QWidget* parent) : QGraphicsView(parent)
{
    setScene(&m_scene);
    m_scene.setBackgroundBrush(QBrush(Qt::lightGray, Qt::SolidPattern));
    setDragMode(QGraphicsView::NoDrag);
    setAttribute(Qt::WA_MouseTracking);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

GIImageViewer::~GIImageViewer()
{
    clearImage();
    // Objects still listed belong to their creators as well: they leave the
    // scene unguarded instead of being deleted under their owners' pointers.
    releaseGIObjects();
    m_scene.clear();
    // The scene dies before the view's base; it must not reach back into it.
    setScene(nullptr);
}

void GIImageViewer::setImage(ConstImagePtr image, bool resetView)
{
    clearImage();
    m_image = std::move(image);
    if (!m_image)
        return;

    m_pixmap = QPixmap::fromImage(ImageConverters::makeQImage(m_image), Qt::AutoColor);
    m_imageItem = m_scene.addPixmap(m_pixmap);
    addDeletionGuard(m_imageItem);

    m_spacingX = m_image->getSpacing().x;
    m_spacingY = m_image->getSpacing().y;
    // The pixmap starts half a pixel early so that pixel centres fall on whole numbers before
    // scaling. With spacing 2, pixel 3 covers 5 to 7 and its centre lies at 6.
    m_imageItem->setOffset(-0.5, -0.5);
    // Below the overlay objects, which GIObject puts at 1.
    m_imageItem->setZValue(-1.0);
    m_imageItem->setTransform(QTransform::fromScale(m_spacingX, m_spacingY), false);

    // Without panning the user has no view of their own to keep, so each new image is fitted.
    if (!m_draggingEnabled || resetView)
        fitImageInView();
    emit imageSet(m_image);
}

void GIImageViewer::clearImage()
{
    if (!m_imageItem)
        return;
    // Deleting the item also deletes its child guard, so the guard has to be disconnected first.
    removeDeletionGuard(m_imageItem);
    m_scene.removeItem(m_imageItem);
    delete m_imageItem;
    m_imageItem = nullptr;
}

void GIImageViewer::fitImageInView()
{
    if (!isVisible()) {
        // showEvent makes up for the fit.
        m_fitPending = true;
        return;
    }
    if (!m_imageItem)
        return;
    fitInView(m_imageItem, Qt::KeepAspectRatio);
    // The inverse of setZoom, whose scale is zoom / finer spacing: with spacing 0.5, a fitted
    // scale of 3 is zoom 1.5.
    m_zoom = getViewScale().x * finerSpacing();
    // The range gives way, not the fit: a fitted zoom of 0.05 lowers a minimum of 0.1 to 0.05, so
    // the next setZoom can return to it.
    if (m_zoomMinimum > m_zoom)
        m_zoomMinimum = m_zoom;
    else if (m_zoom > m_zoomMaximum)
        m_zoomMaximum = m_zoom;
}

void GIImageViewer::setWheelZoomEnabled(bool enabled)
{
    m_wheelZoomEnabled = enabled;
}

void GIImageViewer::setZoomRange(double minimum, double maximum)
{
    m_zoomMinimum = minimum;
    m_zoomMaximum = maximum;
}

void GIImageViewer::setZoom(double zoom)
{
    m_zoom = zoom;
    if (m_zoomMinimum > zoom)
        m_zoom = m_zoomMinimum;
    else if (zoom > m_zoomMaximum)
        m_zoom = m_zoomMaximum;

    // Before the first image (or for an image without extent) there is no
    // physical unit to scale by: the view stays as it is.
    const double finer = finerSpacing();
    // Written as a negation so that a NaN spacing returns here too. The clamped zoom is stored by
    // then, though the view is unchanged.
    if (!(finer > 0.0))
        return;
    QTransform transform = QTransform::fromScale(1.0 / finer, 1.0 / finer);
    transform.scale(m_zoom, m_zoom);
    setTransform(transform, false);
}

void GIImageViewer::setDraggingEnabled(bool enabled)
{
    m_draggingEnabled = enabled;
    setDragMode(enabled ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
}

Vector2d GIImageViewer::getViewScale() const
{
    const QTransform& view = transform();
    return {view.m11(), view.m22()};
}

Vector2d GIImageViewer::getImageScale() const
{
    if (!m_imageItem)
        return {1.0, 1.0};
    const QTransform item = m_imageItem->transform();
    return {item.m11(), item.m22()};
}

QRectF GIImageViewer::getImageRect() const
{
    if (!m_imageItem)
        return QRectF(0.0, 0.0, 0.0, 0.0);
    // The bounding rectangle includes the half-pixel offset: a 4 by 3 pixmap with spacing 2 on
    // both axes gives (-1, -1) with size 8 by 6.
    return m_imageItem->transform().mapRect(m_imageItem->boundingRect());
}

void GIImageViewer::reinitScene()
{
    // Goes first, as it resets m_imageItem; m_scene.clear() alone would delete the item and leave
    // that pointer dangling.
    clearImage();
    m_scene.clear();
}

QSize GIImageViewer::sizeHint() const
{
    return QSize(200, 200);
}

void GIImageViewer::startDragging() {}

void GIImageViewer::stopDragging() {}

void GIImageViewer::addGIObject(GIObjectPtr obj)
{
    if (!obj || m_giObjects.contains(obj))
        return;
    m_giObjects.append(obj);
    addDeletionGuard(obj.data());
    showItem(obj.data());
}

void GIImageViewer::removeGIObject(GIObjectPtr obj)
{
    if (!obj || !m_giObjects.contains(obj))
        return;
    // The parameter is a share of its own, so the object outlives its removal from the list until
    // releaseItem is done with it.
    m_giObjects.removeAll(obj);
    releaseItem(obj.data());
}

void GIImageViewer::clearGIObjects()
{
    releaseGIObjects();
}

void GIImageViewer::releaseGIObjects()
{
    for (const GIObjectPtr& obj : std::as_const(m_giObjects))
        releaseItem(obj.data());
    m_giObjects.clear();
}

void GIImageViewer::showItem(QGraphicsItem* item)
{
    if (item->scene() != &m_scene)
        m_scene.addItem(item);
}

void GIImageViewer::releaseItem(QGraphicsItem* item)
{
    if (item->scene() == &m_scene)
        m_scene.removeItem(item);
    removeDeletionGuard(item);
}

void GIImageViewer::addDeletionGuard(QGraphicsItem* item)
{
    // As a child, the guard is destroyed together with the item, and its destroyed signal is what
    // reports the deletion.
    auto* dontDelete = new DeletionGuardGO;
    dontDelete->setParentItem(item);
    KRV_ASSERT(connect(dontDelete, SIGNAL(destroyed()), this, SLOT(assertNoDeletion())));
}

void GIImageViewer::addDeletionGuard(const QSharedPointer<QGraphicsItem>& item)
{
    addDeletionGuard(item.data());
}

void GIImageViewer::removeDeletionGuard(QGraphicsItem* item)
{
    // The guards stay on as children, only disconnected. Connections to other receivers are
    // untouched, and a child that was never connected is passed over without effect.
    for (QGraphicsItem* child : item->childItems()) {
        if (QGraphicsObject* guard = child->toGraphicsObject())
            disconnect(guard, SIGNAL(destroyed()), this, SLOT(assertNoDeletion()));
    }
}

void GIImageViewer::removeDeletionGuard(const QSharedPointer<QGraphicsItem>& item)
{
    removeDeletionGuard(item.data());
}

void GIImageViewer::assertNoDeletion()
{
    KRV_ASSERT(false && "You are not allowed to delete this object, it's creation and deletion is managed by the viewer!");
}

void GIImageViewer::mousePressEvent(QMouseEvent* event)
{
    QGraphicsView::mousePressEvent(event);
    // Set before the objects are told, and reset after them on release, so isMousePressed() is
    // true inside both handlers.
    m_mousePressed = true;
    routeToActiveObjects(event, &GIObject::mouseDown);
}

void GIImageViewer::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView::mouseMoveEvent(event);
    // Moves reach the objects only while a button is down; presses and releases are passed on
    // without the isInteractive check.
    if (m_mousePressed && isInteractive())
        routeToActiveObjects(event, &GIObject::mouseMove);
}

void GIImageViewer::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    routeToActiveObjects(event, &GIObject::mouseUp);
    m_mousePressed = false;
}

void GIImageViewer::routeToActiveObjects(QMouseEvent* event, MouseHandler handler)
{
    const QPointF position = mapToScene(event->pos());
    // A handler may add or remove objects.
    const QList<GIObjectPtr> objects = m_giObjects;
    // An object that a handler removes is still visited, but the active state is read at its turn,
    // so one deactivated meanwhile is skipped.
    for (const GIObjectPtr& obj : objects) {
        if (obj->isActive())
            (obj.data()->*handler)(position);
    }
}

void GIImageViewer::wheelEvent(QWheelEvent* event)
{
    // Without wheel zoom the wheel does nothing here: the view never scrolls.
    if (!m_wheelZoomEnabled)
        return;
    event->accept();
    const double delta = event->angleDelta().y();
    // The step is relative to the current zoom: a delta of 120 takes zoom 1 to 1.24, and -120
    // takes it to 0.76. setZoom clamps the result.
    setZoom(m_zoom + m_zoom * delta / 500.0);
}

void GIImageViewer::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    if (m_fitPending) {
        // The widget already counts as visible here, so the fit is carried out and not put off
        // again.
        fitImageInView();
        m_fitPending = false;
    }
}

void GIImageViewer::setPlaceholderText(const QString& text)
{
    m_placeholderText = text;
    // The text is no scene item, so a change to it causes no repaint by itself.
    viewport()->update();
}

void GIImageViewer::drawForeground(QPainter* painter, const QRectF& rect)
{
    QGraphicsView::drawForeground(painter, rect);
    if (m_imageItem || m_placeholderText.isEmpty())
        return;
    // In the viewport's own pixels, whatever the scene's scale.
    painter->save();
    painter->resetTransform();
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                      m_placeholderText);
    painter->restore();
}

double GIImageViewer::finerSpacing() const
{
    return m_spacingY >= m_spacingX ? m_spacingX : m_spacingY;
}

} // namespace krv
