#pragma once

#include "krvNumericsExport.h"

#include <cstddef>
#include <vector>

// Single-precision Levenberg-Marquardt routines for fitting a model that maps
// 3-D points onto 3-D points. Arrays are indexed from 1: a vector of n
// values uses 1..n, matrices rows and columns from 1. x[i][1..3] and
// y[i][1..3] are the data of pair i = 1..N, sigma[i] its standard deviation;
// switches[j] is 1 for a fitted parameter and 0 for a held one.
//
// marquardtStep keeps its working state between calls in process-wide
// storage: only one fit may run at a time in the whole process.
namespace nr {

// Writes the modelled point y and the derivatives dyda[j][1..3] by each
// parameter j for the data point x.
using ModelFunction = void (*)(float* x, float* a, float* y, float** dyda, int na);

KRV_NUMERICS_EXPORT void mrqcof(float** x, float** y, float* sigma, int N, float* a, int* switches,
                                int P, float** alpha, float* beta, float* chisq,
                                ModelFunction model);
// Solves a x = b for m right-hand-side columns; a becomes the inverse. A
// singular matrix is reported on standard output and ends the routine.
KRV_NUMERICS_EXPORT void gaussj(float** a, int n, float** b, int m);
KRV_NUMERICS_EXPORT void covsrt(float** covar, int P, int* switches, int F);
// One Marquardt step; lambda < 0 starts a fit, lambda = 0 ends it.
KRV_NUMERICS_EXPORT void marquardtStep(float** x, float** y, float* sigma, int N, float* a,
                                       int* switches, int P, float** covar, float** alpha,
                                       float* chisq, ModelFunction model, float* lambda);

// A matrix of floats indexed from 1, handed to the routines as float**.
class KRV_NUMERICS_EXPORT FloatMatrix
{
public:
    FloatMatrix(int rows, int columns);
    FloatMatrix(const FloatMatrix&) = delete;
    FloatMatrix& operator=(const FloatMatrix&) = delete;

    float** rows() { return m_rows.data(); }
    float* operator[](int i) { return m_rows[static_cast<std::size_t>(i)]; }

private:
    std::vector<float> m_values;
    std::vector<float*> m_rows;
};

} // namespace nr
