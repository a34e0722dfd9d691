#pragma once

#include "PbRegAlgorithm.h"
#include "krvNumericsExport.h"

#include <vector>

class DistanceFunction;

// Iterative closest point registration of surface points to a surface known
// through a distance function. The transform passed in and out maps surface
// coordinates into point coordinates.
class KRV_NUMERICS_EXPORT ICPMatching : public PbRegAlgorithm
{
public:
    ICPMatching() = default;
    ICPMatching(const ICPMatching&) = default;
    ICPMatching& operator=(const ICPMatching&) = delete;

    // The distance function is not owned; it must outlive the matcher's use.
    // False, nothing stored, for a null function or one that cannot answer
    // for the origin.
    bool setup(DistanceFunction* distance, const std::vector<Vector3d>& points);
    // The root-mean-square residual of the best iteration, which the
    // transform then holds. CALC_ERROR when a nearest point cannot be found,
    // when the residual is not a number, or when the points do not fix a
    // rotation; the largest finite double (identity transform) when the
    // prerequisites fail.
    double calculate(TransMatrix3d& transform) override;

protected:
    bool checkPrerequisites() const;

private:
    const double m_threshold = 0.001;
    DistanceFunction* m_distance = nullptr;
    std::vector<Vector3d> m_points;
};
