/*
 * Fits a rotation and a translation to paired points with Levenberg-Marquardt steps over six
 * parameters: a[1] to a[3] are angles, a[4] to a[6] the shift. The stepping routine is handed
 * rigidModel, which yields the moved point and its derivatives for the current parameters.
 * calculate needs the pairs from setup and uses them as given, not the centred ones, in float and
 * with 1-based arrays. The caller's transform is written only once the fit has settled.
 */
#include "LmMatching.h"

#include "Matrix3x3.h"
#include "NrLevenbergMarquardt.h"

#include <cmath>
#include <iostream>

namespace {

constexpr int numParams = 6;
// A fit settles within a few hundred steps; the limit only ends fits that
// never settle.
constexpr int maxSteps = 10000;

struct Rotation
{
    float m[3][3];
};

// R = Rx(a3) Ry(a2) Rz(a1).
Rotation rotationOf(float a1, float a2, float a3)
{
    const float c1 = std::cos(a1), s1 = std::sin(a1);
    const float c2 = std::cos(a2), s2 = std::sin(a2);
    const float c3 = std::cos(a3), s3 = std::sin(a3);
    // With a1 = pi/2 and the other angles 0 the rows are (0, -1, 0), (1, 0, 0), (0, 0, 1), which
    // turns (1, 0, 0) into (0, 1, 0).
    return {{{c1 * c2, -s1 * c2, s2},
             {s2 * c1 * s3 + c3 * s1, c3 * c1 - s2 * s1 * s3, -c2 * s3},
             {s3 * s1 - s2 * c1 * c3, s2 * s1 * c3 + s3 * c1, c3 * c2}}};
}

// The partial derivatives of the rotation matrix by a1, a2 and a3.
void rotationDerivatives(float a1, float a2, float a3, Rotation (&d)[3])
{
    const float c1 = std::cos(a1), s1 = std::sin(a1);
    const float c2 = std::cos(a2), s2 = std::sin(a2);
    const float c3 = std::cos(a3), s3 = std::sin(a3);
    // These entries must change together with rotationOf, or the steps follow a wrong slope. The
    // third column is zero because a1 does not occur in that column of R.
    d[0] = {{{-s1 * c2, -c1 * c2, 0.0f},
             {-s2 * s1 * s3 + c3 * c1, -c3 * s1 - s2 * c1 * s3, 0.0f},
             {s3 * c1 + s2 * s1 * c3, s2 * c1 * c3 - s3 * s1, 0.0f}}};
    d[1] = {{{-c1 * s2, s1 * s2, c2},
             {c2 * c1 * s3, -c2 * s1 * s3, s2 * s3},
             {-c2 * c1 * c3, c2 * s1 * c3, -s2 * c3}}};
    d[2] = {{{0.0f, 0.0f, 0.0f},
             {s2 * c1 * c3 - s3 * s1, -s3 * c1 - s2 * s1 * c3, -c2 * c3},
             {c3 * s1 + s2 * c1 * s3, -s2 * s1 * s3 + c3 * c1, -s3 * c2}}};
}

void rigidModel(float* x, float* a, float* y, float** dyda, int)
{
    const Rotation r = rotationOf(a[1], a[2], a[3]);
    Rotation d[3];
    rotationDerivatives(a[1], a[2], a[3], d);
    for (int row = 0; row < 3; ++row) {
        y[row + 1] = r.m[row][0] * x[1] + r.m[row][1] * x[2] + r.m[row][2] * x[3] + a[4 + row];
        for (int p = 0; p < 3; ++p)
            dyda[p + 1][row + 1] = d[p].m[row][0] * x[1] + d[p].m[row][1] * x[2] + d[p].m[row][2] * x[3];
        // Each shift moves only its own coordinate, so these derivatives form the identity.
        for (int p = 0; p < 3; ++p)
            dyda[4 + p][row + 1] = p == row ? 1.0f : 0.0f;
    }
}

bool isFinite(const Vector3d& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

} // namespace

bool LmMatching::setup(const std::vector<PairedPoint>& pairs)
{
    return setupPairs(pairs, 3);
}

double LmMatching::calculate(TransMatrix3d& result)
{
    if (m_numPairs < 3) {
        std::cout << "Error: [LmMatching::calculate] Needs at least 3 points to calculate!"
                  << std::endl;
        return 0.0;
    }
    for (const PairedPoint& pair : m_pairs)
        if (!isFinite(pair.source) || !isFinite(pair.target))
            return 0.0;

    const int n = m_numPairs;
    nr::FloatMatrix x(n, 3);
    nr::FloatMatrix y(n, 3);
    // The same sigma for every point weights all pairs equally. It also scales chisq: a residual
    // of 0.001 adds 1, so the 0.1 used as the settling limit below stands for 1e-7 in squared
    // distance.
    std::vector<float> sigma(static_cast<std::size_t>(n + 1), 0.001f);
    for (int i = 1; i <= n; ++i)
        for (int c = 1; c <= 3; ++c) {
            x[i][c] = static_cast<float>(m_pairs[i - 1].source[c - 1]);
            y[i][c] = static_cast<float>(m_pairs[i - 1].target[c - 1]);
        }
    int switches[numParams + 1] = {0, 1, 1, 1, 1, 1, 1};
    float a[numParams + 1] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    nr::FloatMatrix covar(numParams, numParams);
    nr::FloatMatrix alpha(numParams, numParams);
    float chisq = 0.0f;
    // A negative lambda asks the first step to initialise its state; the later steps then carry
    // lambda on.
    float lambda = -1.0f;

    nr::marquardtStep(x.rows(), y.rows(), sigma.data(), n, a, switches, numParams, covar.rows(),
                      alpha.rows(), &chisq, rigidModel, &lambda);
    int counter = 0;
    int steps = 0;
    while (counter < 20 && steps < maxSteps) {
        const float old = chisq;
        nr::marquardtStep(x.rows(), y.rows(), sigma.data(), n, a, switches, numParams,
                          covar.rows(), alpha.rows(), &chisq, rigidModel, &lambda);
        ++steps;
        if (chisq > old) {
            counter = 0;
            continue;
        }
        // Twenty such small changes end the fit, and they need not be consecutive: a fall from 5.0
        // to 4.95 counts, one from 5.0 to 3.0 leaves the counter alone, and a rise resets it. A
        // NaN chisq fails both tests, so the run goes on to maxSteps and is rejected.
        if (std::fabs(old - chisq) < 0.1f)
            ++counter;
    }
    // Lambda 0 marks the closing call, which must follow the last step; it is made for unsettled
    // fits too, before they are rejected.
    lambda = 0.0f;
    nr::marquardtStep(x.rows(), y.rows(), sigma.data(), n, a, switches, numParams, covar.rows(),
                      alpha.rows(), &chisq, rigidModel, &lambda);
    if (counter < 20)
        return 0.0;

    const Rotation r = rotationOf(a[1], a[2], a[3]);
    TransMatrix3d fitted(r.m[0][0], r.m[0][1], r.m[0][2], a[4], r.m[1][0], r.m[1][1], r.m[1][2],
                         a[5], r.m[2][0], r.m[2][1], r.m[2][2], a[6]);
    // The residual is summed again in double from the original pairs, since chisq is a float
    // scaled by sigma. Squared distances 1, 4 and 4 give sqrt(9 / 3), about 1.73.
    double sum = 0.0;
    for (const PairedPoint& pair : m_pairs)
        sum += (pair.target - fitted * pair.source).length2();
    result = fitted;
    return std::sqrt(sum / n);
}
