#pragma once

#include "Matrix3x3.h"
#include "PbRegAlgorithm.h"
#include "krvNumericsExport.h"

#include <vector>

// Paired-point registration in closed form: the rotation is the orthogonal
// factor of the polar decomposition of the cross-covariance matrix.
class KRV_NUMERICS_EXPORT WangMatching : public PbRegAlgorithm
{
public:
    WangMatching() = default;

    // Keeps the pairs in every case; true for at least 3.
    bool setup(const std::vector<PairedPoint>& pairs);
    // The mean Euclidean residual, also kept as the last error. CALC_ERROR,
    // transform untouched, without pairs and when the decomposition does not
    // converge (non-finite coordinates).
    double calculate(TransMatrix3d& transform) override;

private:
    using Array3 = double[3][3];

    bool rigid(int n, const Vector3d* sources, const Vector3d* targets, Matrix3x3& rotation,
               Vector3d& translation) const;
    static bool PolDec(const Array3& m, Matrix3x3& rotation);
    static void Adjoint(const Array3& m, Array3& cofactors);
    static bool Inverse(const Array3& a, double s, Array3& result);
    static bool ludcmp(Array3& a, int n, int* indx, double& parity);
    static void lubksb(const Array3& a, int n, const int* indx, double* b);

    std::vector<Vector3d> m_sources;
    std::vector<Vector3d> m_targets;
    int m_numPairs = 0;
    double m_lastError = -1.0;
};
