#pragma once

#include "krvCoreExport.h"

#include "ImageLib/SingleValuedFunction1.h"

#include <array>
#include <utility>

namespace krv {

// Turns a scalar value into a colour through four channel functions, each
// giving a fraction. Derived classes own their channel functions; this base
// only points at them and never destroys them when it goes.
class KRV_CORE_EXPORT ColorTransferFunction
{
public:
    enum ChannelType : int { RED = 0, GREEN = 1, BLUE = 2, ALPHA = 3 };

    using ChannelFunction = SingleValuedFunction1<double, double>;

    virtual ~ColorTransferFunction();

    // Recorded only; no mapping reads it. Not owned.
    virtual void setInput(ColorTransferFunction* input);
    // The channel must hold a function (every derived class fills all four).
    virtual const ChannelFunction& operator[](ChannelType channel) const;
    // Stores the bounds sorted; a NaN bound gives (b, a).
    virtual void setInputRange(double a, double b);

    const std::pair<double, double>& getInputRange() const { return m_inputRange; }

protected:
    ColorTransferFunction();
    ColorTransferFunction(ChannelFunction* red, ChannelFunction* green, ChannelFunction* blue,
                          ChannelFunction* alpha);
    // Both objects then point at the same channel functions.
    ColorTransferFunction(const ColorTransferFunction& other);
    ColorTransferFunction& operator=(const ColorTransferFunction& other);

    ChannelFunction* getChannelFunction(ChannelType channel) const;
    // Destroys the function the channel holds, then installs the new one.
    // Derived classes call it once per channel, on a still empty channel.
    void resetChannelFunction(ChannelType channel, ChannelFunction* function);

private:
    std::pair<double, double> m_inputRange{0.0, 1.0};
    ColorTransferFunction* m_input = nullptr;
    std::array<ChannelFunction*, 4> m_channelFunctions{};
};

} // namespace krv
