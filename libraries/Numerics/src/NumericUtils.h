#pragma once

#include "DynamicMatrix.h"
#include "DynamicVector.h"
#include "krvNumericsExport.h"

class QPolygonF;

namespace krv {

// The enclosed area, the same for either orientation; throws
// krv::RuntimeException for fewer than 3 points.
KRV_NUMERICS_EXPORT double calculateArea(const QPolygonF& polygon);

// Pseudo-random integers in 0..32767 from one process-wide generator, safe to
// use from several threads.
KRV_NUMERICS_EXPORT int random();
KRV_NUMERICS_EXPORT int maxRandom();
KRV_NUMERICS_EXPORT void srandom(unsigned int seed);

// A value between a and b, both included (the ends come out about half as
// often as inner integers).
template <typename T>
T random(T a, T b);
template <>
KRV_NUMERICS_EXPORT int random<int>(int a, int b);
template <>
KRV_NUMERICS_EXPORT float random<float>(float a, float b);
template <>
KRV_NUMERICS_EXPORT double random<double>(double a, double b);

KRV_NUMERICS_EXPORT bool isOdd(int n);

// No decomposition is available: both always throw krv::NotImplemented.
template <typename T>
void svd(const DynamicMatrix<T>& a, DynamicMatrix<T>& v, DynamicMatrix<T>& s,
         DynamicMatrix<T>& u);
template <>
KRV_NUMERICS_EXPORT void svd<double>(const DynamicMatrix<double>& a, DynamicMatrix<double>& v,
                                     DynamicMatrix<double>& s, DynamicMatrix<double>& u);
KRV_NUMERICS_EXPORT DynamicVector<double> solveInhomogeneousSystem(const DynamicMatrix<double>& a,
                                                                   const DynamicVector<double>& b);

} // namespace krv
