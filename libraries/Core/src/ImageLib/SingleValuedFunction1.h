#pragma once

namespace krv {

// A function of one argument. The channels of the colour transfer functions
// are functions of this kind from double to double.
template <typename Arg, typename Result>
class SingleValuedFunction1
{
public:
    SingleValuedFunction1() = default;
    SingleValuedFunction1(const SingleValuedFunction1&) = default;
    SingleValuedFunction1& operator=(const SingleValuedFunction1&) = default;
    virtual ~SingleValuedFunction1() = default;

    virtual Result operator()(const Arg& x) const = 0;
};

} // namespace krv
