/*
 * Does dense matrix arithmetic on rows of doubles, and reads and writes matrices as bracketed
 * text. Rows given to the constructors pass through rowOfSize, which makes each as long as the
 * matrix is wide; the arithmetic indexes without checks and relies on that. Products, sums and
 * transposes are built in new matrices, while inverse() changes the object itself through a
 * working copy that the elimination reduces. Reading collects whole rows first and assigns the
 * matrix only once their lengths agree.
 */
#include "MatrixMxN.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace {

// Bounding the copy by both sizes keeps it inside the source, so an empty source is never read.
// With n = 2 and three values given, the third is dropped; with n = 3 and two given, the last
// element stays as constructed.
VectorNd rowOfSize(unsigned n, const double* values, std::size_t available)
{
    VectorNd row(n);
    for (unsigned j = 0; j < n && j < available; ++j)
        row[j] = values[j];
    return row;
}

VectorNd rowOfSize(unsigned n, const VectorNd& values)
{
    VectorNd row(n);
    for (unsigned j = 0; j < n && j < values.size(); ++j)
        row[j] = values[j];
    return row;
}

} // namespace

MatrixMxN::MatrixMxN(unsigned m, unsigned n)
    : m_m(m), m_n(n), m_rows(m, VectorNd(n))
{
}

MatrixMxN::MatrixMxN(unsigned m, unsigned n, const std::vector<std::vector<double>>& rows)
    : MatrixMxN(m, n)
{
    for (unsigned i = 0; i < m && i < rows.size(); ++i)
        m_rows[i] = rowOfSize(n, rows[i].data(), rows[i].size());
}

MatrixMxN::MatrixMxN(unsigned m, unsigned n, const std::vector<VectorNd>& rows)
    : MatrixMxN(m, n)
{
    for (unsigned i = 0; i < m && i < rows.size(); ++i)
        m_rows[i] = rowOfSize(n, rows[i]);
}

MatrixMxN MatrixMxN::operator*(const MatrixMxN& b) const
{
    MatrixMxN result(m_m, b.m_n);
    if (b.m_m != m_n)
        return result;
    for (unsigned i = 0; i < m_m; ++i)
        for (unsigned j = 0; j < b.m_n; ++j) {
            double sum = 0.0;
            for (unsigned k = 0; k < m_n; ++k)
                sum += m_rows[i][k] * b.m_rows[k][j];
            result.m_rows[i][j] = sum;
        }
    return result;
}

MatrixMxN MatrixMxN::operator*(double s) const
{
    MatrixMxN result(*this);
    for (VectorNd& row : result.m_rows)
        row = row * s;
    return result;
}

MatrixMxN MatrixMxN::operator+(const MatrixMxN& b) const
{
    MatrixMxN result(*this);
    for (unsigned i = 0; i < m_m && i < b.m_m; ++i)
        for (unsigned j = 0; j < m_n && j < b.m_n; ++j)
            result.m_rows[i][j] += b.m_rows[i][j];
    return result;
}

VectorNd MatrixMxN::mult(const VectorNd& v) const
{
    // Fitting v to the column count first gives dot two vectors of equal length.
    const VectorNd operand = rowOfSize(m_n, v);
    VectorNd result(m_m);
    for (unsigned i = 0; i < m_m; ++i)
        result[i] = m_rows[i].dot(operand);
    return result;
}

MatrixMxN MatrixMxN::transpose() const
{
    MatrixMxN result(m_n, m_m);
    for (unsigned i = 0; i < m_m; ++i)
        for (unsigned j = 0; j < m_n; ++j)
            result.m_rows[j][i] = m_rows[i][j];
    return result;
}

