#pragma once

#include "ImageLib/ColorTransferFunction.h"

#include <array>
#include <memory>
#include <utility>

// How the transfer functions with channels of their own hold them: four
// owning holders whose functions are also installed in the base. Internal
// to the library.
namespace krv {

template <typename F>
using ChannelHolders = std::array<std::unique_ptr<F>, 4>;

// Fills the holders with new functions and installs each, red to alpha.
template <typename F, typename Install, typename... Args>
void installNewChannels(ChannelHolders<F>& holders, Install install, const Args&... args)
{
    for (std::size_t channel = 0; channel < holders.size(); ++channel) {
        holders[channel] = std::make_unique<F>(args...);
        install(static_cast<ColorTransferFunction::ChannelType>(channel), holders[channel].get());
    }
}

// Moves the source's functions into the target's holders, destroying what
// the target held before; the source's holders are left empty.
template <typename F>
void takeChannels(ChannelHolders<F>& target, ChannelHolders<F>& source)
{
    for (std::size_t channel = 0; channel < target.size(); ++channel)
        target[channel] = std::move(source[channel]);
}

} // namespace krv
