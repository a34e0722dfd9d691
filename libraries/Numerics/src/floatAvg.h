#pragma once

#include "krvNumericsExport.h"

#include <vector>

// Running mean of the last N float values, in constant time per value.
class KRV_NUMERICS_EXPORT floatAvg
{
public:
    // A size of 0 is taken as 1.
    explicit floatAvg(unsigned int size);
    floatAvg(const floatAvg&) = default;
    floatAvg& operator=(const floatAvg&) = default;
    virtual ~floatAvg() = default;

    // Adds the value and returns the mean over the values in the window.
    float addValue(float value);

private:
    std::vector<float> m_ring;
    unsigned int m_size;
    unsigned int m_count = 0;
    double m_sum = 0.0;
    // An index rather than an iterator, so that copies refer to their own
    // ring.
    std::size_t m_position = 0;
};
