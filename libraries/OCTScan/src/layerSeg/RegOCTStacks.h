#pragma once

#include "data/OCTScan.h"
#include "data/SegmentationMask.h"

#include "DynamicMatrix.h"
#include "ImageLib/Vector2.h"
#include "Vector3d.h"

#include <QSharedPointer>

namespace krv::oct {

// What the fovea objective reads: the ILM (rows = B-scans, columns =
// A-scans, entries = depth), the Gaussian's sigma and the sample grid step,
// both in pixels, and a count of evaluations.
struct FoveaCostData
{
    QSharedPointer<krv::DynamicMatrix<unsigned short>> ilm;
    double sigma = 0.0;
    double gridStep = 0.0;
    int evaluations = 0;
};

// The fovea as the place where the ILM lies deepest, smoothed over a small
// disc, and the masks centred on it that restrict later segmentation steps.
class RegOCTStacks
{
public:
    using LayerMatrix = krv::DynamicMatrix<unsigned short>;
    using LayerMatrixPtr = QSharedPointer<LayerMatrix>;

    // The fovea in localizer coordinates.
    static krv::Vector2<double> findFovea(const OCTScanPtr& scan, const LayerMatrixPtr& ilm);
    // (column, depth, row) of the fovea in the ILM matrix; column and row
    // are fractional. scale: millimetres per matrix step.
    static Vector3d searchFovea(const LayerMatrixPtr& ilm, const OCTScanPtr& scan, double scale);
    // The objective as NLopt calls it: minus the Gaussian-weighted mean ILM
    // depth around (x[0], x[1]) = (column, row); data is a FoveaCostData.
    static double computeCostGaussionFoveaMin(unsigned n, const double* x, double* gradient, void* data);

    // Masks the A-scans within 0.5 of the centre (localizer coordinates).
    static void maskCenter(const SegmentationMaskPtr& mask, const krv::Vector2<double>& centre);
    // Masks the A-scans outside the ETDRS disc of radius 3.3 around the
    // centre (within a square of half-width 10).
    static void maskETDRSSectors(const SegmentationMaskPtr& mask, const krv::Vector2<double>& centre);

    // The matrix at fractional row r and column c, clamped to the matrix;
    // each row's interpolation is truncated to whole pixels first.
    static double interpolateBilinear(const LayerMatrix& matrix, double r, double c);
};

} // namespace krv::oct
