#pragma once

#include "ImageLib/ColorTransferFunction.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace krv::test {

// A colour transfer function whose red, green and blue intensities are
// plain functions of the value; alpha is 1.
class FunctionColors : public ColorTransferFunction
{
public:
    using Channel = std::function<double(double)>;

    FunctionColors(Channel red, Channel green, Channel blue)
    {
        install(RED, std::move(red));
        install(GREEN, std::move(green));
        install(BLUE, std::move(blue));
        install(ALPHA, [](double) { return 1.0; });
    }

private:
    class Function : public ChannelFunction
    {
    public:
        explicit Function(Channel channel) : m_channel(std::move(channel)) {}
        double operator()(const double& x) const override { return m_channel(x); }

    private:
        Channel m_channel;
    };

    // The base only points at the functions; they live as long as this.
    void install(ChannelType type, Channel channel)
    {
        m_functions.push_back(std::make_unique<Function>(std::move(channel)));
        resetChannelFunction(type, m_functions.back().get());
    }

    std::vector<std::unique_ptr<Function>> m_functions;
};

} // namespace krv::test
