/*
 * Computes with layers stored as matrices of 16-bit row positions, one value per column and scan.
 * One group of functions derives the top and bottom limits between which a boundary is searched,
 * either from a fixed distance, from thickness ratios or from the prior distributions, and then
 * pushes limits apart that lie too close. Another group resamples layers to a different grid, and
 * the last takes the distance between two layers and paints it as an image. Results are often
 * written into matrices the caller passes by shared pointer, so other holders of those matrices
 * see the change. In each KRV_OCT_CHECK the condition describes the error case.
 */
#include "layerSeg/LayerUtils.h"

#include "data/LayerDistance.h"
#include "data/OCTCheck.h"
#include "layerSeg/LayerDistribution.h"

#include "Base/Exception.h"
#include "ImageLib/ColorTransferFunction.h"
#include "ImageLib/PixelTypes.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace krv::oct {

namespace {

// Held as long long so that sums and differences of rows can be compared with it before they are
// narrowed.
constexpr long long kLargestRow = std::numeric_limits<unsigned short>::max();

// A row value in the 16-bit range: saturates instead of wrapping.
unsigned short clampedRow(long long value)
{
    return static_cast<unsigned short>(std::clamp(value, 0LL, kLargestRow));
}

// Rounds half away from zero into the 16-bit range; NaN becomes 0.
unsigned short roundedRow(double value)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, takes this
    // branch along with zero and negative values.
    if (!(value > 0.0))
        return 0;
    // Only positive values get here, so floor(value + 0.5) moves halves up: 2.4 gives 2 and 2.5
    // gives 3.
    const double rounded = std::floor(value + 0.5);
    // The limit is tested before the cast, because converting a floating-point value that does not
    // fit the integer type is undefined.
    return rounded >= static_cast<double>(kLargestRow) ? static_cast<unsigned short>(kLargestRow)
                                                       : static_cast<unsigned short>(rounded);
}

// Rounds half to even into the 16-bit range; NaN becomes 0.
unsigned short evenRoundedRow(float value)
{
    if (!(value > 0.0f))
        return 0;
    // Follows the current rounding mode, which by default sends halves to the even neighbour: 2.5
    // gives 2 and 3.5 gives 4.
    const float rounded = std::nearbyint(value);
    return rounded >= static_cast<float>(kLargestRow) ? static_cast<unsigned short>(kLargestRow)
                                                      : static_cast<unsigned short>(rounded);
}

// A fraction of full intensity as a byte, truncated. Fractions outside 0 .. 1
// saturate: a transfer function that overshoots must not wrap a bright colour
// into a dark one.
unsigned char fractionByte(double fraction)
{
    // 0.5 scales to 127.5 and is cut to 127; only a fraction of 1 or more reaches 255.
    const double scaled = fraction * 255.0;
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 255.0)
        return 255;
    return static_cast<unsigned char>(scaled);
}

// Rounds a non-negative count half away from zero.
unsigned roundHalfAway(double value)
{
    // 199.5 gives 200 and 199.4 gives 199. The value must fit an unsigned.
    return static_cast<unsigned>(std::trunc(value + 0.5));
}

} // namespace

// Opens a search band around a known layer. With below 10, above 20 and maximum 100, a middle row
// of 50 gives 40 to 70, a row of 5 gives 0 to 25, and a row of 90 gives 80 to 100.
void LayerUtils::getSearchRangeLayers(const LayerMatrixPtr& middle, const LayerMatrixPtr& top,
                                      const LayerMatrixPtr& bottom, unsigned below, unsigned above,
                                      unsigned maximum)
{
    const char* const method = "krv::oct::LayerUtils::getSearchRangeLayers";
    KRV_OCT_CHECK(middle.isNull(), method, "Middle layer is null.");
    KRV_OCT_CHECK(top.isNull(), method, "Target top layer is null.");
    KRV_OCT_CHECK(bottom.isNull(), method, "Target bottom layer is null.");
    KRV_OCT_CHECK(middle->columns() != top->columns(), method,
                  "Mismatch between middle and target top layer columns.");
    KRV_OCT_CHECK(middle->rows() != top->rows(), method,
                  "Mismatch between middle and target top layer rows.");
    KRV_OCT_CHECK(middle->columns() != bottom->columns(), method,
                  "Mismatch between middle and target bottom layer columns.");
    KRV_OCT_CHECK(middle->rows() != bottom->rows(), method,
                  "Mismatch between middle and target bottom layer rows.");

    for (unsigned r = 0; r < middle->rows(); ++r) {
        for (unsigned c = 0; c < middle->columns(); ++c) {
            // Read once before either target is written, so a target may be the same matrix as the
            // middle layer.
            const unsigned m = (*middle)(r, c);
            (*top)(r, c) = static_cast<unsigned short>(m < below ? 0u : m - below);
            // Added in 64 bits, since a large value of above could wrap an unsigned sum round to a
            // small row.
            const unsigned long long reach = static_cast<unsigned long long>(m) + above;
            const unsigned long long capped = std::min<unsigned long long>(reach, maximum);
            (*bottom)(r, c) = clampedRow(static_cast<long long>(capped));
        }
    }
}

