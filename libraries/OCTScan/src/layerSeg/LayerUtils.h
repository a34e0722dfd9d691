#pragma once

#include "data/LayerMatrix.h"
#include "ImageLib/Image.h"
#include "Vector2d.h"
#include "Vector3d.h"

#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace krv {
class ColorTransferFunction;
}

namespace krv::oct {

class LayerDistribution;

// Operations the segmentation steps use between graph searches: search
// ranges derived from layers found earlier, keeping two boundaries apart,
// shifting a layer, and resampling layers between grids; and the thickness
// between two layers with its en-face colour map. A layer has one row
// per B-scan and one column per A-scan, each value the boundary's image row;
// layers are changed in place through the shared matrix.
class LayerUtils
{
public:
    using LayerMatrix = krv::oct::LayerMatrix;
    using LayerMatrixPtr = krv::oct::LayerMatrixPtr;
    using MaskMatrixPtr = krv::oct::MaskMatrixPtr;
    using DistributionList = QVector<QSharedPointer<LayerDistribution>>;

    LayerUtils() = delete;

    // top = middle - below (0 when that would be negative), bottom =
    // min(middle + above, maximum).
    static void getSearchRangeLayers(const LayerMatrixPtr& middle, const LayerMatrixPtr& top,
                                     const LayerMatrixPtr& bottom, unsigned below, unsigned above,
                                     unsigned maximum);

    // Adds the constant, caps the result at the maximum and then lifts it to
    // at least the minimum top layer.
    static void addConstantToLayer(const LayerMatrixPtr& layer, int constant, int maximum,
                                   const LayerMatrixPtr& minimumTop);

    // Where the bottom lies no more than minimumDistance below the top (or
    // above it), both are moved apart symmetrically about their middle.
    // Masked A-scans keep their values.
    static void fixMinDistanceTopToBottom(const LayerMatrixPtr& top, const LayerMatrixPtr& bottom,
                                          unsigned minimumDistance, const MaskMatrixPtr& mask);

    // Search ranges of three boundaries between an upper and a lower one,
    // from four nominal distances d1..d4 between the five boundaries; the
    // weight moves each range's ends between the outer boundaries and the
    // nominal position.
    static void getInnerSearchRangeLayersConstant(
        const LayerMatrixPtr& upper, const LayerMatrixPtr& lower, const LayerMatrixPtr& top1,
        const LayerMatrixPtr& top2, const LayerMatrixPtr& top3, const LayerMatrixPtr& bottom1,
        const LayerMatrixPtr& bottom2, const LayerMatrixPtr& bottom3, float d1, float d2, float d3,
        float d4, float unitFactor, float weight, const MaskMatrixPtr& mask);

    // The first distribution from the upper to the lower layer id; throws
    // krv::Exception when there is none.
    static QSharedPointer<LayerDistribution> getLayerDistributionBetween(
        const DistributionList& distributions, const QString& upperLayerName,
        const QString& lowerLayerName);

    // Narrows the search ranges of GCL, INL and ONL between ILM and ISe by
    // the prior (see LayerDistribution::addSubtractRelativeSearchRange).
    static void getInnerSearchRangeLayersFromPrior(
        const DistributionList& distributions, const LayerMatrixPtr& topGCL,
        const LayerMatrixPtr& topINL, const LayerMatrixPtr& topONL,
        const LayerMatrixPtr& bottomGCL, const LayerMatrixPtr& bottomINL,
        const LayerMatrixPtr& bottomONL, const Vector3d& layerSpacing,
        const Vector2d& referencePoint, float factor, const MaskMatrixPtr& mask);

    // Bilinear resampling onto the target's grid, keeping the extent.
    // sourceSpacing: x in-plane (between columns), y axial (per image row),
    // z out-of-plane (between rows).
    static void resampleLayer(const LayerMatrixPtr& source, const Vector3d& sourceSpacing,
                              const LayerMatrixPtr& target, double targetAxialResolution);

    // Resamples the coarser of the two directions to the finer spacing.
    // Equal spacings return the source itself.
    static LayerMatrixPtr createIsometric(const LayerMatrixPtr& source, double columnSpacing,
                                          double rowSpacing, double& outputSpacing);

    // The layer at a fractional (row, column), clamped to the layer.
    static float interpolateBilinear(const LayerMatrixPtr& layer, float row, float column);

    // A new layer of |bottom - top| per entry: the thickness in image rows,
    // whichever of the two lies higher. The inputs stay as they are.
    static LayerMatrixPtr subtractLayers(const LayerMatrixPtr& top, const LayerMatrixPtr& bottom);

    // The en-face thickness map between two boundaries: an RGBA32 image of
    // one pixel per A-scan (columns) and B-scan (rows), coloured by the
    // transfer function at the thickness in image rows. Unmasked pixels carry
    // the opacity as alpha, masked ones are fully transparent. Channel values
    // and opacities outside 0 .. 1 saturate at 0 and 255.
    static krv::ImagePtr RenderThicknessImage(const LayerMatrixPtr& top,
                                              const LayerMatrixPtr& bottom,
                                              const krv::ColorTransferFunction& colors,
                                              const MaskMatrixPtr& mask, double opacity);
};

} // namespace krv::oct
