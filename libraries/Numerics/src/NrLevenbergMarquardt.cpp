/*
 * Fits model parameters to pairs of 3-D points by repeated damped linear steps. marquardtStep
 * drives the work: mrqcof sums the curvature matrix, the gradient and the error over the data,
 * gaussj solves for the parameter change, and the trial is kept only if its error is smaller. The
 * caller starts with a negative lambda, passes back the lambda and alpha that each call leaves,
 * and ends with lambda 0, when covsrt spreads the covariance over all parameters. Until then the
 * matrices hold just the fitted parameters, packed into the leading rows and columns.
 */
#include "NrLevenbergMarquardt.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace nr {

// Index 0 is allocated but left unused so that rows and columns count from 1: a 2 x 3 matrix holds
// 12 floats and row 1 starts at offset 4. The row pointers aim into m_values, which must not be
// resized afterwards.
FloatMatrix::FloatMatrix(int rows, int columns)
    : m_values(static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(columns + 1), 0.0f),
      m_rows(static_cast<std::size_t>(rows + 1))
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i] = m_values.data() + i * static_cast<std::size_t>(columns + 1);
}

void mrqcof(float** x, float** y, float* sigma, int N, float* a, int* switches, int P,
            float** alpha, float* beta, float* chisq, ModelFunction model)
{
    std::vector<float> ymod(4);
    // Zeroed once per call, not per point, so a derivative the model does not write keeps its
    // value from the previous point.
    FloatMatrix dyda(P, 3);
    int mfit = 0;
    for (int j = 1; j <= P; ++j)
        if (switches[j])
            ++mfit;
    for (int j = 1; j <= mfit; ++j) {
        for (int k = 1; k <= j; ++k)
            alpha[j][k] = 0.0f;
        beta[j] = 0.0f;
    }
    *chisq = 0.0f;
    for (int i = 1; i <= N; ++i) {
        model(x[i], a, ymod.data(), dyda.rows(), P);
        const float sig2i = 1.0f / (sigma[i] * sigma[i]);
        float d[4];
        for (int c = 1; c <= 3; ++c)
            d[c] = y[i][c] - ymod[c];
        // l and m run over all parameters, j and k over the fitted ones only. With switches 1, 0,
        // 1, parameter 3 has j = 2, and its product with parameter 1 goes to alpha[2][1].
        for (int j = 0, l = 1; l <= P; ++l) {
            if (!switches[l])
                continue;
            ++j;
            for (int k = 0, m = 1; m <= l; ++m) {
                if (!switches[m])
                    continue;
                ++k;
                const float dot = dyda[l][1] * dyda[m][1] + dyda[l][2] * dyda[m][2]
                                  + dyda[l][3] * dyda[m][3];
                alpha[j][k] += sig2i * dot;
            }
            beta[j] += sig2i * (d[1] * dyda[l][1] + d[2] * dyda[l][2] + d[3] * dyda[l][3]);
        }
        *chisq += sig2i * std::sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    }
    // Only the lower triangle was summed; the matrix is symmetric, so the upper one is mirrored
    // from it.
    for (int j = 2; j <= mfit; ++j)
        for (int k = 1; k < j; ++k)
            alpha[k][j] = alpha[j][k];
}

// Gauss-Jordan elimination with full pivoting; each row operation on a is repeated on b, which
// turns b into the solution. After a singular exit both are left partly reduced.
void gaussj(float** a, int n, float** b, int m)
{
    std::vector<int> indxc(static_cast<std::size_t>(n + 1)), indxr(static_cast<std::size_t>(n + 1));
    std::vector<int> ipiv(static_cast<std::size_t>(n + 1), 0);
    for (int i = 1; i <= n; ++i) {
        float big = 0.0f;
        int irow = 1;
        int icol = 1;
        for (int j = 1; j <= n; ++j) {
            if (ipiv[j] == 1)
                continue;
            for (int k = 1; k <= n; ++k) {
                if (ipiv[k] == 0) {
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    std::cout << "gaussj: Singular Matrix-1";
                    return;
                }
            }
        }
        ++ipiv[icol];
        if (irow != icol) {
            for (int l = 1; l <= n; ++l)
                std::swap(a[irow][l], a[icol][l]);
            for (int l = 1; l <= m; ++l)
                std::swap(b[irow][l], b[icol][l]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0f) {
            std::cout << "gaussj: Singular Matrix-2";
            return;
        }
        const float pivinv = 1.0f / a[icol][icol];
        a[icol][icol] = 1.0f;
        for (int l = 1; l <= n; ++l)
            a[icol][l] *= pivinv;
        for (int l = 1; l <= m; ++l)
            b[icol][l] *= pivinv;
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == icol)
                continue;
            const float dum = a[ll][icol];
            a[ll][icol] = 0.0f;
            for (int l = 1; l <= n; ++l)
                a[ll][l] -= a[icol][l] * dum;
            for (int l = 1; l <= m; ++l)
                b[ll][l] -= b[icol][l] * dum;
        }
    }
    // Only the columns of a need restoring; b already has its rows in the order of the unknowns.
    for (int l = n; l >= 1; --l) {
        if (indxr[l] != indxc[l])
            for (int k = 1; k <= n; ++k)
                std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
}

