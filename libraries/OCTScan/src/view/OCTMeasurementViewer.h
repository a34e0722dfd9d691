#pragma once

#include "data/CoordOnLocalizer.h"
#include "data/LayerName.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "GIViewers/GIImageViewer.h"
#include "ImageLib/PredefinedTransferfunctions.h"

#include <QColor>
#include <QImage>
#include <QList>

#include <memory>
#include <vector>

class QAbstractGraphicsShapeItem;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QGraphicsPixmapItem;
class QGraphicsSimpleTextItem;
class QMouseEvent;
class QResizeEvent;

namespace krv::oct {

// The localizer of a scan with the thickness between two boundaries of a
// segmentation as a colour map over it, and the ETDRS grid (circles of 1, 3
// and 6 mm diameter, the diagonals and the nine sector labels) around the
// fovea. Dragging with the left button moves the fovea and the grid; the
// move is announced once, when the button is released. The fovea is a state
// of the view only: the segmentation keeps what it had. A context menu saves
// the view in the localizer's pixel size.
class OCTMeasurementViewer : public krv::GIImageViewer
{
    Q_OBJECT

public:
    using GraphicsItems = std::vector<std::unique_ptr<QGraphicsItem>>;

    explicit OCTMeasurementViewer(QWidget* parent = nullptr);
    ~OCTMeasurementViewer() override;

    // Shows the scan's localizer with the grid at the scan's centre and no
    // segmentation. Throws krv::Assertion for a null scan and passes on the
    // scan's failures, leaving the view as it was. A scan without a
    // localizer leaves the view empty but for a note: no map, no grid, no
    // dragging; its fovea is still the one measured.
    void setOCT(const OCTScanPtr& oct);
    // The segmentation of the shown scan; its stored fovea, if it has one,
    // becomes the grid's centre. Throws krv::Assertion for a null one.
    void setSegmentation(const OCTScanSegPtr& seg);
    // The boundaries whose distance the map shows; kept over clear and
    // setOCT. Throw krv::Assertion for a null name.
    void setTopLayerName(const LayerNamePtr& layer);
    void setBottomLayerName(const LayerNamePtr& layer);
    // The colour map over the thickness range from lower to upper
    // micrometres, and the map's opacity from 0 to 1.
    void setColorTransferFunction(krv::PredefinedTransferfunctions::ColorMaps map, double lower, double upper,
                                  double alpha);

    // Draws the grid anew and the thickness map, where the segmentation has
    // both boundaries, over the whole scanned area.
    void renderThicknessMap();
    void drawETDRSGrid();
    void removeETDRSGrid();
    void removeThicknessImage();
    // Back to an empty view; the layer names and the colours stay.
    void clear();
    // Drops the viewer's own items before the scene deletes the rest.
    void reinitScene() override;

    // The sector (ETDRSSector::Id) of a localizer position in the grid as it
    // is now; Outside without a segmentation.
    int getETDRSSector(const CoordOnLocalizer& position) const;
    CoordOnLocalizer getFovea() const { return m_fovea; }

    // Asks for a file and writes the localizer with the thickness map, and
    // the grid if asked, in the localizer's pixel size. A cancelled choice
    // does nothing; a failed write says so in a message box.
    void saveImage(bool withETDRS);

    // The pen (colour, width) of a shape and a brush of the colour at half
    // opacity when it is filled. Throw krv::Assertion for a null item.
    static void setColor(QAbstractGraphicsShapeItem* shape, const QColor& colour, bool fill, double width);
    static void setColor(QGraphicsLineItem* line, const QColor& colour, double width);
    // Scales the text and centres it on its position.
    static void setProperties(QGraphicsSimpleTextItem* text, const QColor& colour, double scale);
    // Circles of the diameters around the centre.
    static GraphicsItems createETDRSCircles(const CoordOnLocalizer& centre, const QColor& colour, double width,
                                            const QList<double>& diameters);
    // The four diagonal spokes between the inner and the outer circle.
    static GraphicsItems createETDRSDiagonals(const CoordOnLocalizer& centre, const QColor& colour, double width,
                                              double innerDiameter, double outerDiameter);
    // The nine sector names in the middle of their sectors; mirrored puts
    // the temporal ones left of the centre (a right eye).
    static GraphicsItems createETDRSLabels(const CoordOnLocalizer& centre, const QColor& colour, double scale,
                                           double centreDiameter, double innerDiameter, double outerDiameter,
                                           bool mirrored);

signals:
    void foveaMoved(CoordOnLocalizer position);

public slots:
    void showRightClickMenu(const QPoint& position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setFovea(const CoordOnLocalizer& fovea);
    bool hasLayer(const LayerNamePtr& layer) const;
    void showThicknessImage(const OCTScan& scan, const LayerMatrixPtr& top, const LayerMatrixPtr& bottom);
    void removeHoverMarker();
    void showHoverMarker();
    // The localizer with what lies over it, in the localizer's pixels.
    QImage renderImage(bool withETDRS);
    // Guards an item of the viewer and puts it into the scene.
    void showOwnItem(QGraphicsItem* item);
    // Takes an item of the viewer out of the scene, with its guard, and
    // deletes it.
    template <typename Item>
    void dropOwnItem(std::unique_ptr<Item>& item)
    {
        if (!item)
            return;
        releaseItem(item.get());
        item.reset();
    }

    OCTScanSegPtr m_segmentation;
    GraphicsItems m_gridItems;
    CoordOnLocalizer m_fovea;
    CoordOnLocalizer m_foveaAtPress;
    float m_hoverRadiusSquared = 0.25f;
    float m_hoverMarkerDiameter = 1.2f;
    std::unique_ptr<QGraphicsEllipseItem> m_hoverMarker;
    std::unique_ptr<QGraphicsPixmapItem> m_thicknessItem;
    bool m_withoutLocalizer = false;
    LayerNamePtr m_topLayer;
    LayerNamePtr m_bottomLayer;
    krv::PredefinedTransferfunctions m_colorMap;
    // The limits as given, in micrometres: they become pixel rows of the
    // segmentation shown when the map is drawn.
    double m_lowerLimit = 0.0;
    double m_upperLimit = 1.0;
    double m_transparency = 0.5;
};

} // namespace krv::oct
