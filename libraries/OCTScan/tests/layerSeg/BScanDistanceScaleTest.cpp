#include "layerSeg/BScanDistanceScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace krv::oct {
namespace {

// Volumes as dense as the protocols' weights were made for keep them
// exactly, also where the distance read from the B-scans' positions comes
// out a hair above the reference; sparser ones allow the same slope plus
// one row and weaken the smoothness by the same factor.
TEST(BScanDistanceScale, DenseVolumesKeepTheTermsSparseOnesFollowTheDistance)
{
    const struct
    {
        double distance;
        int limit;     // of a limit of 2 rows
        double weight; // of a weight of 900
    } cases[] = {
        {0.03, 2, 900.0},
        {0.12, 2, 900.0},
        {BScanDistanceScale::kReferenceDistance, 2, 900.0},
        {std::hypot(0.0, 0.125) * (1.0 + 1e-9), 2, 900.0},
        {0.1875, 4, 600.0},
        {0.25, 5, 450.0},
        {0.4, 8, 281.25},
        {0.0, 2, 900.0},
        {std::numeric_limits<double>::quiet_NaN(), 2, 900.0},
        {std::numeric_limits<double>::infinity(), 2, 900.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        const BScanDistanceScale scale(c.distance);
        EXPECT_EQ(scale.movementLimit(2), c.limit);
        EXPECT_DOUBLE_EQ(scale.smoothnessWeight(900.0), c.weight);
    }
}

} // namespace
} // namespace krv::oct
