#pragma once

#include "data/LayerMatrix.h"

#include <cstdint>
#include <memory>

namespace krv::oct {

// The value groups of the step parameter records.

// Shape regularisation of one layer.
struct ShapeRegGroup
{
    bool enabled = false;
    std::uint32_t weightX = 0;
    std::uint32_t weightZ = 0;

    bool operator==(const ShapeRegGroup& o) const
    {
        return enabled == o.enabled && weightX == o.weightX && weightZ == o.weightZ;
    }
};

// A term that keeps the distance of two layers near an expected value.
struct DistRegGroup
{
    bool enabled = false;
    float weight = 0.0f;

    bool operator==(const DistRegGroup& o) const
    {
        return enabled == o.enabled && weight == o.weight;
    }
};

// As DistRegGroup, with the expected distance in rows.
struct DistRegWithDistanceGroup
{
    bool enabled = false;
    float weight = 0.0f;
    std::uint32_t distance = 5;

    bool operator==(const DistRegWithDistanceGroup& o) const
    {
        return enabled == o.enabled && weight == o.weight && distance == o.distance;
    }
};

// How many standard deviations of the layer-distance prior a range spans.
struct StdDevRangeGroup
{
    bool enabled = false;
    float stdDevFactor = 0.0f;

    bool operator==(const StdDevRangeGroup& o) const
    {
        return enabled == o.enabled && stdDevFactor == o.stdDevFactor;
    }
};

} // namespace krv::oct