void covsrt(float** covar, int P, int* switches, int F)
{
    // Held parameters have no covariance, so the rows and columns beyond the packed block are
    // zeroed before they are swapped into place.
    for (int i = F + 1; i <= P; ++i)
        for (int j = 1; j <= i; ++j)
            covar[i][j] = covar[j][i] = 0.0f;
    int k = F;
    // Going downwards keeps k <= j, so no packed entry is displaced before it has moved. With
    // switches 1, 0, 1 and F = 2, row and column 2 trade places with 3, and parameter 2 receives
    // the zeros. F must equal the number of set switches.
    for (int j = P; j >= 1; --j) {
        if (!switches[j])
            continue;
        for (int i = 1; i <= P; ++i)
            std::swap(covar[i][k], covar[i][j]);
        for (int i = 1; i <= P; ++i)
            std::swap(covar[k][i], covar[j][i]);
        --k;
    }
}

namespace {

// The state a fit keeps between its steps.
struct StepState
{
    // Counted once at the start, so the switches must stay the same until the fit ends.
    int mfit = 0;
    // Error of the last accepted parameters, which a trial has to beat.
    float ochisq = 0.0f;
    std::vector<float> atry;
    // Gradient at the accepted parameters, kept so that a rejected step can be retried.
    std::vector<float> beta;
    // Holds the parameter change first, then serves as the gradient buffer for the trial.
    std::vector<float> da;
    // Right-hand side and, after gaussj, the solution; null means that no fit is running.
    std::unique_ptr<FloatMatrix> oneda;
};

StepState g_step;

} // namespace

void marquardtStep(float** x, float** y, float* sigma, int N, float* a, int* switches, int P,
                   float** covar, float** alpha, float* chisq, ModelFunction model, float* lambda)
{
    StepState& s = g_step;
    // The starting call sets up the state and then goes straight on to a first trial step.
    if (*lambda < 0.0f) {
        s.atry.assign(static_cast<std::size_t>(P + 1), 0.0f);
        s.beta.assign(static_cast<std::size_t>(P + 1), 0.0f);
        s.da.assign(static_cast<std::size_t>(P + 1), 0.0f);
        s.mfit = 0;
        for (int j = 1; j <= P; ++j)
            if (switches[j])
                ++s.mfit;
        s.oneda = std::make_unique<FloatMatrix>(s.mfit, 1);
        *lambda = 0.001f;
        mrqcof(x, y, sigma, N, a, switches, P, alpha, s.beta.data(), chisq, model);
        s.ochisq = *chisq;
        // Held parameters get their trial value only here, so changing them in a during a fit has
        // no effect on the trials.
        for (int j = 1; j <= P; ++j)
            s.atry[j] = a[j];
    }
    // A step without a started fit has nothing to work on.
    if (!s.oneda)
        return;
    FloatMatrix& oneda = *s.oneda;
    for (int j = 1; j <= s.mfit; ++j) {
        for (int k = 1; k <= s.mfit; ++k)
            covar[j][k] = alpha[j][k];
        // Damping goes into the copy only, leaving alpha intact for a retry with another lambda. A
        // larger lambda gives a shorter step.
        covar[j][j] = alpha[j][j] * (1.0f + *lambda);
        oneda[j][1] = s.beta[j];
    }
    gaussj(covar, s.mfit, oneda.rows(), 1);
    for (int j = 1; j <= s.mfit; ++j)
        s.da[j] = oneda[j][1];
    // Without damping, covar now holds the inverse of alpha. The parameters are not moved, and
    // resetting the state makes a new start necessary.
    if (*lambda == 0.0f) {
        covsrt(covar, P, switches, s.mfit);
        s = StepState();
        return;
    }
    for (int j = 0, l = 1; l <= P; ++l)
        if (switches[l])
            s.atry[l] = a[l] + s.da[++j];
    // covar and da are reused for the trial's curvature and gradient, so covar holds covariances
    // only after the ending call.
    mrqcof(x, y, sigma, N, s.atry.data(), switches, P, covar, s.da.data(), chisq, model);
    // An equal error counts as a rejection. From lambda 0.001, success leads to 0.0001 and
    // rejection to 0.01 with a unchanged.
    if (*chisq < s.ochisq) {
        *lambda *= 0.1f;
        s.ochisq = *chisq;
        for (int j = 1; j <= s.mfit; ++j) {
            for (int k = 1; k <= s.mfit; ++k)
                alpha[j][k] = covar[j][k];
            s.beta[j] = s.da[j];
        }
        for (int l = 1; l <= P; ++l)
            a[l] = s.atry[l];
    } else {
        *lambda *= 10.0f;
        *chisq = s.ochisq;
    }
}

} // namespace nr
