#pragma once

#include "krvCoreExport.h"

#include "ImageLib/ColorTransferFunction.h"
#include "ImageLib/Interpolator.h"

#include <array>
#include <memory>

namespace krv {

// A colour transfer function following one of a fixed set of named colour
// maps, stretched over the input range. Copying and assignment take the
// interpolators over from the source as ControlPointBasedTransferFunction
// does; the target maps with exactly the points the source had built.
class KRV_CORE_EXPORT PredefinedTransferfunctions : public ColorTransferFunction
{
public:
    // The values are kept in the users' settings: never renumber them. The
    // value 6 has no map.
    enum ColorMaps : int {
        NONE = 0,
        GRAY = 1,
        TEMPERATURE = 2,
        RAINBOW = 3,
        GLOW = 4,
        BLUE_RED = 5,
        RAINBOW_INVERTED = 7,
        RAINBOW_LIGHT = 8
    };

    // Values without a map give a function that maps everything to 0.0.
    explicit PredefinedTransferfunctions(ColorMaps map = NONE);
    PredefinedTransferfunctions(PredefinedTransferfunctions& other);
    PredefinedTransferfunctions& operator=(PredefinedTransferfunctions& other);
    ~PredefinedTransferfunctions() override;

    // Bounds in either order give the same map.
    void setInputRange(double a, double b) override;
    virtual void setColorMap(ColorMaps map);

    ColorMaps getColorMap() const { return m_colorMap; }

private:
    void insert(double t, const double (&colour)[4]);
    void rebuildColorMap();

    ColorMaps m_colorMap;
    double m_rangeWidth = 1.0;
    std::array<std::unique_ptr<Interpolator>, 4> m_interpolators;
};

} // namespace krv