// Shifts a layer in place by a constant that may be negative, keeping it at or above the rows of
// minimumTop and, where that allows, at or below maximum.
void LayerUtils::addConstantToLayer(const LayerMatrixPtr& layer, int constant, int maximum,
                                    const LayerMatrixPtr& minimumTop)
{
    const char* const method = "krv::oct::LayerUtils::addConstantToLayer";
    KRV_OCT_CHECK(layer.isNull(), method, "Layer is null.");
    KRV_OCT_CHECK(minimumTop.isNull(), method, "Minimum top layer is null.");
    KRV_OCT_CHECK(layer->columns() != minimumTop->columns(), method,
                  "Minimum top layer column size mismatch.");
    KRV_OCT_CHECK(layer->rows() != minimumTop->rows(), method,
                  "Minimum top layer row size mismatch.");

    for (unsigned r = 0; r < layer->rows(); ++r) {
        for (unsigned c = 0; c < layer->columns(); ++c) {
            // Widened first so that neither a large nor a negative constant can overflow the sum.
            long long v = static_cast<long long>((*layer)(r, c)) + constant;
            v = std::min<long long>(v, maximum);
            // Applied after the maximum, so the minimum layer wins when the two conflict: row 50
            // plus 30 with maximum 70 and a minimum of 75 goes 80, 70, 75.
            v = std::max<long long>(v, (*minimumTop)(r, c));
            (*layer)(r, c) = clampedRow(v);
        }
    }
}

// Spreads two layers in place around their midpoint wherever they are too close or have crossed.
// The search range functions below call it last, after their limits have been rounded to whole
// rows.
void LayerUtils::fixMinDistanceTopToBottom(const LayerMatrixPtr& top, const LayerMatrixPtr& bottom,
                                           unsigned minimumDistance, const MaskMatrixPtr& mask)
{
    const char* const method = "krv::oct::LayerUtils::fixMinDistanceTopToBottom";
    KRV_OCT_CHECK(top.isNull(), method, "Null top layer");
    KRV_OCT_CHECK(bottom.isNull(), method, "Null bottom layer");
    KRV_OCT_CHECK(mask.isNull(), method, "Null mask");
    KRV_OCT_CHECK(top->columns() == 0, method, "Top layer has no columns");
    KRV_OCT_CHECK(top->rows() == 0, method, "Top layer has no rows");
    KRV_OCT_CHECK(bottom->columns() != top->columns(), method,
                  "Column mismatch between layers");
    KRV_OCT_CHECK(bottom->rows() != top->rows(), method,
                  "Row mismatch between layers");
    KRV_OCT_CHECK(mask->rows() != top->rows(), method, "Mask row mismatch");
    KRV_OCT_CHECK(mask->columns() != top->columns(), method,
                  "Mask columns mismatch");

    // Integer division: a distance of 8 puts each layer 4 rows from the midpoint.
    const long long half = minimumDistance / 2;
    for (unsigned r = 0; r < top->rows(); ++r) {
        for (unsigned c = 0; c < top->columns(); ++c) {
            // A nonzero mask value excludes the cell, and both layers keep their rows there.
            if ((*mask)(r, c) != 0)
                continue;
            const long long t = (*top)(r, c);
            const long long b = (*bottom)(r, c);
            // The difference is signed, so crossed layers come out negative and are handled too:
            // 110 over 104 becomes 103 and 111. A gap of exactly 8 with a minimum of 8 passes
            // through the step below and comes out unchanged.
            if (b - t > static_cast<long long>(minimumDistance))
                continue;
            // Halves are cut off: rows 100 and 103 have their midpoint at 101.5, which becomes
            // 101, and with a distance of 8 the layers move to 97 and 105.
            const long long middle = static_cast<long long>(std::trunc(static_cast<double>(t + b) * 0.5));
            (*top)(r, c) = middle - half <= 0 ? 0 : clampedRow(middle - half);
            (*bottom)(r, c) = clampedRow(middle + half);
        }
    }
}

