#pragma once

#include "ImageLib/SingleValuedFunction1.h"

#include <cstdint>
#include <vector>

namespace krv {

// c0 + c1 x + ... + cn x^n, with the powers formed by repeated
// multiplication in increasing order.
template <typename T>
class PolynomialFunction : public SingleValuedFunction1<T, T>
{
public:
    // All coefficients zero.
    explicit PolynomialFunction(std::uint32_t degree = 0)
        : m_degree(degree), m_coefficients(std::size_t(degree) + 1, T(0))
    {
    }

    T operator()(const T& x) const override
    {
        T result = m_coefficients[0];
        T power = T(1);
        for (std::uint32_t i = 1; i <= m_degree; ++i) {
            power = i == 1 ? x : power * x;
            result = result + m_coefficients[i] * power;
        }
        return result;
    }

    std::uint32_t getDegree() const { return m_degree; }
    const std::vector<T>& getCoefficients() const { return m_coefficients; }

    // c0 first. Coefficients missing up to the degree count as zero, so that
    // evaluation never reads past the stored ones.
    void setCoefficients(const std::vector<T>& coefficients)
    {
        m_coefficients = coefficients;
        if (m_coefficients.size() < std::size_t(m_degree) + 1)
            m_coefficients.resize(std::size_t(m_degree) + 1, T(0));
    }

private:
    std::uint32_t m_degree;
    std::vector<T> m_coefficients;
};

} // namespace krv
