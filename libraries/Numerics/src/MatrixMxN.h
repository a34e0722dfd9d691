#pragma once

#include "VectorNd.h"
#include "krvNumericsExport.h"

#include <iosfwd>
#include <vector>

// A dense m x n matrix of doubles held as m rows of n values. Every row has
// exactly n values: the constructors pad or cut the rows they are given.
class KRV_NUMERICS_EXPORT MatrixMxN
{
public:
    MatrixMxN() = default;
    MatrixMxN(unsigned m, unsigned n);
    MatrixMxN(unsigned m, unsigned n, const std::vector<std::vector<double>>& rows);
    MatrixMxN(unsigned m, unsigned n, const std::vector<VectorNd>& rows);

    unsigned nrRows() const { return m_m; }
    unsigned nrColumns() const { return m_n; }

    // Not checked.
    VectorNd& operator[](unsigned i) { return m_rows[i]; }
    const VectorNd& operator[](unsigned i) const { return m_rows[i]; }
    double& operator()(unsigned i, unsigned j) { return m_rows[i][j]; }
    double operator()(unsigned i, unsigned j) const { return m_rows[i][j]; }

    // The m x B.n product; the zero matrix of that size when B.m differs
    // from n.
    MatrixMxN operator*(const MatrixMxN& b) const;
    MatrixMxN operator*(double s) const;
    // Element-wise over this matrix's size; entries that b lacks count as 0.
    MatrixMxN operator+(const MatrixMxN& b) const;
    // Row i . v; elements that v lacks count as 0.
    VectorNd operator*(const VectorNd& v) const { return mult(v); }
    VectorNd mult(const VectorNd& v) const;

    MatrixMxN transpose() const;
    // Inverts in place by Gauss-Jordan elimination with full pivoting. False
    // for a non-square matrix (unchanged) and for a singular one (a message
    // on standard output; the rows then hold the partly reduced values).
    bool inverse();

private:
    static bool gausJordanElimination(std::vector<std::vector<double>>& a);

    unsigned m_m = 0;
    unsigned m_n = 0;
    std::vector<VectorNd> m_rows;
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const MatrixMxN& matrix);
// Throws std::out_of_range when the text holds no row. Rows of unequal length
// set the stream's fail bit and leave the matrix unchanged.
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, MatrixMxN& matrix);
