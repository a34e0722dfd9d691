#pragma once

#include "TransMatrix3d.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <vector>

// Pivot calibration of a tracked tool: the point that stays fixed while the
// tool turns about it, found by linear least squares over the recorded poses.
class KRV_NUMERICS_EXPORT PivotingAlgorithm
{
public:
    PivotingAlgorithm& operator=(const PivotingAlgorithm&) = default;

    // Solves a x = b for the n x n matrix given by row pointers; b becomes
    // the solution and a its inverse. 0 on success, -1 or -2 when singular.
    static short gaussJordanElimination(double** a, int n, double* b);

    // 0: pivot found (pivot and error set); 1: fewer than 3 poses; 2: fewer
    // than 3 pairs of differing poses; -1: singular system. nFrames larger
    // than the list is taken as the list's length.
    static short getPivotPoint(int nFrames, std::vector<TransMatrix3d> transforms, Vector3d& pivot,
                               double& error);
};
