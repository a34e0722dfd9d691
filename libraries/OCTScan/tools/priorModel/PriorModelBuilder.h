#pragma once

#include <string>
#include <vector>

namespace krv::oct::priorModel {

// One distribution of the model: the distance from the top to the bottom
// surface over the grid, as mean and three standard deviations, both in
// hundredths of a micrometre (the precision the model is written with).
struct PriorMap
{
    std::string top;
    std::string bottom;
    // Row-major, loaded row order (row 0 lies below the fovea row).
    std::vector<long long> mean;
    std::vector<long long> threeDeviations;
};

// Computes the 15 distributions of the project's layer-distance prior from
// the normative tables: radial profiles per meridian blended over both
// eyes and both B-scan orders, summed pairs, and the uncertainty of the
// fovea position and of the segmentation.
class PriorModelBuilder
{
public:
    // In the order the model stores them: by span, then by top surface.
    std::vector<PriorMap> build() const;
};

} // namespace krv::oct::priorModel
