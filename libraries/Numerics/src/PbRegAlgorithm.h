#pragma once

#include "TransMatrix3d.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

// The base of the rigid registration algorithms: each computes the transform
// that carries the sources of its point pairs onto their targets.
class KRV_NUMERICS_EXPORT PbRegAlgorithm
{
public:
    struct PairedPoint
    {
        Vector3d source; // in the moving frame
        Vector3d target; // the corresponding point in the fixed frame
    };

    // What the closed-form matchers return when they cannot compute.
    static const double CALC_ERROR;

    PbRegAlgorithm() = default;
    PbRegAlgorithm(const PbRegAlgorithm&) = default;
    PbRegAlgorithm& operator=(const PbRegAlgorithm&) = default;
    virtual ~PbRegAlgorithm();

    virtual double calculate(TransMatrix3d& transform) = 0;
};
