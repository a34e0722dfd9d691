#include "layerSeg/BScanDistanceScale.h"

#include "layerSeg/CostFunction.h"

#include "data/OCTScan.h"

#include <algorithm>
#include <cmath>

namespace krv::oct {

namespace {

// A distance computed from positions that were written as the reference
// distance must not come out a hair above it and widen the limits.
constexpr double kTolerance = 1e-6;

} // namespace

BScanDistanceScale::BScanDistanceScale(double distance)
{
    const double factor = distance / kReferenceDistance;
    if (std::isfinite(factor) && factor > 1.0 + kTolerance)
        m_factor = factor;
}

BScanDistanceScale BScanDistanceScale::of(const OCTScan& scan)
{
    if (scan.getNrOfBScans() < 2 || !(*scan.getScanPattern() == OCTScanPatternVolume()))
        return BScanDistanceScale(kReferenceDistance);
    return BScanDistanceScale(scan.getVolumeSpacing().z());
}

int BScanDistanceScale::movementLimit(int rowsAtReference) const
{
    if (m_factor == 1.0)
        return rowsAtReference;
    return std::max(rowsAtReference,
                    static_cast<int>(std::ceil(rowsAtReference * m_factor - kTolerance)) + 1);
}

double BScanDistanceScale::smoothnessWeight(double weightAtReference) const
{
    return weightAtReference / m_factor;
}

void BScanDistanceScale::scaleMovementLimit(CostFunction& costFunction) const
{
    costFunction.setMaxStepZ(movementLimit(costFunction.getMaxStepZ()));
}

} // namespace krv::oct