// Places three search bands between two known layers. The distances d1 to d4 set which share of
// the gap lies above each expected boundary, and weight sets how far a band's limits close in on
// it. With weight 0 a band spans the whole gap; with weight 1 its top sits on the expected
// boundary and its bottom on the lower layer.
void LayerUtils::getInnerSearchRangeLayersConstant(
    const LayerMatrixPtr& upper, const LayerMatrixPtr& lower, const LayerMatrixPtr& top1,
    const LayerMatrixPtr& top2, const LayerMatrixPtr& top3, const LayerMatrixPtr& bottom1,
    const LayerMatrixPtr& bottom2, const LayerMatrixPtr& bottom3, float d1, float d2, float d3,
    float d4, float unitFactor, float weight, const MaskMatrixPtr& mask)
{
    // Everything is read at the upper layer's size, so the other layers and
    // the mask are checked before anything is written.
    const char* const method = "krv::oct::LayerUtils::getInnerSearchRangeLayersConstant";
    KRV_OCT_CHECK(upper.isNull(), method, "Upper layer is null.");
    KRV_OCT_CHECK(lower.isNull(), method, "Lower layer is null.");
    KRV_OCT_CHECK(mask.isNull(), method, "Mask is null.");
    // The array copies the shared pointers, not the matrices, so writing through it reaches the
    // caller's layers.
    const LayerMatrixPtr outputs[] = {top1, top2, top3, bottom1, bottom2, bottom3};
    for (const LayerMatrixPtr& output : outputs)
        KRV_OCT_CHECK(output.isNull(), method, "Target layer is null.");
    // The loop below indexes the lower layer and the mask with the upper layer's rows and columns.
    KRV_OCT_CHECK(!lower->hasSameShape(*upper), method,
                  "Mismatch between upper and lower layer size.");
    KRV_OCT_CHECK(mask->rows() != upper->rows() || mask->columns() != upper->columns(), method,
                  "Mismatch between upper layer and mask size.");

    const unsigned rows = upper->rows();
    const unsigned columns = upper->columns();
    // Each target is replaced by a new matrix of the upper layer's size, so targets may come in
    // with any shape. A target must not be the same matrix as upper or lower, whose rows would be
    // lost before they are read.
    for (const LayerMatrixPtr& output : outputs)
        *output = LayerMatrix(rows, columns);

    const float unit = unitFactor * 1000.0f;
    const float e1 = d1 / unit;
    const float e2 = d2 / unit;
    const float e3 = d3 / unit;
    const float e4 = d4 / unit;
    // The unit cancels out when each distance is divided by this sum, so only the ratios of d1 to
    // d4 matter: 10, 10, 20, 40 gives shares of 0.125, 0.125, 0.25 and 0.5. The sum is a divisor
    // and must not be zero.
    const float sum = e1 + e2 + e3 + e4;
    const float f1 = e1 / sum;
    const float f2 = e2 / sum;
    const float f3 = e3 / sum;
    const float f4 = e4 / sum;
    // The bottoms use the complement of weight, so raising it lowers the tops and bottoms together
    // instead of narrowing the band from both sides.
    const float rest = 1.0f - weight;

    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            const float u = (*upper)(r, c);
            const float l = (*lower)(r, c);
            // Taken as signed integers, so a lower layer that lies above the upper one gives a
            // negative span. Example with rows 100 and 200, equal distances and weight 0.5: the
            // first top is 100 + 100 * 0.25 * 0.5 = 112.5, rounded to 112, and the first bottom is
            // 200 - 100 * 0.75 * 0.5 = 162.5, rounded to 162. The expected boundary at 125 lies
            // between them.
            const float span = static_cast<float>(static_cast<int>((*lower)(r, c))
                                                  - static_cast<int>((*upper)(r, c)));
            (*top1)(r, c) = evenRoundedRow(u + span * f1 * weight);
            (*top2)(r, c) = evenRoundedRow(u + span * (f1 + f2) * weight);
            (*top3)(r, c) = evenRoundedRow(u + span * (f1 + f2 + f3) * weight);
            (*bottom1)(r, c) = evenRoundedRow(l - span * (f2 + f3 + f4) * rest);
            (*bottom2)(r, c) = evenRoundedRow(l - span * (f3 + f4) * rest);
            (*bottom3)(r, c) = evenRoundedRow(l - span * f4 * rest);
        }
    }

    // Where the two layers lie close together the bands shrink to a few rows, so each is widened
    // around its midpoint. Masked cells keep the narrow band.
    fixMinDistanceTopToBottom(top1, bottom1, 8, mask);
    fixMinDistanceTopToBottom(top2, bottom2, 8, mask);
    fixMinDistanceTopToBottom(top3, bottom3, 8, mask);
}

