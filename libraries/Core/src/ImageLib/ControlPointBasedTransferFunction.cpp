/*
 * Feeds control points to four interpolators that the base class sees as its channel functions.
 * The base holds plain pointers and this class owns the objects, so copying has to move both
 * together.
 */
#include "ImageLib/ControlPointBasedTransferFunction.h"

#include "ImageLib/ChannelOwnership.h"

namespace krv {

ControlPointBasedTransferFunction::ControlPointBasedTransferFunction()
{
    // The channels are still null here, so the delete inside resetChannelFunction has nothing to
    // destroy.
    installNewChannels(m_interpolators, [this](ChannelType channel, Interpolator* function) {
        resetChannelFunction(channel, function);
    });
}

ControlPointBasedTransferFunction::ControlPointBasedTransferFunction(
    ControlPointBasedTransferFunction& other)
    : ColorTransferFunction(other)
{
    takeChannels(m_interpolators, other.m_interpolators);
}

ControlPointBasedTransferFunction&
ControlPointBasedTransferFunction::operator=(ControlPointBasedTransferFunction& other)
{
    if (this == &other)
        return *this;
    // Copies the plain channel pointers and the input range; ownership follows in the next step,
    // so that both sides again name the same interpolators.
    ColorTransferFunction::operator=(other);
    takeChannels(m_interpolators, other.m_interpolators);
    return *this;
}

ControlPointBasedTransferFunction::~ControlPointBasedTransferFunction() = default;

void ControlPointBasedTransferFunction::insert(double x, double red, double green, double blue,
                                               double alpha, Interpolator::Transit transit)
{
    const double values[4] = {red, green, blue, alpha};
    for (std::size_t channel = 0; channel < m_interpolators.size(); ++channel)
        if (m_interpolators[channel])
            m_interpolators[channel]->insert(x, values[channel], transit);
}

void ControlPointBasedTransferFunction::clear()
{
    for (const auto& interpolator : m_interpolators)
        if (interpolator)
            interpolator->clear();
}

} // namespace krv
