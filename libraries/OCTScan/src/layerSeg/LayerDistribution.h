#pragma once

#include "data/LayerMatrix.h"
#include "Vector2d.h"
#include "Vector3d.h"

#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace krv::oct {

// The statistical prior of the distance from an upper to a lower layer
// surface: grids of the mean distance (millimetres) and of its variance
// (square millimetres) laid over the retina and anchored at the fovea. Grid
// rows run across B-scans (z), grid columns along a B-scan (x).
//
// Vector2d arguments named fovea or foveaOffset hold z at index 0 and x at
// index 1, in millimetres.
class LayerDistribution
{
public:
    using Grid = QVector<QVector<double>>;
    using LayerMatrixPtr = krv::oct::LayerMatrixPtr;

    // spacing: x between grid columns, z between grid rows (y is not read).
    LayerDistribution(const Grid& mean, const Grid& variance, const Vector3d& spacing,
                      const Vector2d& foveaOffset, const QString& topLayerName,
                      const QString& bottomLayerName);
    virtual ~LayerDistribution();

    // The value of the grid cell nearest to the position (x, z) given in
    // millimetres relative to the fovea; positions beyond the grid take the
    // nearest edge cell.
    float getMeanAt(float x, float z) const;
    float getVarianceAt(float x, float z) const;

    // Per cell of a scan's layer matrix (rows = B-scans, columns = A-scans):
    // the mean distance in image rows minus (plus) factor standard
    // deviations, never below 0. scanSpacing: x along a B-scan, y per image
    // row, z between B-scans, in millimetres.
    LayerMatrixPtr getMinDistanceLayer(const Vector3d& scanSpacing, unsigned columns,
                                       unsigned rows, const Vector2d& fovea, float factor) const;
    LayerMatrixPtr getMaxDistanceLayer(const Vector3d& scanSpacing, unsigned columns,
                                       unsigned rows, const Vector2d& fovea, float factor) const;

    // This object is the prior from the top layer to a middle layer, `lower`
    // the prior from the middle layer to the bottom layer. Narrows the band
    // [top, bottom], the search range of the middle layer, to a band around
    // the middle layer's expected position, sharing the unexplained width
    // between the two distances by their variances.
    void addSubtractRelativeSearchRange(const LayerMatrixPtr& top, const LayerMatrixPtr& bottom,
                                        const LayerDistribution& lower,
                                        const Vector3d& scanSpacing, const Vector2d& fovea,
                                        float factor) const;

    const QString& getTopLayerName() const { return m_topLayerName; }
    const QString& getBottomLayerName() const { return m_bottomLayerName; }

private:
    enum class Bound { Minimum, Maximum };

    float valueAt(const Grid& grid, float x, float z) const;
    LayerMatrixPtr distanceLayer(Bound bound, const Vector3d& scanSpacing, unsigned columns,
                                 unsigned rows, const Vector2d& fovea, float factor) const;

    Grid m_mean;
    Grid m_variance;
    Vector3d m_spacing;
    Vector2d m_foveaOffset;
    QString m_topLayerName;
    QString m_bottomLayerName;
};

} // namespace krv::oct