bool MatrixMxN::inverse()
{
    if (m_m != m_n)
        return false;
    // The elimination needs plain vectors, so the values go out to a and come back whether or not
    // it succeeds. A 0 x 0 matrix runs through no pass and counts as inverted.
    std::vector<std::vector<double>> a(m_n, std::vector<double>(m_n));
    for (unsigned i = 0; i < m_n; ++i)
        for (unsigned j = 0; j < m_n; ++j)
            a[i][j] = m_rows[i][j];
    const bool regular = gausJordanElimination(a);
    for (unsigned i = 0; i < m_n; ++i)
        m_rows[i] = VectorNd(m_n, a[i].data());
    return regular;
}

// Builds the inverse in the space of a itself: each pass takes the largest remaining entry as
// pivot, brings it to the diagonal by a row swap and clears its column. For rows (0, 2) and (4, 0)
// the first pivot is 4, the rows swap, scaling leaves (0.25, 0) and (0, 0.5), and the closing
// column swap gives (0, 0.25) and (0.5, 0).
bool MatrixMxN::gausJordanElimination(std::vector<std::vector<double>>& a)
{
    const std::size_t n = a.size();
    std::vector<int> ipiv(n, 0);
    std::vector<std::size_t> indxr(n), indxc(n);
    auto singular = [] {
        std::cout << "GaussJordanElimination: Singular Matrix" << std::endl;
        return false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        double big = 0.0;
        std::size_t irow = 0;
        std::size_t icol = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (ipiv[j] == 1)
                continue;
            for (std::size_t k = 0; k < n; ++k) {
                if (ipiv[k] == 0) {
                    // With >= even an all-zero remainder selects an unused row and column, so the
                    // zero pivot test below ends the routine.
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return singular();
                }
            }
        }
        ++ipiv[icol];
        if (irow != icol)
            std::swap(a[irow], a[icol]);
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0)
            return singular();
        const double pivinv = 1.0 / a[icol][icol];
        // Storing 1 before the scaling leaves the reciprocal here, which is the inverse's entry: a
        // pivot of 4 becomes 1, then 0.25.
        a[icol][icol] = 1.0;
        for (double& value : a[icol])
            value *= pivinv;
        for (std::size_t l = 0; l < n; ++l) {
            if (l == icol)
                continue;
            const double dum = a[l][icol];
            a[l][icol] = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                a[l][k] -= dum * a[icol][k];
        }
    }
    // Each row swap on the way in calls for a column swap in the inverse. They are undone last to
    // first, because later swaps acted on rows already exchanged.
    for (std::size_t l = n; l-- > 0;) {
        if (indxr[l] != indxc[l])
            for (std::vector<double>& row : a)
                std::swap(row[indxr[l]], row[indxc[l]]);
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const MatrixMxN& matrix)
{
    out << "[";
    for (unsigned i = 0; i < matrix.nrRows(); ++i)
        out << matrix[i];
    return out << "]";
}

namespace {

bool opens(char c)
{
    return c == '[' || c == '{' || c == '(';
}

bool closes(char c)
{
    return c == ']' || c == '}' || c == ')';
}

} // namespace

std::istream& operator>>(std::istream& in, MatrixMxN& matrix)
{
    char c = 0;
    if (!(in >> c))
        return in;
    std::vector<VectorNd> rows;
    if (opens(c)) {
        while (in >> c) {
            if (closes(c))
                break;
            // Characters between rows that are not brackets, such as commas, are skipped.
            if (!opens(c))
                continue;
            in.putback(c);
            VectorNd row;
            in >> row;
            // A row that leaves the stream at its end or failed is dropped, and the matrix keeps
            // its old value.
            if (!in.good())
                break;
            rows.push_back(row);
        }
    }
    if (!in.good())
        return in;
    // The stream is still good here but gave no row, as for "[]" or text that does not start with
    // an opening bracket.
    if (rows.empty())
        throw std::out_of_range("MatrixMxN: no row to read");
    const unsigned n = rows.front().size();
    const bool even = std::all_of(rows.begin(), rows.end(),
                                  [n](const VectorNd& row) { return row.size() == n; });
    if (!even) {
        in.setstate(std::ios::failbit);
        return in;
    }
    matrix = MatrixMxN(static_cast<unsigned>(rows.size()), n, rows);
    return in;
}
