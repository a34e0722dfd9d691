#pragma once

#include "CaLeastSquares.h"
#include "VectorNd.h"
#include "krvNumericsExport.h"

#include <vector>

// Least-squares linear model y = a . v + b; parameters a_0 .. a_(dim-1),
// then b.
class KRV_NUMERICS_EXPORT LinearRegression : public CaLeastSquares
{
public:
    LinearRegression(int dimension, int numSamples);

    // Samples beyond numSamples are kept but not fitted. With fewer samples,
    // or samples shorter than the dimension, the minimisation stops at once
    // (stop condition Unknown) instead of reading past them.
    void pushBackSample(const VectorNd& values, double y);

protected:
    int fcn(int m, int n, const double* x, double* fvec, int* iflag) override;

private:
    struct Sample
    {
        VectorNd values;
        double y;
    };

    int m_dimension;
    std::vector<Sample> m_samples;
};
