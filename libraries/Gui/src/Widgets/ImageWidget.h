#pragma once

#include "ImageLib/Image.h"
#include "krvGuiExport.h"

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QSharedPointer>
#include <QWidget>

#include <vector>

class QAction;
class QMouseEvent;

namespace krv {

class PaintingOverlay;

// A plain widget that paints one picture, given as a framework image or as
// a toolkit image, scaled to the widget by the scaling mode. Overlays draw
// on top in image pixels. Mouse positions are reported in widget pixels and
// scaled to image pixels; the scaling always assumes the picture fitted into
// the widget at its top-left corner with its aspect ratio kept, whatever the
// scaling mode. The context menu saves the picture to a file, and a drag
// can carry the framework image to another widget.
class KRV_GUI_EXPORT ImageWidget : public QWidget
{
    Q_OBJECT

public:
    enum ScalingMode {
        // The picture at its own size at the top-left corner; the widget's
        // minimum size follows the picture.
        NoScaling = 0,
        FitKeepAspect = 1,
        FitKeepAspectCentered = 2,
        FitIgnoreAspect = 3
    };
    // Any value but FastTransformation scales smoothly.
    enum TransformationMode { FastTransformation = 0, SmoothTransformation = 1 };

    explicit ImageWidget(QWidget* parent = nullptr);
    ~ImageWidget() override;

    // Takes effect at the next paint; the minimum size stays what the mode
    // in force when the picture was set made it.
    virtual void setScalingMode(ScalingMode scaling, TransformationMode transformation);

    // Painted after the picture, in the order added; shared with the caller.
    void addPaintingOverlay(QSharedPointer<PaintingOverlay> overlay);
    // A drag starts only while a framework image is held.
    void enableDragAndDrop(bool enabled);

    // The framework image last set; null when only a toolkit image was set
    // or the image was removed.
    ConstImagePtr getImage() const { return m_image; }
    // A copy of the picture painted; null when there is none.
    QImage getQImage() const { return m_shownImage; }

public slots:
    // Shows the toolkit image; the framework image held stays.
    virtual void setImage(const QImage& image);
    virtual void setImage(krv::ImagePtr image);
    // Holds and shows the image; an image without pixels shows nothing. A
    // null pointer clears the picture but keeps the held image and the
    // minimum size. Throws krv::InvalidArgument for an image of more than
    // one slice.
    virtual void setImage(krv::ConstImagePtr image);
    virtual void removeImage();
    // Asks for a file and writes the picture there, its format taken from
    // the file name's suffix. A failure is reported to the user.
    virtual void saveImageFile();

signals:
    void clicked();
    void clickedPos(QPoint aPoint);
    void scaledMouseMotion(QPoint pos, QMouseEvent* event);
    void scaledMouseClicked(QPoint pos, QMouseEvent* event);

protected:
    QPixmap getPixmap() const;
    ScalingMode getScalingMode() const { return m_scalingMode; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The shown picture, minimum size by the scaling mode, repaint.
    void showPicture(const QImage& image);
    QPoint scaled(const QPoint& position) const;
    void startDrag();

    std::vector<QSharedPointer<PaintingOverlay>> m_overlays;
    QImage m_shownImage;
    ConstImagePtr m_image;
    ScalingMode m_scalingMode = NoScaling;
    TransformationMode m_transformationMode = FastTransformation;
    QPoint m_pressPosition;
    bool m_dragEnabled = false;
    // Until the first paint of a picture, positions pass unscaled.
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    QAction* m_saveAction;
};

} // namespace krv
