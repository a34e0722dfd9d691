/*
 * Subtracts two boundary matrices of one shape entry by entry and keeps the size of each
 * difference.
 */
#include "data/LayerDistance.h"

#include "data/OCTCheck.h"

#include <cstdlib>

namespace krv::oct {

LayerDistance::LayerMatrix LayerDistance::absolute(const LayerMatrix& top, const LayerMatrix& bottom)
{
    const char* const method = "krv::oct::LayerDistance::absolute";
    KRV_OCT_CHECK(top.rows() != bottom.rows() || top.columns() != bottom.columns(), method,
                  "Mismatch between row sizes of top and bottom layer.");

    LayerMatrix distance(top.rows(), top.columns());
    for (unsigned r = 0; r < top.rows(); ++r) {
        for (unsigned c = 0; c < top.columns(); ++c) {
            // Subtracting as int lets a bottom above the top go negative before abs(): 100 - 130
            // is -30, stored as 30.
            const int difference = int(bottom(r, c)) - int(top(r, c));
            distance(r, c) = static_cast<unsigned short>(std::abs(difference));
        }
    }
    return distance;
}

} // namespace krv::oct