// Returns the first distribution whose two names match exactly and in this order, so asking with
// the names swapped does not find the same entry. It throws instead of returning null, and callers
// can use the result without a test.
QSharedPointer<LayerDistribution> LayerUtils::getLayerDistributionBetween(
    const DistributionList& distributions, const QString& upperLayerName,
    const QString& lowerLayerName)
{
    std::cout << "upperLayerName: " << upperLayerName.toStdString() << std::endl;
    std::cout << "lowerLayerName: " << lowerLayerName.toStdString() << std::endl;
    for (const QSharedPointer<LayerDistribution>& distribution : distributions) {
        // Entries can be null: a load that fails part way leaves the list at full size, with
        // nothing in the places it did not reach.
        if (!distribution.isNull() && distribution->getTopLayerName() == upperLayerName
            && distribution->getBottomLayerName() == lowerLayerName)
            return distribution;
    }
    std::cout << "layer distribution not found!" << std::endl;
    throw krv::Exception(
        QStringLiteral("LayerUtils::getLayerDistributionBetween: the layer between %1 and %2 does not exist")
            .arg(upperLayerName, lowerLayerName));
}

// Derives search bands for GCL, INL and ONL from the prior distances to the ILM above and the ISe
// below. Each band needs two distributions from the list, one ending at the layer and one starting
// there.
void LayerUtils::getInnerSearchRangeLayersFromPrior(
    const DistributionList& distributions, const LayerMatrixPtr& topGCL,
    const LayerMatrixPtr& topINL, const LayerMatrixPtr& topONL, const LayerMatrixPtr& bottomGCL,
    const LayerMatrixPtr& bottomINL, const LayerMatrixPtr& bottomONL,
    const Vector3d& layerSpacing, const Vector2d& referencePoint, float factor,
    const MaskMatrixPtr& mask)
{
    const QString ilm = "ILM";
    const QString ise = "ISe";
    struct Band
    {
        // One search band: the two distributions that meet at its layer, and the caller's matrices
        // for its limits.
        QSharedPointer<LayerDistribution> fromILM;
        QSharedPointer<LayerDistribution> toISe;
        LayerMatrixPtr top;
        LayerMatrixPtr bottom;
    };
    // All six lookups come before the first band is computed, so a missing distribution throws
    // while the target layers are still untouched.
    const QSharedPointer<LayerDistribution> ilmGCL =
        getLayerDistributionBetween(distributions, ilm, "GCL");
    const QSharedPointer<LayerDistribution> gclISe =
        getLayerDistributionBetween(distributions, "GCL", ise);
    const QSharedPointer<LayerDistribution> ilmINL =
        getLayerDistributionBetween(distributions, ilm, "INL");
    const QSharedPointer<LayerDistribution> inlISe =
        getLayerDistributionBetween(distributions, "INL", ise);
    const QSharedPointer<LayerDistribution> ilmONL =
        getLayerDistributionBetween(distributions, ilm, "ONL");
    const QSharedPointer<LayerDistribution> onlISe =
        getLayerDistributionBetween(distributions, "ONL", ise);

    // Each line has to keep the distributions and targets of one layer together, in the order of
    // the struct's fields.
    const Band bands[] = {{ilmGCL, gclISe, topGCL, bottomGCL},
                          {ilmINL, inlISe, topINL, bottomINL},
                          {ilmONL, onlISe, topONL, bottomONL}};
    for (const Band& band : bands) {
        if (band.fromILM.isNull() || band.toISe.isNull())
            continue;
        band.fromILM->addSubtractRelativeSearchRange(band.top, band.bottom, *band.toISe,
                                                     layerSpacing, referencePoint, factor);
        // Runs on each band right after its limits are set, with the same distance of 8 rows as
        // for the ratio-based bands.
        fixMinDistanceTopToBottom(band.top, band.bottom, 8, mask);
    }
}

