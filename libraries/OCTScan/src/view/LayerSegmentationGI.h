#pragma once

#include "data/BScanSegmentationLayer.h"
#include "data/LayerName.h"

#include "GIViewers/GIVector2DList.h"

#include <QList>
#include <QPointF>

class QPainterPath;

namespace krv::oct {

// One boundary of one B-scan over a range of A-scans, drawn as a polyline
// that the user can move. Scene x grows along the B-scan and y with depth:
// A-scan i at row v lies at the pixel centre ((i + 0.5) s_x, (v + 0.5) s_y).
// Every change is sent at once to the B-scan's layer, which stores it; the
// item keeps no pointer to the layer, only the connections to it.
class LayerSegmentationGI : public krv::GIVector2DList
{
    Q_OBJECT

public:
    // Throws krv::Assertion for a null layer or layer name, an axial
    // resolution <= 0, or a range that is empty or leaves the layer.
    LayerSegmentationGI(const BScanSegmentationLayerPtr& layer, int firstAScan, int lastAScan,
                        double axialResolution, double lateralSpacing, double height,
                        QGraphicsItem* parent = nullptr);
    ~LayerSegmentationGI() override;

    // A click: the point nearest in x takes the row that contains p.y.
    void changeSegmentation(const QPointF& p);
    // A drag from a to b: the points between them follow the straight line.
    void changeSegmentationAlong(QPointF a, QPointF b);
    // Of two equally near points the later wins.
    int nearestPointIndex(double x) const;
    LayerNamePtr getLayerName() const { return m_layerName; }
    int getFirstAScan() const { return m_firstAScan; }
    int getLastAScan() const { return m_lastAScan; }

    void setActive(bool active) override;
    void deactivate() override;
    void highlight() override;
    // Also done before the item leaves its scene.
    void unhighlight() override;
    // To the nearest point, not to the lines between points.
    double distanceTo(const QPointF& point) const override;
    QRectF boundingRect() const override;

signals:
    void changedLayerSegmentationGI(int aScan, int value);
    // Declared for the layer's list slot; the item itself edits point by point.
    void changedLayerSegmentationGI(QList<int> aScans, QList<int> values);
    void activated();
    void deactivated();

public slots:
    void mouseDown(QPointF point) override;
    void mouseUp(QPointF point) override;
    void mouseMove(QPointF point) override;
    // Indices count from the item's first A-scan.
    void bScanLayerChanged(int aScan, int value);
    void bScanLayerChanged(QList<int> aScans, QList<int> values);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void connectTo(BScanSegmentationLayer* layer);
    double clampedDepth(double y) const;
    void movePoint(QPainterPath& path, int index, double y);
    void showPath(const QPainterPath& path);

    double m_lateralSpacing;
    double m_axialResolution;
    double m_height;
    LayerNamePtr m_layerName;
    QPointF m_lastMousePosition;
    int m_firstAScan;
    int m_lastAScan;
};

} // namespace krv::oct
