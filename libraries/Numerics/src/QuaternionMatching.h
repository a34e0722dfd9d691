#pragma once

#include "CentredPairMatching.h"
#include "Quaternion.h"
#include "krvNumericsExport.h"

#include <vector>

// Paired-point registration in closed form by unit quaternions: the rotation
// is the eigenvector of the largest eigenvalue of a symmetric 4x4 matrix
// built from the cross-covariance of the centred point sets.
class KRV_NUMERICS_EXPORT QuaternionMatching : public CentredPairMatching
{
public:
    QuaternionMatching() = default;

    // False, and nothing changed, for fewer than 4 pairs.
    bool setup(const std::vector<PairedPoint>& pairs);
    // The root-mean-square residual. CALC_ERROR, transform untouched, without
    // a successful setup, and when the points do not fix a rotation
    // (collinear or coincident points, non-finite coordinates).
    double calculate(TransMatrix3d& transform) override;

private:
    void computeCoefficients(double (&n)[4][4], double (&coefficients)[5]) const;
    // False when the eigenvector vanishes.
    bool computeQuaternion(const double (&n)[4][4], const double (&coefficients)[5],
                           Quaternion& q) const;
};