// Resamples a layer to the grid of target, whose size the caller chooses, by bilinear
// interpolation. The covered area stays the same while the spacing changes, and the stored rows
// are converted to the target's axial resolution.
void LayerUtils::resampleLayer(const LayerMatrixPtr& source, const Vector3d& sourceSpacing,
                               const LayerMatrixPtr& target, double targetAxialResolution)
{
    const char* const method = "krv::oct::LayerUtils::resampleLayer";
    KRV_OCT_CHECK(source.isNull(), method, "source layer is null.");
    KRV_OCT_CHECK(target.isNull(), method, "target layer is null.");
    // The negated comparison rejects NaN as well as zero and negative spacings.
    KRV_OCT_CHECK(!(sourceSpacing.x() > 0.0), method,
                  "Source in-plane spacing is zero.");
    KRV_OCT_CHECK(!(sourceSpacing.y() > 0.0), method,
                  "Source axial resolution is zero.");
    KRV_OCT_CHECK(!(sourceSpacing.z() > 0.0), method,
                  "Source out-of-plane spacing is zero.");
    KRV_OCT_CHECK(target->rows() == 0, method, "target layer has no rows.");
    KRV_OCT_CHECK(target->columns() == 0, method, "target layer has no columns.");
    // An empty source would be read out of range, a zero target resolution
    // divides every depth by zero.
    KRV_OCT_CHECK(source->rows() == 0, method, "source layer has no rows.");
    KRV_OCT_CHECK(source->columns() == 0, method, "source layer has no columns.");
    KRV_OCT_CHECK(!(targetAxialResolution > 0.0), method,
                  "Target axial resolution is zero.");

    const LayerMatrix& s = *source;
    const unsigned sourceRows = s.rows();
    const unsigned sourceColumns = s.columns();
    const double sx = sourceSpacing.x();
    const double sy = sourceSpacing.y();
    const double sz = sourceSpacing.z();
    // The same width is shared out over the new number of columns: 100 columns of 0.01 mm on 50
    // target columns give a spacing of 0.02 mm.
    const double tx = sourceColumns * sx / target->columns();
    const double tz = sourceRows * sz / target->rows();

    for (unsigned i = 0; i < target->rows(); ++i) {
        const double p = i * tz / sz;
        // Limited to the last row, in case rounding carries the position up to the row count.
        const unsigned r0 = std::min(static_cast<unsigned>(std::floor(p)), sourceRows - 1);
        const double fr = p - r0;
        // At the last row both neighbours are the same, so the layer continues flat past it. Going
        // from 2 to 4 rows, the positions are 0, 0.5, 1 and 1.5, and the last one takes row 1
        // unchanged whatever its fraction.
        const unsigned r1 = r0 >= sourceRows - 1 ? r0 : r0 + 1;
        for (unsigned j = 0; j < target->columns(); ++j) {
            const double q = j * tx / sx;
            const unsigned c0 = std::min(static_cast<unsigned>(std::floor(q)), sourceColumns - 1);
            const double fc = q - c0;
            const unsigned c1 = c0 >= sourceColumns - 1 ? c0 : c0 + 1;

            // Depths are interpolated as lengths: row 200 at 0.004 mm is 0.8 mm, which becomes row
            // 400 at a target resolution of 0.002 mm.
            const double a = s(r0, c0) * sy;
            const double b = s(r0, c1) * sy;
            const double c = s(r1, c0) * sy;
            const double d = s(r1, c1) * sy;
            // Blends between the rows on both sides first, then between the two columns.
            const double left = a + (c - a) * fr;
            const double right = b + (d - b) * fr;
            const double v = (left + (right - left) * fc) / targetAxialResolution;
            (*target)(i, j) = roundedRow(v);
        }
    }
}

