/*
 * Keeps a converted picture for painting and, beside it, the framework image that a drag carries.
 * All setters that are given a picture end in showPicture(), which requests a repaint.
 * paintEvent() draws the picture, lets the overlays draw in image pixels and then stores the two
 * scale factors. The mouse handlers use those factors, so the positions they report follow the
 * last paint, not a picture set since then.
 */
#include "Widgets/ImageWidget.h"

#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "Base/UserDialogs.h"
#include "ImageLib/ImageConverters.h"
#include "Widgets/PaintingOverlay.h"
#include "Widgets/krvImageDragDrop.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <iostream>
#include <utility>

namespace {

const char* const pathKey = "/krvImageWidget/path";

// The picture's size fitted into the area with its aspect ratio kept.
QSize fitted(const QImage& picture, const QSize& area)
{
    // A 400x200 picture in a 100x100 area gives 100x50.
    return picture.size().scaled(area, Qt::KeepAspectRatio);
}

} // namespace

namespace krv {

ImageWidget::ImageWidget(QWidget* parent)
    : QWidget(parent)
    , m_saveAction(new QAction(tr("Save Image"), this))
{
    m_saveAction->setStatusTip(tr("Save Image to File"));
    connect(m_saveAction, SIGNAL(triggered()), this, SLOT(saveImageFile()));
}

ImageWidget::~ImageWidget() = default;

void ImageWidget::setScalingMode(ScalingMode scaling, TransformationMode transformation)
{
    m_scalingMode = scaling;
    m_transformationMode = transformation;
    update();
}

void ImageWidget::addPaintingOverlay(QSharedPointer<PaintingOverlay> overlay)
{
    if (!overlay)
        return;
    // The widget shares ownership of the overlay, so it can still be painted after the caller lets
    // go of its pointer.
    connect(overlay.data(), SIGNAL(overlayChanged()), this, SLOT(update()));
    m_overlays.push_back(std::move(overlay));
}

void ImageWidget::enableDragAndDrop(bool enabled)
{
    m_dragEnabled = enabled;
}

void ImageWidget::setImage(const QImage& image)
{
    showPicture(image);
}

void ImageWidget::setImage(ImagePtr image)
{
    // The explicit conversion selects the const overload; passing the argument unchanged would
    // call this same method again without end.
    setImage(ConstImagePtr(image));
}

void ImageWidget::setImage(ConstImagePtr image)
{
    if (!image) {
        m_shownImage = QImage();
        update();
        return;
    }
    // An empty picture is nothing to show, not an error.
    const QImage picture = image->getNumberOfPixels() > 0 ? ImageConverters::makeQImage(image) : QImage();
    // Stored only after the conversion, so that an image the converter rejects by throwing leaves
    // both the held image and the shown picture as they were.
    m_image = image;
    showPicture(picture);
}

void ImageWidget::removeImage()
{
    m_image.reset();
    m_shownImage = QImage();
    setMinimumSize(0, 0);
    update();
}

void ImageWidget::saveImageFile()
{
    const QString start = Settings::get(pathKey, "/");
    const QString path = UserDialogs::getSaveFileName(this, tr("Save Image"), start, tr("Images (*.png *.jpg)"));
    std::cout << path.toStdString() << std::endl;
    if (m_shownImage.isNull())
        return;
    const bool saved = m_shownImage.save(path);
    std::cout << saved << std::endl;
    Settings::set(pathKey, path);
    // A cancelled dialog is the user's choice, not a failure.
    if (!saved && !path.isEmpty())
        KRV_UERROR << "The image could not be saved to " << path.toStdString()
                   << ". Check that the folder is writable and that the name ends in .png or .jpg.";
}

QPixmap ImageWidget::getPixmap() const
{
    return QPixmap::fromImage(m_shownImage, Qt::AutoColor);
}

void ImageWidget::showPicture(const QImage& image)
{
    m_shownImage = image;
    // Unscaled, the widget must offer room for the whole picture; the fitting modes drop the
    // minimum so that layouts can shrink it.
    setMinimumSize(m_scalingMode == NoScaling ? m_shownImage.size() : QSize(0, 0));
    update();
}

QPoint ImageWidget::scaled(const QPoint& position) const
{
    // With a 400 pixel wide picture shown 100 wide the factor is 4, so x = 25 becomes 100.
    // Fractions are cut off and nothing is clamped: a position beside the picture gives
    // coordinates outside the image, which receivers must expect.
    return QPoint(static_cast<int>(position.x() * m_scaleX), static_cast<int>(position.y() * m_scaleY));
}

void ImageWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Remembered for the release and move handlers, which measure from here whether the mouse was
    // clicked or dragged.
    m_pressPosition = event->pos();
    emit scaledMouseClicked(scaled(event->pos()), event);
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Sent for every left release, even after a long move; clicked() follows only if the pointer
    // stayed within the drag distance of the press.
    emit clickedPos(event->pos());
    if ((event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        event->accept();
        emit clicked();
    }
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Motion is reported before the drag checks, so receivers get it whether or not dragging is
    // enabled.
    emit scaledMouseMotion(scaled(event->pos()), event);
    // A move event names no single button, so the held ones are asked through buttons().
    if (!m_dragEnabled || !(event->buttons() & Qt::LeftButton) || !m_image)
        return;
    if ((event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    event->accept();
    startDrag();
}

void ImageWidget::startDrag()
{
    // The drag manager deletes the drag when it has run.
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(new dnd::krvImageDragDrop(m_image));
    // Returns only when the drag has ended; events are still handled meanwhile.
    drag->exec(Qt::CopyAction);
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    // Without a picture the overlays are skipped too, and the scale factors keep their last
    // values.
    if (m_shownImage.isNull())
        return;
    QPainter painter(this);
    const Qt::TransformationMode transformation =
        m_transformationMode == FastTransformation ? Qt::FastTransformation : Qt::SmoothTransformation;
    switch (m_scalingMode) {
    case NoScaling:
        painter.drawImage(0, 0, m_shownImage);
        break;
    case FitKeepAspect:
        painter.drawImage(0, 0, m_shownImage.scaled(size(), Qt::KeepAspectRatio, transformation));
        break;
    case FitKeepAspectCentered: {
        const QImage picture = m_shownImage.scaled(size(), Qt::KeepAspectRatio, transformation);
        QRect area = picture.rect();
        // Only the drawn picture is centred; the overlay mapping below does not use this offset.
        area.moveCenter(rect().center());
        painter.drawImage(area.topLeft(), picture);
        break;
    }
    case FitIgnoreAspect:
        painter.drawImage(0, 0, m_shownImage.scaled(size(), Qt::IgnoreAspectRatio, transformation));
        break;
    }

    // Overlays and mouse positions both use the picture fitted at the
    // top-left corner, whatever the scaling mode.
    const QRect viewport = painter.viewport();
    const QSize fit = fitted(m_shownImage, viewport.size());
    // A very thin picture can round down to nothing: 1000x1 in 100x100 gives 100x0. Leaving here
    // avoids a division by zero below.
    if (fit.isEmpty())
        return;
    painter.setViewport(QRect(viewport.topLeft(), fit));
    // Maps image pixels onto the fitted area: for a 400x200 picture fitted to 100x50, an overlay
    // drawing at (200, 100) lands at (50, 25).
    painter.setWindow(m_shownImage.rect());
    for (const QSharedPointer<PaintingOverlay>& overlay : m_overlays)
        overlay->paint(painter);
    // The inverse of the overlay mapping, from widget to image pixels: 400 / 100 = 4.
    m_scaleX = static_cast<float>(m_shownImage.width()) / static_cast<float>(fit.width());
    m_scaleY = static_cast<float>(m_shownImage.height()) / static_cast<float>(fit.height());
}

void ImageWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_shownImage.isNull())
        return;
    QMenu menu(this);
    // The action belongs to the widget, so it outlives this local menu.
    menu.addAction(m_saveAction);
    menu.exec(event->globalPos());
}

} // namespace krv
