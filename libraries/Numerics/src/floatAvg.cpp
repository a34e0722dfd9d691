#include "floatAvg.h"

floatAvg::floatAvg(unsigned int size)
    : m_ring(size == 0 ? 1 : size, 0.0f), m_size(size == 0 ? 1 : size)
{
}

float floatAvg::addValue(float value)
{
    if (m_size == 1)
        return value;
    if (m_count < m_size)
        ++m_count;
    m_sum -= static_cast<double>(m_ring[m_position]);
    m_ring[m_position] = value;
    m_sum += static_cast<double>(value);
    m_position = (m_position + 1) % m_size;
    return static_cast<float>(m_sum / m_count);
}