// Brings a layer to equal spacing in both directions by refining the coarser one to the finer
// spacing, which is returned in outputSpacing. The values keep their meaning as rows; only the
// grid changes.
LayerUtils::LayerMatrixPtr LayerUtils::createIsometric(const LayerMatrixPtr& source,
                                                       double columnSpacing, double rowSpacing,
                                                       double& outputSpacing)
{
    const char* const method = "krv::oct::LayerUtils::createIsometric";
    KRV_OCT_CHECK(source.isNull(), method, "Source layer is null.");
    KRV_OCT_CHECK(!(columnSpacing > 0.0), method, "Source in-plane-spacing <= 0.");
    KRV_OCT_CHECK(!(rowSpacing > 0.0), method, "Source axial resolution <= 0.");
    // With a single row or column there is no interval to interpolate over, and two or more also
    // keep the divisors newRows - 1 and newColumns - 1 above zero.
    KRV_OCT_CHECK(source->columns() <= 1, method, "Nr of source colums <= 1.");
    KRV_OCT_CHECK(source->rows() <= 1, method, "Nr of source rows <= 1.");

    // Nothing to resample, so the source itself is returned rather than a copy. A caller that
    // writes to the result then changes the source as well.
    if (columnSpacing == rowSpacing) {
        outputSpacing = columnSpacing;
        return source;
    }

    const unsigned rows = source->rows();
    const unsigned columns = source->columns();
    unsigned newRows = rows;
    unsigned newColumns = columns;
    // Only the direction with the larger spacing gains cells: 100 columns at 0.02 with rows at
    // 0.01 become 200 columns, and the number of rows stays.
    if (rowSpacing < columnSpacing) {
        outputSpacing = rowSpacing;
        newColumns = roundHalfAway(columns * columnSpacing / rowSpacing);
    } else {
        outputSpacing = columnSpacing;
        newRows = roundHalfAway(rows * rowSpacing / columnSpacing);
    }

    LayerMatrixPtr result(new LayerMatrix(newRows, newColumns));
    for (unsigned r = 0; r < newRows; ++r) {
        // Maps the first and last new rows exactly onto the first and last source rows: going from
        // 3 to 5 rows, the positions are 0, 0.5, 1, 1.5 and 2. resampleLayer spaces its samples
        // differently, by physical distance from the first row. An unchanged direction uses its
        // index directly and so avoids rounding errors.
        const float row = newRows == rows ? static_cast<float>(r)
                                          : static_cast<float>(r) / static_cast<float>(newRows - 1)
                                                * static_cast<float>(rows - 1);
        for (unsigned c = 0; c < newColumns; ++c) {
            const float column = newColumns == columns
                                     ? static_cast<float>(c)
                                     : static_cast<float>(c) / static_cast<float>(newColumns - 1)
                                           * static_cast<float>(columns - 1);
            (*result)(r, c) = roundedRow(interpolateBilinear(source, row, column));
        }
    }
    return result;
}

// Reads a layer at a fractional position. Positions outside the layer take the value at the
// nearest edge.
float LayerUtils::interpolateBilinear(const LayerMatrixPtr& layer, float row, float column)
{
    const char* const method = "krv::oct::LayerUtils::interpolateBilinear";
    KRV_OCT_CHECK(layer.isNull(), method, "Layer is null.");
    KRV_OCT_CHECK(layer->isEmpty(), method, "Layer is empty.");

    const LayerMatrix& m = *layer;
    const float lastRow = static_cast<float>(m.rows() - 1);
    const float lastColumn = static_cast<float>(m.columns() - 1);
    // NaN takes the first index.
    const float y = row > 0.0f ? std::min(row, lastRow) : 0.0f;
    // Clamping to the last index keeps the rounded-up neighbour below inside the matrix.
    const float x = column > 0.0f ? std::min(column, lastColumn) : 0.0f;

    // At a whole position floor and ceil agree and the fraction is 0, so the stored value is read
    // directly in that direction.
    const unsigned y0 = static_cast<unsigned>(std::floor(y));
    const unsigned y1 = static_cast<unsigned>(std::ceil(y));
    const unsigned x0 = static_cast<unsigned>(std::floor(x));
    const unsigned x1 = static_cast<unsigned>(std::ceil(x));
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);

    const auto along = [&](unsigned r) {
        const float start = m(r, x0);
        // The blend along the columns is cut to a whole row before the two rows are blended: 10
        // and 13 at a fraction of 0.5 give 11, not 11.5. The cast cannot overflow, because the
        // result lies between two 16-bit values.
        return static_cast<unsigned short>(start + (static_cast<float>(m(r, x1)) - start) * fx);
    };
    const unsigned short top = along(y0);
    const unsigned short bottom = along(y1);
    return static_cast<float>(top) + (static_cast<float>(bottom) - static_cast<float>(top)) * fy;
}

