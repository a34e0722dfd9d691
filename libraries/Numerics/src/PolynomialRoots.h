#pragma once

#include "krvNumericsExport.h"

// Closed-form real roots of polynomials c0 + c1 x + ... + ck x^k, lowest
// degree first, ck not zero. The roots go to s (room for k values), unsorted;
// the count is returned. Used by the closed-form point matching.
KRV_NUMERICS_EXPORT int quadraticRoots(const double* c, double* s);
KRV_NUMERICS_EXPORT int cubicRoots(const double* c, double* s);
KRV_NUMERICS_EXPORT int quarticRoots(const double* c, double* s);
