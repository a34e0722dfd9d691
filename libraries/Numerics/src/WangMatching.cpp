#include "WangMatching.h"

#include <algorithm>
#include <cmath>

namespace {

// Generous for a quadratically converging iteration; only non-finite input
// gets near it.
constexpr int maxNewtonSteps = 100;

} // namespace

bool WangMatching::setup(const std::vector<PairedPoint>& pairs)
{
    m_sources.clear();
    m_targets.clear();
    for (const PairedPoint& pair : pairs) {
        m_sources.push_back(pair.source);
        m_targets.push_back(pair.target);
    }
    m_numPairs = static_cast<int>(pairs.size());
    return m_numPairs >= 3;
}

double WangMatching::calculate(TransMatrix3d& transform)
{
    Matrix3x3 rotation;
    Vector3d translation;
    if (m_numPairs == 0 || !rigid(m_numPairs, m_sources.data(), m_targets.data(), rotation, translation)) {
        m_lastError = CALC_ERROR;
        return m_lastError;
    }
    transform = TransMatrix3d(rotation, translation);
    double sum = 0.0;
    for (int i = 0; i < m_numPairs; ++i)
        sum += (m_targets[i] - (rotation * m_sources[i] + translation)).length();
    m_lastError = sum / m_numPairs;
    return m_lastError;
}

bool WangMatching::rigid(int n, const Vector3d* sources, const Vector3d* targets,
                         Matrix3x3& rotation, Vector3d& translation) const
{
    Vector3d cs;
    Vector3d ct;
    for (int i = 0; i < n; ++i) {
        cs += sources[i];
        ct += targets[i];
    }
    cs /= n;
    ct /= n;
    Array3 k = {};
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                k[r][c] += (targets[i][r] - ct[r]) * (sources[i][c] - cs[c]);
    for (auto& row : k)
        for (double& value : row)
            value /= n;
    if (!PolDec(k, rotation))
        return false;
    translation = ct - rotation * cs;
    return true;
}

bool WangMatching::PolDec(const Array3& k, Matrix3x3& rotation)
{
    Array3 c = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int r = 0; r < 3; ++r)
                c[i][j] += k[r][i] * k[r][j];
    const double i1 = c[0][0] + c[1][1] + c[2][2];
    const double i2 = c[0][0] * c[1][1] - c[0][1] * c[1][0] + c[0][0] * c[2][2] - c[0][2] * c[2][0]
                      + c[1][1] * c[2][2] - c[1][2] * c[2][1];
    Array3 cof;
    Adjoint(k, cof);
    const double delta = k[0][0] * cof[0][0] + k[0][1] * cof[0][1] + k[0][2] * cof[0][2];

    if (delta * delta <= 1e-12 && i2 <= 1e-12)
        return true;

    const double alpha = std::sqrt(i2) / i1;
    const double beta = std::sqrt(i1) * delta / i2;
    double a = 1.0;
    double b = 1.0;
    bool converged = false;
    for (int step = 0; step < maxNewtonSteps && !converged; ++step) {
        const double f1 = alpha * b + (1 - a * a) / 2;
        const double f2 = beta * a + (1 - b * b) / 2;
        const double j = a * b - alpha * beta;
        const double da = (b * f1 + alpha * f2) / j;
        const double db = (beta * f1 + a * f2) / j;
        a += da;
        b += db;
        converged = (db / b) * (db / b) + (da / a) * (da / a) < 1e-10;
    }
    if (!converged)
        return false;

    const double u1 = std::sqrt(i1) * a;
    const double u2 = std::sqrt(i2) * b;
    Array3 inverse;
    if (!Inverse(c, u2, inverse))
        return false;
    Array3 left;
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            left[r][col] = u1 * k[r][col] + cof[r][col];
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            double sum = 0.0;
            for (int x = 0; x < 3; ++x)
                sum += left[r][x] * inverse[x][col];
            rotation[r][col] = sum;
        }
    return true;
}

void WangMatching::Adjoint(const Array3& m, Array3& cof)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = i == 0 ? 1 : 0;
            const int r1 = i == 2 ? 1 : 2;
            const int c0 = j == 0 ? 1 : 0;
            const int c1 = j == 2 ? 1 : 2;
            const double minor = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
            cof[i][j] = (i + j) % 2 ? -minor : minor;
        }
}

bool WangMatching::Inverse(const Array3& a, double s, Array3& result)
{
    Array3 lu;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            lu[r][c] = a[r][c] + (r == c ? s : 0.0);
    int indx[3];
    double parity;
    if (!ludcmp(lu, 3, indx, parity))
        return false;
    for (int col = 0; col < 3; ++col) {
        double unit[3] = {0.0, 0.0, 0.0};
        unit[col] = 1.0;
        lubksb(lu, 3, indx, unit);
        for (int r = 0; r < 3; ++r)
            result[r][col] = unit[r];
    }
    return true;
}

bool WangMatching::ludcmp(Array3& a, int n, int* indx, double& parity)
{
    constexpr double tiny = 1e-20;
    double scale[3];
    parity = 1.0;
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j)
            big = std::max(big, std::fabs(a[i][j]));
        // A zero row (or one of non-numbers) leaves nothing to pivot on.
        if (!(big > 0.0))
            return false;
        scale[i] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double candidate = scale[i] * std::fabs(sum);
            if (candidate >= big) {
                big = candidate;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; ++k)
                std::swap(a[imax][k], a[j][k]);
            parity = -parity;
            scale[imax] = scale[j];
        }
        indx[j] = imax;
        if (a[j][j] == 0.0)
            a[j][j] = tiny;
        if (j != n - 1) {
            const double factor = 1.0 / a[j][j];
            for (int i = j + 1; i < n; ++i)
                a[i][j] *= factor;
        }
    }
    return true;
}

void WangMatching::lubksb(const Array3& a, int n, const int* indx, double* b)
{
    int first = -1;
    for (int i = 0; i < n; ++i) {
        const int ip = indx[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (first >= 0) {
            for (int j = first; j < i; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0) {
            first = i;
        }
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}
