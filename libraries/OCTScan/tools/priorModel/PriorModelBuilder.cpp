#include "PriorModelBuilder.h"

#include "PriorModelTables.h"
#include "PriorProfile.h"

#include <algorithm>
#include <cmath>

namespace krv::oct::priorModel {

namespace {

constexpr int kCells = kColumns * kRows;

// Mean and variance of a distance over the grid, in micrometres.
struct Field
{
    std::vector<double> mean = std::vector<double>(kCells, 0.0);
    std::vector<double> variance = std::vector<double>(kCells, 0.0);
};

double columnPosition(int column)
{
    return (column - kFoveaColumn) * kColumnSpacing / 1000.0;
}

double rowPosition(int row)
{
    return (row - kFoveaRow) * kRowSpacing / 1000.0;
}

// Mixture of two meridians: the distribution of a lookup that does not
// know which of the two it stands on.
void mixture(int pair, Meridian a, Meridian b, double r, double& mean, double& variance)
{
    const double fa = PriorProfile::mean(pair, a, r);
    const double fb = PriorProfile::mean(pair, b, r);
    const double sa = PriorProfile::deviation(pair, a, r);
    const double sb = PriorProfile::deviation(pair, b, r);
    mean = (fa + fb) / 2.0;
    variance = (sa * sa + sb * sb) / 2.0 + (fa - fb) * (fa - fb) / 4.0;
}

// An adjacent pair's population distribution: the horizontal (nasal and
// temporal) and vertical (superior and inferior) mixtures blended by the
// direction of the cell.
Field adjacentField(int pair)
{
    Field field;
    for (int row = 0; row < kRows; ++row) {
        const double z = rowPosition(row);
        for (int column = 0; column < kColumns; ++column) {
            const double x = columnPosition(column);
            const double r = std::sqrt(x * x + z * z);
            const double c2 = r > 0.0 ? x * x / (r * r) : 0.5;
            double mh, vh, mv, vv;
            mixture(pair, kNasal, kTemporal, r, mh, vh);
            mixture(pair, kSuperior, kInferior, r, mv, vv);
            double mean = c2 * mh + (1.0 - c2) * mv;
            if (pair == 0)
                mean = std::min(mean, kNerveFibreCap);
            const int cell = row * kColumns + column;
            field.mean[cell] = std::max(mean, kMeanFloor);
            field.variance[cell] = c2 * vh + (1.0 - c2) * vv;
        }
    }
    return field;
}

// Gaussian blur of a grid with a standard deviation in millimetres,
// separable, normalised over the part of the kernel inside the grid.
std::vector<double> blurAlong(const std::vector<double>& values, bool alongRows)
{
    const double sigma = kFoveaBlur * 1000.0 / (alongRows ? kColumnSpacing : kRowSpacing);
    const int radius = static_cast<int>(std::ceil(4.0 * sigma));
    std::vector<double> kernel(2 * radius + 1);
    for (int k = -radius; k <= radius; ++k)
        kernel[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));

    const int length = alongRows ? kColumns : kRows;
    std::vector<double> result(values.size());
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int at = alongRows ? column : row;
            double sum = 0.0;
            double weight = 0.0;
            for (int k = std::max(-radius, -at); k <= std::min(radius, length - 1 - at); ++k) {
                const int cell = alongRows ? row * kColumns + column + k : (row + k) * kColumns + column;
                sum += kernel[k + radius] * values[cell];
                weight += kernel[k + radius];
            }
            result[row * kColumns + column] = sum / weight;
        }
    }
    return result;
}

std::vector<double> blur(const std::vector<double>& values)
{
    return blurAlong(blurAlong(values, true), false);
}

long long hundredths(double value)
{
    return std::llround(value * 100.0);
}

// The written map of a field: the blurred mean, and three times the total
// deviation, which adds the spread the blur averages over and the
// segmentation's own uncertainty.
PriorMap written(int top, int bottom, const Field& field, const std::vector<long long>& mean)
{
    std::vector<double> squares(kCells);
    for (int cell = 0; cell < kCells; ++cell)
        squares[cell] = field.mean[cell] * field.mean[cell];
    const std::vector<double> blurredMean = blur(field.mean);
    const std::vector<double> blurredSquares = blur(squares);

    PriorMap map{kSurfaces[top], kSurfaces[bottom], mean, std::vector<long long>(kCells)};
    for (int cell = 0; cell < kCells; ++cell) {
        const double registration = std::max(0.0, blurredSquares[cell] - blurredMean[cell] * blurredMean[cell]);
        const double total = field.variance[cell] + registration
                             + kSegmentationDeviation * kSegmentationDeviation;
        map.threeDeviations[cell] = hundredths(3.0 * std::sqrt(total));
    }
    return map;
}

} // namespace

std::vector<PriorMap> PriorModelBuilder::build() const
{
    std::vector<Field> adjacent;
    std::vector<std::vector<long long>> adjacentMeans;
    for (int pair = 0; pair < kAdjacentPairs; ++pair) {
        adjacent.push_back(adjacentField(pair));
        std::vector<long long> mean(kCells);
        const std::vector<double> blurred = blur(adjacent.back().mean);
        for (int cell = 0; cell < kCells; ++cell)
            mean[cell] = hundredths(blurred[cell]);
        adjacentMeans.push_back(std::move(mean));
    }

    std::vector<PriorMap> maps;
    for (int span = 1; span <= kAdjacentPairs; ++span) {
        for (int top = 0; top + span < kSurfaceCount; ++top) {
            // Summed in written units, so that every summed mean is exactly
            // the sum of the adjacent means the model holds.
            Field field = adjacent[top];
            std::vector<long long> mean = adjacentMeans[top];
            for (int pair = top + 1; pair < top + span; ++pair) {
                for (int cell = 0; cell < kCells; ++cell) {
                    field.mean[cell] += adjacent[pair].mean[cell];
                    field.variance[cell] += adjacent[pair].variance[cell];
                    mean[cell] += adjacentMeans[pair][cell];
                }
            }
            if (span > 1) {
                for (double& variance : field.variance)
                    variance *= kSumDeviationScale * kSumDeviationScale;
            }
            maps.push_back(written(top, top + span, field, mean));
        }
    }
    return maps;
}

} // namespace krv::oct::priorModel
