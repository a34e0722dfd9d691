#pragma once

#include "PbRegAlgorithm.h"
#include "Quaternion.h"
#include "krvNumericsExport.h"

#include <vector>

// Paired-point registration in closed form by unit quaternions: the rotation
// is the eigenvector of the largest eigenvalue of a symmetric 4x4 matrix
// built from the cross-covariance of the centred point sets.
class KRV_NUMERICS_EXPORT QuaternionMatching : public PbRegAlgorithm
{
public:
    QuaternionMatching() = default;

    // False, and nothing changed, for fewer than 4 pairs.
    bool setup(const std::vector<PairedPoint>& pairs);
    // The root-mean-square residual. CALC_ERROR, transform untouched, without
    // a successful setup, and when the points do not fix a rotation
    // (collinear or coincident points, non-finite coordinates).
    double calculate(TransMatrix3d& transform) override;
    // Squared spread of the targets over that of the sources.
    double getRelativeScale() const { return m_relativeScale; }

private:
    void computeCentroids();
    void computeCoefficients(double (&n)[4][4], double (&coefficients)[5]) const;
    // False when the eigenvector vanishes.
    bool computeQuaternion(const double (&n)[4][4], const double (&coefficients)[5],
                           Quaternion& q) const;

    int m_numPairs = 0;
    std::vector<PairedPoint> m_pairs;
    std::vector<PairedPoint> m_centredPairs;
    double m_relativeScale = 1.0;
    Vector3d m_sourceCentroid;
    Vector3d m_targetCentroid;
};
