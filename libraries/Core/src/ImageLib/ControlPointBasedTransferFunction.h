#pragma once

#include "krvCoreExport.h"

#include "ImageLib/ColorTransferFunction.h"
#include "ImageLib/Interpolator.h"

#include <array>
#include <memory>

namespace krv {

// A colour transfer function whose channels are four interpolators filled
// with control points at absolute positions; the input range does not move
// them.
//
// Copying and assignment take the interpolators over from the source: the
// usual use is to configure a temporary and assign it to the object a view
// keeps. The source then still maps through the same interpolators, but
// only while the target lives, and owns none: inserting into or clearing it
// does nothing.
class KRV_CORE_EXPORT ControlPointBasedTransferFunction : public ColorTransferFunction
{
public:
    ControlPointBasedTransferFunction();
    ControlPointBasedTransferFunction(ControlPointBasedTransferFunction& other);
    ControlPointBasedTransferFunction& operator=(ControlPointBasedTransferFunction& other);
    ~ControlPointBasedTransferFunction() override;

    void insert(double x, double red, double green, double blue, double alpha,
                Interpolator::Transit transit);
    void clear();

private:
    std::array<std::unique_ptr<Interpolator>, 4> m_interpolators;
};

} // namespace krv
