#pragma once

#include "GIViewers/GIObject.h"

#include "ImageLib/Image.h"
#include "ImageLib/Vector2.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QList>
#include <QPixmap>
#include <QString>

class QGraphicsPixmapItem;

namespace krv {

// A view of one 2D image with overlay objects. The image is shown scaled by
// its pixel spacing, so scene coordinates are physical coordinates: the
// centre of pixel (c, r) lies at (c * spacing x, r * spacing y). Zoom 1
// shows one step of the finer image axis as one screen pixel.
//
// Every item the viewer shows for somebody (the image item, overlay objects,
// what derived viewers add) carries a deletion guard: deleting such an item
// other than through the viewer is a programming error and fails the
// assertion macro.
class GIImageViewer : public QGraphicsView
{
    Q_OBJECT

public:
    explicit GIImageViewer(QWidget* parent = nullptr);
    ~GIImageViewer() override;

    // A null image only clears the view. With panning on, a new image keeps
    // the user's view unless resetView asks for a fit.
    virtual void setImage(ConstImagePtr image, bool resetView);
    // Removes the image item; the image and its pixmap are kept.
    virtual void clearImage();
    // Fits the whole image into the view, at once or, while hidden, when
    // first shown; the zoom range widens to hold the fitted zoom.
    virtual void fitImageInView();
    virtual void setWheelZoomEnabled(bool enabled);
    // Stored as given: the current zoom is not clamped again.
    virtual void setZoomRange(double minimum, double maximum);
    // Clamped to the zoom range.
    virtual void setZoom(double zoom);
    virtual void setDraggingEnabled(bool enabled);
    // Scale factors of the view's transform.
    virtual Vector2d getViewScale() const;
    // The image's spacing, (1, 1) without image item.
    virtual Vector2d getImageScale() const;
    // What the image covers in scene coordinates, pixel edges included; the
    // null rectangle without image item.
    virtual QRectF getImageRect() const;
    // Clears the image and deletes every item of the scene. Listed overlay
    // objects must be removed first: they are still guarded.
    virtual void reinitScene();

    QSize sizeHint() const override;

    ConstImagePtr getImage() const { return m_image; }

    // A note shown across the middle of the view while it shows no image,
    // such as why there is none; empty shows nothing.
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholderText; }
    bool isMousePressed() const { return m_mousePressed; }

    void addDeletionGuard(QGraphicsItem* item);
    void addDeletionGuard(const QSharedPointer<QGraphicsItem>& item);
    void removeDeletionGuard(QGraphicsItem* item);
    void removeDeletionGuard(const QSharedPointer<QGraphicsItem>& item);

signals:
    void imageSet(krv::ConstImagePtr image);

public slots:
    // Kept for callers that connect to them; panning is switched by
    // setDraggingEnabled.
    void startDragging();
    void stopDragging();
    virtual void addGIObject(GIObjectPtr obj);
    virtual void removeGIObject(GIObjectPtr obj);
    virtual void clearGIObjects();

protected slots:
    void assertNoDeletion();

protected:
    using MouseHandler = void (GIObject::*)(QPointF);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

    bool hasGIObject(const GIObjectPtr& obj) const { return m_giObjects.contains(obj); }
    // Adds an item to the scene unless it is there already (an object may be
    // listed more than once by derived viewers).
    void showItem(QGraphicsItem* item);
    // The spacing of the finer image axis, 0 before the first image.
    double finerSpacing() const;
    // Takes an item out of the scene and drops its guard, leaving the item
    // to its owner.
    void releaseItem(QGraphicsItem* item);

private:
    void routeToActiveObjects(QMouseEvent* event, MouseHandler handler);
    void releaseGIObjects();

    ConstImagePtr m_image;
    QPixmap m_pixmap;
    QGraphicsScene m_scene;
    QGraphicsPixmapItem* m_imageItem = nullptr;
    double m_spacingX = 0.0;
    double m_spacingY = 0.0;
    double m_zoom = 1.0;
    bool m_wheelZoomEnabled = false;
    double m_zoomMinimum = 0.1;
    double m_zoomMaximum = 10.0;
    bool m_fitPending = false;
    bool m_draggingEnabled = false;
    bool m_mousePressed = false;
    QList<GIObjectPtr> m_giObjects;
    QString m_placeholderText;
};

} // namespace krv
