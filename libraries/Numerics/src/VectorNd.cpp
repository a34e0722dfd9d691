/*
 * Implements arithmetic, lengths and text input and output for a vector whose size is chosen at
 * run time. The vector-by-vector operations share one helper that applies a functor over the left
 * operand's size, while the scalar operations work on a copy of the whole object.
 */
#include "VectorNd.h"

#include <cmath>
#include <functional>
#include <istream>
#include <ostream>
#include <utility>

VectorNd::VectorNd(unsigned n)
    : m_n(n), m_values(n, 0.0)
{
}

VectorNd::VectorNd(unsigned n, const double* values)
    : m_n(n), m_values(values, values + n)
{
}

// Taken by value and moved, so passing a temporary or a moved array avoids copying the elements.
VectorNd::VectorNd(unsigned n, std::vector<double> values)
    : m_n(n), m_values(std::move(values))
{
}

// The template can live in this source file because it is private and used only here; a use
// elsewhere would need the definition in the header.
template <typename Op>
VectorNd VectorNd::elementWise(const VectorNd& b, Op op) const
{
    VectorNd result(m_n);
    for (unsigned i = 0; i < m_n; ++i)
        result.m_values[i] = op(m_values[i], b.m_values[i]);
    return result;
}

VectorNd VectorNd::operator+(const VectorNd& b) const
{
    return elementWise(b, std::plus<double>());
}

VectorNd VectorNd::operator-(const VectorNd& b) const
{
    return elementWise(b, std::minus<double>());
}

VectorNd VectorNd::operator/(const VectorNd& b) const
{
    return elementWise(b, std::divides<double>());
}

VectorNd VectorNd::operator*(double s) const
{
    VectorNd result(*this);
    for (double& value : result.m_values)
        value *= s;
    return result;
}

VectorNd VectorNd::operator/(double s) const
{
    VectorNd result(*this);
    for (double& value : result.m_values)
        value /= s;
    return result;
}

double VectorNd::dot(const VectorNd& b) const
{
    double sum = 0.0;
    for (unsigned i = 0; i < m_n; ++i)
        sum += m_values[i] * b.m_values[i];
    return sum;
}

double VectorNd::length2() const
{
    double sum = 0.0;
    // Runs over the stored array, whereas dot runs over m_n; the two cover the same elements only
    // if size and array agree.
    for (double value : m_values)
        sum += value * value;
    return sum;
}

double VectorNd::length() const
{
    return std::sqrt(length2());
}

std::ostream& operator<<(std::ostream& out, const VectorNd& v)
{
    out << "[";
    for (unsigned i = 0; i < v.size(); ++i)
        out << (i ? ", " : "") << v[i];
    return out << "]";
}

std::istream& operator>>(std::istream& in, VectorNd& v)
{
    std::vector<double> values;
    char c = 0;
    while (in >> c) {
        if (c == ')' || c == ']')
            break;
        // A number is read only after an opening bracket or a comma; other characters are skipped.
        // "[1, 2.5]" gives 1 after "[", 2.5 after "," and stops at "]".
        if (c == '(' || c == '[' || c == ',') {
            double value = 0.0;
            if (!(in >> value))
                break;
            values.push_back(value);
        }
    }
    // Input that ends before a closing bracket has set failbit, and v then stays unchanged.
    if (!in.fail()) {
        // The size must be taken before the move: argument evaluation order is unspecified, so
        // values could already be empty inside the call.
        const auto n = static_cast<unsigned>(values.size());
        v = VectorNd(n, std::move(values));
    }
    return in;
}
