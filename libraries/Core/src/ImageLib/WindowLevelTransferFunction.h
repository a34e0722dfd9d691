#pragma once

#include "krvCoreExport.h"

#include "ImageLib/ColorTransferFunction.h"
#include "ImageLib/PolynomialFunction.h"

#include <array>
#include <memory>
#include <utility>

namespace krv {

// Grey-value display by window and level: the window of the given width
// centred on the level maps linearly onto 0.0 to 1.0 (1.0 to 0.0 when
// inverted) in all four channels, alpha included. Results are not clamped.
// The input range has no effect. Copying and assignment take the channel
// functions over from the source as ControlPointBasedTransferFunction does.
class KRV_CORE_EXPORT WindowLevelTransferFunction : public ColorTransferFunction
{
public:
    explicit WindowLevelTransferFunction(double width = 1.0, double level = 0.5);
    WindowLevelTransferFunction(WindowLevelTransferFunction& other);
    WindowLevelTransferFunction& operator=(WindowLevelTransferFunction& other);
    ~WindowLevelTransferFunction() override;

    // A negative width counts by its absolute value; a width of 0 gives
    // non-finite results.
    void setParams(double width, double level);
    // Width, then level.
    std::pair<double, double> getParams() const;
    void setWindowLevel(double level);
    void setWindowWidth(double width);
    void invertTransferfunction(bool invert);

private:
    double m_windowWidth = 1.0;
    double m_windowLevel = 0.5;
    bool m_inverted = false;
    std::array<std::unique_ptr<PolynomialFunction<double>>, 4> m_polynomials;
};

} // namespace krv
