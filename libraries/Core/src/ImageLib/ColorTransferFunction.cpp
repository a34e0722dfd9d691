/*
 * Keeps borrowed pointers to four channel functions, indexed by ChannelType, next to a sorted
 * input range. A derived class passes its functions to the constructor or installs them one by one
 * with resetChannelFunction. Only then may operator[] be used, as it dereferences without a check.
 */
#include "ImageLib/ColorTransferFunction.h"

namespace krv {

ColorTransferFunction::ColorTransferFunction() = default;

ColorTransferFunction::ColorTransferFunction(ChannelFunction* red, ChannelFunction* green,
                                             ChannelFunction* blue, ChannelFunction* alpha)
    : m_channelFunctions{red, green, blue, alpha}
{
}

ColorTransferFunction::ColorTransferFunction(const ColorTransferFunction& other) = default;

ColorTransferFunction& ColorTransferFunction::operator=(const ColorTransferFunction& other) =
    default;

ColorTransferFunction::~ColorTransferFunction() = default;

void ColorTransferFunction::setInput(ColorTransferFunction* input)
{
    m_input = input;
}

const ColorTransferFunction::ChannelFunction&
ColorTransferFunction::operator[](ChannelType channel) const
{
    return *m_channelFunctions[channel];
}

void ColorTransferFunction::setInputRange(double a, double b)
{
    m_inputRange = b > a ? std::make_pair(a, b) : std::make_pair(b, a);
}

ColorTransferFunction::ChannelFunction*
ColorTransferFunction::getChannelFunction(ChannelType channel) const
{
    return m_channelFunctions[channel];
}

void ColorTransferFunction::resetChannelFunction(ChannelType channel, ChannelFunction* function)
{
    // The new function must not be the one the channel already holds, because that one is
    // destroyed first.
    delete m_channelFunctions[channel];
    m_channelFunctions[channel] = function;
}

} // namespace krv
