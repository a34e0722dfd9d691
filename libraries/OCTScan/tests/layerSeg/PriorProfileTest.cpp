// The coefficient tables of the generated layer-distance prior against the
// normative sector thicknesses they were fitted to.

#include "PriorProfile.h"

#include <gtest/gtest.h>

using krv::oct::priorModel::Meridian;
using krv::oct::priorModel::PriorProfile;

namespace {

// Area-weighted mean of a profile over the ring from r1 to r2 (mm).
double ringMean(int pair, Meridian meridian, double r1, double r2)
{
    constexpr int kSteps = 2000;
    double sum = 0.0;
    double weight = 0.0;
    for (int k = 0; k < kSteps; ++k) {
        const double r = r1 + (k + 0.5) * (r2 - r1) / kSteps;
        sum += PriorProfile::mean(pair, meridian, r) * r;
        weight += r;
    }
    return sum / weight;
}

} // namespace

// Every profile must give back the published sector means (in µm) of its
// pair and meridian over the ETDRS centre (0-0.5 mm radius), inner ring
// (0.5-1.5 mm) and outer ring (1.5-3 mm); a mistyped coefficient shows
// here as a shifted ring.
TEST(PriorProfile, RingMeansGiveBackTheSectorThicknesses)
{
    struct Target
    {
        double central;
        double inner[4];   // nasal, temporal, superior, inferior
        double outer[4];
    };
    const Target targets[5] = {
        {10.8, {20.1, 16.8, 23.4, 24.5}, {46.1, 19.2, 37.5, 38.9}},    // ILM-GCL
        {30.6, {92.5, 87.7, 93.2, 92.2}, {71.7, 69.5, 66.2, 61.8}},    // GCL-INL
        {38.8, {70.3, 67.6, 72.6, 76.6}, {63.3, 60.3, 58.5, 59.1}},    // INL-ONL
        {108.4, {92.5, 90.0, 87.5, 80.5}, {75.9, 75.8, 78.2, 69.6}},   // ONL-ISe
        {70.2, {63.9, 62.6, 62.7, 61.3}, {59.8, 59.8, 59.8, 57.8}},    // ISe-BM
    };
    for (int pair = 0; pair < 5; ++pair) {
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE(testing::Message() << "pair " << pair << ", meridian " << q);
            const auto meridian = static_cast<Meridian>(q);
            EXPECT_NEAR(ringMean(pair, meridian, 0.0, 0.5), targets[pair].central, 0.1);
            EXPECT_NEAR(ringMean(pair, meridian, 0.5, 1.5), targets[pair].inner[q], 0.1);
            EXPECT_NEAR(ringMean(pair, meridian, 1.5, 3.0), targets[pair].outer[q], 0.1);
        }
    }
}
