#pragma once

#include "PriorModelTables.h"

namespace krv::oct::priorModel {

// The population distribution of one adjacent surface pair along one
// meridian, at the distance r from the fovea in millimetres.
class PriorProfile
{
public:
    // Mean distance in micrometres.
    static double mean(int pair, Meridian meridian, double r);
    // Standard deviation in micrometres.
    static double deviation(int pair, Meridian meridian, double r);
};

} // namespace krv::oct::priorModel
