/*
 * Feeds the residuals of a linear model to the base-class minimiser: samples are gathered first,
 * and each evaluation compares the first m of them with the trial coefficients.
 */
#include "LinearRegression.h"

#include <algorithm>
#include <iostream>

LinearRegression::LinearRegression(int dimension, int numSamples)
    : CaLeastSquares(numSamples, dimension + 1), m_dimension(dimension)
{
}

void LinearRegression::pushBackSample(const VectorNd& values, double y)
{
    m_samples.push_back({values, y});
}

int LinearRegression::fcn(int m, int n, const double* x, double* fvec, int* iflag)
{
    std::cout << "m = " << m << ", n = " << n << std::endl;
    const auto complete = [this](const Sample& s) {
        return s.values.size() >= static_cast<unsigned>(std::max(m_dimension, 0));
    };
    // The count is tested first, because begin() + m is valid only with at least m samples.
    if (m_samples.size() < static_cast<std::size_t>(std::max(m, 0))
        || !std::all_of(m_samples.begin(), m_samples.begin() + m, complete)) {
        std::fill(fvec, fvec + std::max(m, 0), 0.0);
        *iflag = -1;
        return 0;
    }
    for (int i = 0; i < m; ++i) {
        const Sample& sample = m_samples[static_cast<std::size_t>(i)];
        double value = 0.0;
        for (int j = 0; j < n - 1; ++j)
            value += x[j] * sample.values[static_cast<unsigned>(j)];
        // x[n - 1] is the offset b: a = 2 and b = 1 with a sample v = 3, y = 6 leave a residual of
        // 1.
        fvec[i] = value + x[n - 1] - sample.y;
    }
    return 0;
}
