#include "PriorProfile.h"

#include <cmath>

namespace krv::oct::priorModel {

double PriorProfile::mean(int pair, Meridian meridian, double r)
{
    const Profile& p = kProfiles[pair][meridian];
    // The nerve fibre layer keeps thickening towards the disc and the
    // arcades; the other layers level off.
    const double b = pair == 0 ? r : std::exp(-r / 2.0);
    const double w = kPitWidth[pair];
    return p.a0 + p.a1 * b + p.a2 * std::exp(-r * r / (2.0 * w * w));
}

double PriorProfile::deviation(int pair, Meridian meridian, double r)
{
    const SectorDeviations& d = kDeviations[pair];
    const double values[3] = {d.central, d.inner[meridian], d.outer[meridian]};
    if (r >= kDeviationRadii[2]) {
        // Past the outer ring the profiles are extrapolated: less is known.
        const double growth = r > kDeviationGrowthStart ? 1.0 + kDeviationGrowth * (r - kDeviationGrowthStart) : 1.0;
        return values[2] * growth;
    }
    const int k = r < kDeviationRadii[1] ? 0 : 1;
    const double t = (r - kDeviationRadii[k]) / (kDeviationRadii[k + 1] - kDeviationRadii[k]);
    return values[k] + t * (values[k + 1] - values[k]);
}

} // namespace krv::oct::priorModel
