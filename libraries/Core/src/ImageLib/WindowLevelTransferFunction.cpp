/*
 * Maps grey values through one straight line, held as a polynomial in each of the four channels.
 * The constructor and all the setters end in setParams, which derives the line from width, level
 * and the inversion flag and writes it into the polynomials. Copying and assignment take the
 * polynomials out of the source, which afterwards only records its parameters.
 */
#include "ImageLib/WindowLevelTransferFunction.h"

#include "ImageLib/ChannelOwnership.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace krv {

WindowLevelTransferFunction::WindowLevelTransferFunction(double width, double level)
{
    installNewChannels(
        m_polynomials,
        [this](ChannelType channel, PolynomialFunction<double>* function) {
            resetChannelFunction(channel, function);
        },
        std::uint32_t(1));
    // Comes after the installation, because setParams skips channels that have no polynomial yet.
    setParams(width, level);
}

WindowLevelTransferFunction::WindowLevelTransferFunction(WindowLevelTransferFunction& other)
    : ColorTransferFunction(other)
    , m_windowWidth(other.m_windowWidth)
    , m_windowLevel(other.m_windowLevel)
    , m_inverted(other.m_inverted)
{
    takeChannels(m_polynomials, other.m_polynomials);
}

WindowLevelTransferFunction&
WindowLevelTransferFunction::operator=(WindowLevelTransferFunction& other)
{
    if (this == &other)
        return *this;
    ColorTransferFunction::operator=(other);
    m_windowWidth = other.m_windowWidth;
    m_windowLevel = other.m_windowLevel;
    m_inverted = other.m_inverted;
    takeChannels(m_polynomials, other.m_polynomials);
    return *this;
}

WindowLevelTransferFunction::~WindowLevelTransferFunction() = default;

void WindowLevelTransferFunction::setParams(double width, double level)
{
    m_windowWidth = std::abs(width);
    m_windowLevel = level;
    const double w = m_windowWidth;
    // Width 200 and level 150 give slope 0.005 and offset -0.25, so 50 maps to 0.0 and 250 to 1.0.
    // Inverted, slope -0.005 and offset 1.25 map 50 to 1.0 and 250 to 0.0.
    const double slope = (m_inverted ? -1.0 : 1.0) / w;
    // The order of operations is part of the result.
    const double offset = m_inverted ? level / w + 0.5 : 0.0 - (level - w * 0.5) * (1.0 / w);
    // After handing its functions to another object this one has none of
    // its own to change.
    for (const auto& polynomial : m_polynomials)
        if (polynomial)
            polynomial->setCoefficients({offset, slope});
}

std::pair<double, double> WindowLevelTransferFunction::getParams() const
{
    return {m_windowWidth, m_windowLevel};
}

void WindowLevelTransferFunction::setWindowLevel(double level)
{
    setParams(m_windowWidth, level);
}

void WindowLevelTransferFunction::setWindowWidth(double width)
{
    setParams(width, m_windowLevel);
}

void WindowLevelTransferFunction::invertTransferfunction(bool invert)
{
    // The flag takes effect only through new coefficients, hence the call with unchanged width and
    // level.
    m_inverted = invert;
    setParams(m_windowWidth, m_windowLevel);
}

} // namespace krv
