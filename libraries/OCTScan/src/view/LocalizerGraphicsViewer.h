#pragma once

#include "data/OCTScan.h"
#include "data/SegmentationMask.h"

#include "GIViewers/GIImageViewer.h"
#include "GIViewers/GIVector2DList.h"

#include <QList>

#include <memory>
#include <vector>

class QGraphicsPolygonItem;
class QGraphicsRectItem;
class QMouseEvent;

namespace krv::oct {

// The localizer (fundus) image of a scan with a line through the A-scans of
// every B-scan: the active B-scan in red, the others in green, a white cross
// at the active A-scan, and the masked regions in translucent red. A press
// or a drag with the left button selects the B-scan and A-scan nearest to the
// mouse and announces both.
class LocalizerGraphicsViewer : public krv::GIImageViewer
{
    Q_OBJECT

public:
    explicit LocalizerGraphicsViewer(QWidget* parent = nullptr);
    ~LocalizerGraphicsViewer() override;

    // Needs a loaded scan with B-scans; otherwise the viewer stays empty and
    // says why on standard output. A scan without a localizer (its export
    // has none, or its file could not be loaded) leaves the view empty but
    // for noLocalizerText(): no lines, no marker, nothing to pick; its
    // B-scans still count and can be made active.
    void setOCT(const OCTScanPtr& scan);
    void clearOCT();
    // Draws the mask's polygons in place of those drawn before; a null mask
    // only removes the outline of the scanned area.
    void setMask(const SegmentationMaskPtr& mask);
    void setSlicePositions(const QList<QList<krv::Vector2d>>& positions);
    void setScanSelectionEnabled(bool enabled);
    int getActiveSlice() const { return m_activeSlice; }
    // The B-scans of the scan set, drawn or not.
    int getSliceCount() const { return static_cast<int>(m_slicePositions.size()); }

    // What the view says for a scan without a localizer.
    static QString noLocalizerText();

    // Also drops the viewer's own overlays, which the scene would delete.
    void reinitScene() override;

    // Picks the B-scan and A-scan nearest to a press or a move with the left
    // button held; of equally near positions the first (lowest B-scan, then
    // lowest A-scan) wins.
    virtual void selectScanPosition(QMouseEvent* event);

signals:
    void aScanSelected(int posIndex);
    void bScanSelected(int sliceIndex);

public slots:
    // An index outside the B-scans changes nothing.
    void setActiveSlice(int index);
    // Moves the cross to an A-scan of the active B-scan.
    void setActivePosition(int posIndex);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int lineCount() const { return static_cast<int>(m_slicePositionsGI.size()); }
    void removeSliceLines();
    void removeOverlays();
    void removeMaskPolygons();
    void showAScanMarker(const krv::Vector2d& position);

    QList<QList<krv::Vector2d>> m_slicePositions;
    std::vector<std::unique_ptr<krv::GIVector2DList>> m_slicePositionsGI;
    int m_activeSlice = -1;
    std::unique_ptr<QGraphicsPolygonItem> m_aScanMarker;
    std::unique_ptr<QGraphicsRectItem> m_maskRect;
    // An empty item whose children are the mask polygons.
    std::unique_ptr<QGraphicsPolygonItem> m_maskGroup;
    bool m_scanSelectionEnabled = true;
    OCTScanPtr m_scan;
};

} // namespace krv::oct