// Gives the distance between two layers of equal shape as a new matrix, computed by the same
// LayerDistance function that RenderThicknessImage uses for its colours.
LayerUtils::LayerMatrixPtr LayerUtils::subtractLayers(const LayerMatrixPtr& top,
                                                      const LayerMatrixPtr& bottom)
{
    const char* const method = "krv::oct::LayerUtils::subtractLayers";
    KRV_OCT_CHECK(top.isNull(), method, "Top layer is null.");
    KRV_OCT_CHECK(bottom.isNull(), method, "Bottom layer is null.");
    KRV_OCT_CHECK(top->rows() != bottom->rows(), method,
                  "Mismatch between row sizes of top and bottom layer.");
    KRV_OCT_CHECK(top->columns() != bottom->columns(), method,
                  "Mismatch between row sizes of top and bottom layer.");
    return LayerMatrixPtr::create(LayerDistance::absolute(*top, *bottom));
}

// Paints the distance between two layers as an RGBA image with one pixel per cell. The colour
// comes from the transfer function, the alpha from opacity and the mask.
krv::ImagePtr LayerUtils::RenderThicknessImage(const LayerMatrixPtr& top,
                                               const LayerMatrixPtr& bottom,
                                               const krv::ColorTransferFunction& colors,
                                               const MaskMatrixPtr& mask, double opacity)
{
    const char* const method = "krv::oct::LayerUtils::RenderThicknessImage";
    // Printed ahead of the checks, so a call that fails on its arguments still shows up in the
    // output.
    std::cout << detail::checkMessage(__FILE__, method, QString()) << std::endl;
    KRV_OCT_CHECK(mask.isNull(), method, "Mask is null.");
    KRV_OCT_CHECK(top.isNull(), method, "Top layer is null.");
    KRV_OCT_CHECK(bottom.isNull(), method, "Bottom layer is null.");
    KRV_OCT_CHECK(top->rows() != bottom->rows(), method,
                  "Mismatch between row sizes of top and bottom layer.");
    KRV_OCT_CHECK(top->columns() != bottom->columns(), method,
                  "Mismatch between row sizes of top and bottom layer.");
    KRV_OCT_CHECK(mask->rows() != top->rows(), method, "Mismatch between rows of mask and top layer.");
    KRV_OCT_CHECK(mask->columns() != top->columns(), method,
                  "Mismatch between columns of mask and top layer.");

    const LayerMatrix thickness = LayerDistance::absolute(*top, *bottom);
    const unsigned rows = top->rows();
    const unsigned columns = top->columns();
    // Columns become the image width and rows its height, with a depth of 1 and unit spacing, so
    // the image does not carry the layer's physical spacing.
    krv::ImagePtr image = krv::Image::create(
        krv::ImageBase::RGBA32, krv::Vector3<int>(int(columns), int(rows), 1),
        krv::Vector3<double>(1.0, 1.0, 1.0));

    const krv::ColorTransferFunction::ChannelFunction& red = colors[krv::ColorTransferFunction::RED];
    const krv::ColorTransferFunction::ChannelFunction& green = colors[krv::ColorTransferFunction::GREEN];
    const krv::ColorTransferFunction::ChannelFunction& blue = colors[krv::ColorTransferFunction::BLUE];
    // Converted once, since the opacity is the same for each unmasked pixel; values outside 0 to 1
    // saturate.
    const unsigned char alpha = fractionByte(opacity);

    // One pointer runs through the pixels row by row, so the loops must keep rows outside and
    // columns inside and advance it exactly once per cell.
    auto* pixel = static_cast<krv::types::RGBA32*>(image->getData());
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c, ++pixel) {
            // The channel functions receive the matrix value as it is, so their control points
            // have to use the same unit.
            const double t = thickness(r, c);
            pixel->r = fractionByte(red(t));
            pixel->g = fractionByte(green(t));
            pixel->b = fractionByte(blue(t));
            // Masked cells become fully transparent but keep their colour values.
            pixel->a = (*mask)(r, c) != 0 ? 0 : alpha;
        }
    }
    return image;
}

} // namespace krv::oct
