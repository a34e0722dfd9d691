#pragma once

#include "DynamicMatrix.h"
#include "ImageLib/Vector2.h"
#include "ImageLib/Vector3.h"
#include "data/OCTScan.h"
#include "data/SegmentationMask.h"

#include <QSharedPointer>

namespace krv::oct {

// The fovea of a scan, found where the ILM lies deepest when smoothed over a
// small disc, and the two masks centred on it that restrict later steps.
class RegOCTStacks
{
public:
    using LayerMatrix = krv::DynamicMatrix<unsigned short>;
    using LayerMatrixPtr = QSharedPointer<LayerMatrix>;

    // What the objective of the search reads and counts.
    struct FoveaCostData
    {
        LayerMatrixPtr ilm;
        double sigma = 1.0;    // pixels
        double gridStep = 2.0; // pixels
        int evaluations = 0;
    };

    RegOCTStacks() = delete;

    // The fovea in localizer coordinates. The caller's ILM stays unchanged.
    static krv::Vector2<double> findFovea(const OCTScanPtr& scan, const LayerMatrixPtr& ilm);
    // (column, row, ILM depth) of the fovea in the ILM matrix; scale is the
    // matrix's spacing in both directions.
    static krv::Vector3<double> searchFovea(const LayerMatrixPtr& ilm, const OCTScanPtr& scan,
                                            double scale);
    // Minus the Gaussian-weighted mean depth of the ILM around x = (column,
    // row); data is a FoveaCostData. In the form the optimiser calls it.
    static double computeCostGaussionFoveaMin(unsigned n, const double* x, double* gradient,
                                              void* data);

    // Leaves out a disc of radius 0.5 around the centre.
    static void maskCenter(const SegmentationMaskPtr& mask, const krv::Vector2<double>& centre);
    // Leaves out everything outside the ETDRS disc of radius 3.3 around the
    // centre (up to 10 away).
    static void maskETDRSSectors(const SegmentationMaskPtr& mask, const krv::Vector2<double>& centre);

    // The matrix at a fractional (row, column), clamped to the matrix.
    static double interpolateBilinear(const LayerMatrix& matrix, double row, double column);
};

} // namespace krv::oct
