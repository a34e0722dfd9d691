/*
 * Finds the rigid transform that best maps paired source points onto target points. Centred pairs
 * are condensed into a symmetric 4x4 matrix and its characteristic polynomial, whose largest root
 * leads to the rotation quaternion. The translation follows from the rotation and the two
 * centroids, and the residual is then measured on the pairs as given. setup must succeed before
 * calculate is called.
 */
#include "QuaternionMatching.h"

#include "Matrix3x3.h"
#include "PolynomialRoots.h"

#include <algorithm>
#include <cmath>

bool QuaternionMatching::setup(const std::vector<PairedPoint>& pairs)
{
    return setupPairs(pairs, 4);
}

namespace {

double det3(double a00, double a01, double a02, double a10, double a11, double a12, double a20,
            double a21, double a22)
{
    return a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20)
           + a02 * (a10 * a21 - a11 * a20);
}

// Laplace expansion along the first two rows: each 2x2 minor of rows 0, 1
// times the complementary minor of rows 2, 3, with its sign.
double det4(const double (&a)[4][4])
{
    // The pairs are ordered so that entry 5 - k holds the two columns missing from entry k: for k
    // = 1, columns 0 and 2 go with 1 and 3.
    const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    const double signs[6] = {1, -1, 1, 1, -1, 1};
    double sum = 0.0;
    for (int k = 0; k < 6; ++k) {
        const int i = pairs[k][0];
        const int j = pairs[k][1];
        const int ci = pairs[5 - k][0];
        const int cj = pairs[5 - k][1];
        const double upper = a[0][i] * a[1][j] - a[0][j] * a[1][i];
        const double lower = a[2][ci] * a[3][cj] - a[2][cj] * a[3][ci];
        sum += signs[k] * upper * lower;
    }
    return sum;
}

// The determinant of a with row i and column j deleted, without its sign.
double minor3(const double (&a)[4][4], int i, int j)
{
    double m[3][3];
    for (int r = 0, mr = 0; r < 4; ++r) {
        if (r == i)
            continue;
        for (int c = 0, mc = 0; c < 4; ++c) {
            if (c == j)
                continue;
            m[mr][mc++] = a[r][c];
        }
        ++mr;
    }
    return det3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

} // namespace

void QuaternionMatching::computeCoefficients(double (&n)[4][4], double (&coefficients)[5]) const
{
    // The sums are not divided by the number of pairs, because a common factor scales the
    // eigenvalues but leaves the eigenvectors as they are.
    double s[3][3] = {};
    for (const PairedPoint& pair : m_centredPairs)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                s[a][b] += pair.source[a] * pair.target[b];
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
    const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
    const double szx = s[2][0], szy = s[2][1], szz = s[2][2];

    const double rows[4][4] = {
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    std::copy(&rows[0][0], &rows[0][0] + 16, &n[0][0]);

    double squares = 0.0;
    for (const auto& row : s)
        for (double value : row)
            squares += value * value;
    // Coefficients run from the lowest degree up, as quarticRoots expects. The cubic term is 0
    // because the diagonal of n sums to zero.
    coefficients[4] = 1.0;
    coefficients[3] = 0.0;
    coefficients[2] = -2.0 * squares;
    coefficients[1] = -8.0 * det3(sxx, sxy, sxz, syx, syy, syz, szx, szy, szz);
    coefficients[0] = det4(n);
}

bool QuaternionMatching::computeQuaternion(const double (&n)[4][4],
                                           const double (&coefficients)[5], Quaternion& q) const
{
    // Slots that are not written stay 0. That cannot exceed the largest eigenvalue, which is never
    // negative for a matrix with zero trace.
    double roots[4] = {0.0, 0.0, 0.0, 0.0};
    quarticRoots(coefficients, roots);
    const double lambda = *std::max_element(roots, roots + 4);

    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            a[i][j] = n[i][j] - (i == j ? lambda : 0.0);

    double m[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = minor3(a, i, j);
    // For a simple eigenvalue, the cofactor rows of a are all multiples of the same eigenvector.
    // Rows with a negative first entry are flipped so that they add up instead of cancelling, and
    // using all four avoids depending on one that may be nearly zero.
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        const double sign = m[i][0] < 0.0 ? -1.0 : 1.0;
        for (int j = 0; j < 4; ++j)
            s[j] += sign * m[i][j];
    }
    const double length2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3];
    // The negated comparison also catches NaN. A zero length arises when the largest eigenvalue is
    // repeated, so that no single rotation is best.
    if (!(length2 > 0.0) || !std::isfinite(length2))
        return false;
    // minor3 leaves out the alternating cofactor signs, so they are applied here to entries 1 and
    // 3. The eigenvector has its scalar part first, while Quaternion takes it last.
    q = Quaternion(-s[1], s[2], -s[3], s[0]);
    return true;
}

double QuaternionMatching::calculate(TransMatrix3d& transform)
{
    if (m_numPairs < 3)
        return CALC_ERROR;
    double n[4][4];
    double coefficients[5];
    computeCoefficients(n, coefficients);
    Quaternion q;
    if (!computeQuaternion(n, coefficients, q))
        return CALC_ERROR;

    TransMatrix3d result = static_cast<TransMatrix3d>(q);
    // This maps the source centroid onto the target centroid. With no rotation and centroids (1,
    // 0, 0) and (3, 0, 0), the translation is (2, 0, 0).
    result.setTranslation(m_targetCentroid - result.getRotation() * m_sourceCentroid);
    double sum = 0.0;
    for (const PairedPoint& pair : m_pairs)
        sum += (pair.target - result * pair.source).length2();
    // Written only after every failure return has been passed, so the caller's transform survives
    // an error.
    transform = result;
    return std::sqrt(sum / m_numPairs);
}
