#pragma once

#include "krvNumericsExport.h"

class Vector3d;

// Functions shared by the registration code.
//
// The generators and powell keep process-wide state without locks: only one
// thread in the process may use them at a time, and powell is not reentrant
// (a cost function must not call powell itself).
namespace MatchingUtils {

using CostFunction = double (*)(int n, double* params, void* data);

// Minimises cost over n parameters by Powell's direction-set method; params
// hold the start point on entry and the minimum on return. Without
// convergence after 200 iterations (or on a cost that is not a number) the
// start point is restored and its cost returned.
KRV_NUMERICS_EXPORT double powell(int n, double* params, CostFunction cost, void* data);

// A fast approximation of the point of triangle (a, b, c) nearest to p.
KRV_NUMERICS_EXPORT void ClosestTrianglePoint(const Vector3d& p, Vector3d& out, const Vector3d& a,
                                              const Vector3d& b, const Vector3d& c);

// A normal deviate (polar method) drawn from the generator of random().
KRV_NUMERICS_EXPORT double gaussRandom(double mean, double sigma);
// A uniform deviate in (0, 0.99999988]; the same sequence in every process
// until initRandom is called.
KRV_NUMERICS_EXPORT double random();
// Seeds the uniform generator from the clock.
KRV_NUMERICS_EXPORT void initRandom();

} // namespace MatchingUtils
