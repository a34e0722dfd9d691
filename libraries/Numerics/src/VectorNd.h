#pragma once

#include "krvNumericsExport.h"

#include <iosfwd>
#include <vector>

// A vector of run-time size. Element-wise operations run over the left
// operand's size and trust the caller that the right operand is as long.
class KRV_NUMERICS_EXPORT VectorNd
{
public:
    VectorNd() = default;
    explicit VectorNd(unsigned n);
    VectorNd(unsigned n, const double* values);
    // Takes the size and the array as given, even when they disagree.
    VectorNd(unsigned n, std::vector<double> values);

    unsigned size() const { return m_n; }
    double& operator[](unsigned i) { return m_values[i]; }
    double operator[](unsigned i) const { return m_values[i]; }

    VectorNd operator+(const VectorNd& b) const;
    VectorNd operator-(const VectorNd& b) const;
    VectorNd operator*(double s) const;
    VectorNd operator/(double s) const;
    VectorNd operator/(const VectorNd& b) const;

    double dot(const VectorNd& b) const;
    double length() const;
    double length2() const;

private:
    template <typename Op>
    VectorNd elementWise(const VectorNd& b, Op op) const;

    unsigned m_n = 0;
    std::vector<double> m_values;
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const VectorNd& v);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, VectorNd& v);
