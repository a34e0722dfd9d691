#pragma once

#include "GIViewers/GIImageViewer.h"

#include <QList>
#include <QVector>

#include <memory>

namespace krv {

class GIVector2DList;

// An image viewer for a stack of 2D slices, such as the B-scans of an OCT
// volume. It shows one slice at a time, keeps overlay objects per slice
// (only those of the shown slice are visible) and draws a horizontal and a
// vertical hint line across the image on request.
class GISliceViewer : public GIImageViewer
{
    Q_OBJECT

public:
    explicit GISliceViewer(QWidget* parent = nullptr);
    ~GISliceViewer() override;

    // Makes the middle slice the active index without showing it: callers
    // show a slice with setActiveSlice. Objects of the earlier slices leave
    // the viewer.
    virtual void setSlices(QList<krv::ConstImagePtr> slices);
    virtual void setVolume(krv::ImagePtr volume);
    // Throw krv::InvalidArgument for a slice index outside the stack. The
    // object's visibility is the caller's: objects of slices not shown are
    // added hidden. An object may be listed in several slices; it stays in
    // the scene until it is removed from the last.
    virtual void addSliceObject(GIObjectPtr object, int slice);
    virtual void removeSliceObject(GIObjectPtr object, int slice);
    virtual void clearSliceObjects();

    void setImage(ConstImagePtr image, bool resetView) override;
    void reinitScene() override;
    void removeGIObject(GIObjectPtr obj) override;
    void clearGIObjects() override;

signals:
    void activeSliceChanged(int index);

public slots:
    // Shows the slice and its objects and hides those of the slice shown
    // before; an index outside the stack shows nothing and announces -1.
    virtual void setActiveSlice(int index);
    // Lines at a scene position, or through the centre of an image row or
    // column of the active slice.
    virtual void setXHintLine(double yPos);
    virtual void setYHintLine(double xPos);
    virtual void setXHintLine(int yImgRow);
    virtual void setYHintLine(int xImgColumn);
    // Drops the slices; their objects stay listed.
    void removeSlices();
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // 0 <= active slice < number of slices.
    bool hasActiveSlice() const;
    // 0 <= active slice < number of object lists.
    bool hasActiveSliceObjects() const;

    QList<ConstImagePtr> m_slices;
    // The shown slice, -1 for none.
    int m_currentImgIndex = -1;
    // One list per slice, in order of addition.
    QVector<QList<GIObjectPtr>> m_sliceObjects;

private:
    void routeToSliceObjects(QMouseEvent* event, const QList<GIObjectPtr> objects,
                             MouseHandler handler);
    void requireSlice(int slice, const char* operation) const;
    bool isListed(const GIObjectPtr& object) const;
    void releaseSliceObjects();
    void showHintLine(GIVector2DList& line, const QPointF& from, const QPointF& to);

    std::unique_ptr<GIVector2DList> m_xHintLine;
    std::unique_ptr<GIVector2DList> m_yHintLine;
};

} // namespace krv
