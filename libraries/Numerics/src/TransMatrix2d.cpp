/*
 * Builds, composes, inverts and applies planar affine transforms stored as two rows of three
 * numbers, with the translation in the third column. Products and point mappings take the linear
 * part out as a Matrix2x2, treat it and the translation separately, and join the results. Rotating
 * mutators build a matrix with the matching make function and pre-multiply it through operator*=,
 * while translating and scaling edit the elements directly. Overloads taking an angle turn it into
 * a sine and cosine and pass these to the overload that does the work.
 */
#include "TransMatrix2d.h"

#include "GeometryTolerance.h"
#include "IndexCheck.h"
#include "Matrix2x2.h"
#include "MatrixAlgebra.h"
#include "TransformText.h"
#include "Vector2d.h"

#include <cmath>
#include <istream>
#include <ostream>

using krv::geometryEpsilon;

namespace {

// 1e-12 in single precision: linear parts with a smaller determinant are
// taken as singular.
constexpr double singularityLimit = static_cast<double>(1e-12f);

// One text per accessor, so a report tells which operator was given the bad index.
const char rowIndexError[] = "Error:[TransMatrix2d::operator[]] : Index out of range!";
const char elementIndexError[] = "Error:[TransMatrix2d::operator()] : Index out of range!";
const char rowElementIndexError[] = "Error:[TransMatrix2d::Row::operator[]] : Index out of range!";
const char rowCallIndexError[] = "Error:[TransMatrix2d::Row::operator()] : Index out of range!";

} // namespace

TransMatrix2d::Row::Row(double a, double b, double c)
    : m_values{a, b, c}
{
}

TransMatrix2d::Row::Row(const double* values)
    : m_values{values[0], values[1], values[2]}
{
}

double& TransMatrix2d::Row::operator[](int i)
{
    return krv::index::checked(m_values, i, 3, rowElementIndexError);
}

double TransMatrix2d::Row::operator[](int i) const
{
    return krv::index::checkedCopy(m_values, i, 3, rowElementIndexError);
}

double& TransMatrix2d::Row::operator()(int i)
{
    return krv::index::checked(m_values, i, 3, rowCallIndexError);
}

double TransMatrix2d::Row::operator()(int i) const
{
    return krv::index::checkedCopy(m_values, i, 3, rowCallIndexError);
}

// Equality within a tolerance does not carry over from pair to pair: with tolerance e, 0 equals
// 0.6e and 0.6e equals 1.2e, yet 0 and 1.2e differ.
bool TransMatrix2d::Row::operator==(const Row& b) const
{
    // The negated comparison makes a NaN difference count as unequal, which a plain >= test would
    // let through.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(m_values[i] - b.m_values[i]) < geometryEpsilon))
            return false;
    return true;
}

TransMatrix2d::TransMatrix2d()
    : m_rows{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}
{
}

TransMatrix2d::TransMatrix2d(const Row& row0, const Row& row1)
    : m_rows{row0, row1}
{
}

TransMatrix2d::TransMatrix2d(double a00, double a01, double a10, double a11)
    : m_rows{{a00, a01, 0.0}, {a10, a11, 0.0}}
{
}

TransMatrix2d::TransMatrix2d(double a00, double a01, double t0, double a10, double a11,
                             double t1)
    : m_rows{{a00, a01, t0}, {a10, a11, t1}}
{
}

TransMatrix2d::TransMatrix2d(const double (*rows)[3])
    : m_rows{Row(rows[0]), Row(rows[1])}
{
}

TransMatrix2d::TransMatrix2d(const double* values)
    : m_rows{Row(values), Row(values + 3)}
{
}

TransMatrix2d TransMatrix2d::getIdentity()
{
    return {};
}

TransMatrix2d::Row& TransMatrix2d::operator[](int row)
{
    return krv::index::checked(m_rows, row, 2, rowIndexError);
}

TransMatrix2d::Row TransMatrix2d::operator[](int row) const
{
    return krv::index::checkedCopy(m_rows, row, 2, rowIndexError);
}

double& TransMatrix2d::operator()(int row, int column)
{
    // Both indices are tested before either is used, so a call with two bad indices is reported
    // once.
    if (!krv::index::isValid(row, 2) || !krv::index::isValid(column, 3)) {
        krv::index::report(elementIndexError);
        return m_rows[0][0];
    }
    return m_rows[row][column];
}

double TransMatrix2d::operator()(int row, int column) const
{
    if (!krv::index::isValid(row, 2) || !krv::index::isValid(column, 3)) {
        krv::index::report(elementIndexError);
        return 0.0;
    }
    return m_rows[row][column];
}

Matrix2x2 TransMatrix2d::getRotation() const
{
    return {m_rows[0][0], m_rows[0][1], m_rows[1][0], m_rows[1][1]};
}

TransMatrix2d& TransMatrix2d::setRotation(const Matrix2x2& rotation)
{
    // Writes columns 0 and 1 only; the translation in column 2 stays as it was.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            m_rows[r][c] = rotation[r][c];
    return *this;
}

Vector2d TransMatrix2d::getTranslation() const
{
    return {m_rows[0][2], m_rows[1][2]};
}

TransMatrix2d& TransMatrix2d::setTranslation(const Vector2d& translation)
{
    m_rows[0][2] = translation.x();
    m_rows[1][2] = translation.y();
    return *this;
}

TransMatrix2d& TransMatrix2d::identity()
{
    return *this = TransMatrix2d();
}

// The translation counts too: a zero linear part with a translation beyond the tolerance is not
// zero.
bool TransMatrix2d::zero() const
{
    return *this == TransMatrix2d(Row(), Row());
}

bool TransMatrix2d::operator==(const TransMatrix2d& b) const
{
    return m_rows[0] == b.m_rows[0] && m_rows[1] == b.m_rows[1];
}

TransMatrix2d TransMatrix2d::operator*(const TransMatrix2d& b) const
{
    // A(Bp + tb) + ta equals (AB)p + (A tb + ta), so the left linear part also acts on the right
    // translation. A quarter turn times a shift by (1, 0) therefore has the translation (0, 1).
    const Matrix2x2 rotation = getRotation();
    TransMatrix2d result;
    result.setRotation(rotation * b.getRotation());
    result.setTranslation(rotation * b.getTranslation() + getTranslation());
    return result;
}

TransMatrix2d& TransMatrix2d::operator*=(const TransMatrix2d& b)
{
    // The product is finished in a temporary before the assignment, so b may be this same object.
    return *this = b * *this;
}

Vector2d TransMatrix2d::operator*(const Vector2d& p) const
{
    return getRotation() * p + getTranslation();
}

bool TransMatrix2d::invert()
{
    const double a00 = m_rows[0][0];
    const double a01 = m_rows[0][1];
    const double t0 = m_rows[0][2];
    const double a10 = m_rows[1][0];
    const double a11 = m_rows[1][1];
    const double t1 = m_rows[1][2];
    // The limit is absolute and the determinant grows with the square of the scale, so a uniform
    // scale below about 1e-6 is refused. Otherwise the new translation is minus the inverse linear
    // part times the old one: scale 2 with translation (4, 6) becomes scale 0.5 with translation
    // (-2, -3).
    const double d = a00 * a11 - a01 * a10;
    if (std::fabs(d) < singularityLimit)
        return false;
    *this = TransMatrix2d(a11 / d, -a01 / d, (a01 * t1 - t0 * a11) / d, -a10 / d, a00 / d,
                          -(a00 * t1 - a10 * t0) / d);
    return true;
}

Vector2d TransMatrix2d::center() const
{
    // A fixed point satisfies p = Lp + t, which rearranges to (I - L)p = t. For a quarter turn
    // with t = (2, 0) this gives (1, 1): the turn takes it to (-1, 1) and the translation brings
    // it back.
    Matrix2x2 fixedPointSystem = Matrix2x2() - getRotation();
    // The identity also ends here: with every point fixed, the system is singular.
    if (!fixedPointSystem.invert())
        return {};
    return fixedPointSystem * getTranslation();
}

TransMatrix2d TransMatrix2d::makeTranslate(const Vector2d& t)
{
    return TransMatrix2d().setTranslation(t);
}

TransMatrix2d TransMatrix2d::makeTranslate(double x, double y)
{
    return makeTranslate(Vector2d(x, y));
}

TransMatrix2d TransMatrix2d::makeScale(const Vector2d& s)
{
    return makeScale(s.x(), s.y());
}

TransMatrix2d TransMatrix2d::makeScale(double x, double y)
{
    return {x, 0.0, 0.0, y};
}

TransMatrix2d TransMatrix2d::makeRotateOrigin(double angle)
{
    const auto [s, c] = krv::algebra::snappedSinCos(angle);
    return makeRotateOrigin(s, c);
}

TransMatrix2d TransMatrix2d::makeRotateOrigin(double s, double c)
{
    // Takes (1, 0) to (c, s), so a positive angle turns x towards y. The pair is used as given:
    // unless s * s + c * c is 1, the matrix scales as well.
    return {c, -s, s, c};
}

TransMatrix2d TransMatrix2d::makeRotate(const Vector2d& center, double angle)
{
    const auto [s, c] = krv::algebra::snappedSinCos(angle);
    return makeRotate(center, s, c);
}

TransMatrix2d TransMatrix2d::makeRotate(const Vector2d& center, double s, double c)
{
    const double cx = center.x();
    const double cy = center.y();
    // The translation is the center minus its rotated image, which is what keeps the center in
    // place. For center (1, 0) and a quarter turn it is (1, -1).
    return {c, -s, (1.0 - c) * cx + s * cy, s, c, (1.0 - c) * cy - s * cx};
}

TransMatrix2d& TransMatrix2d::translate(const Vector2d& t)
{
    // Adding to the translation equals pre-multiplying by a pure translation, without the matrix
    // product.
    return setTranslation(getTranslation() + t);
}

TransMatrix2d& TransMatrix2d::translate(double x, double y)
{
    return translate(Vector2d(x, y));
}

TransMatrix2d& TransMatrix2d::scale(const Vector2d& s)
{
    return scale(s.x(), s.y());
}

TransMatrix2d& TransMatrix2d::scale(double x, double y)
{
    const double factors[] = {x, y};
    // The translation column is scaled as well, because the scaling comes after the current
    // transform: a shift by (3, 0) followed by scale 2 shifts by (6, 0).
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            m_rows[r][c] *= factors[r];
    return *this;
}

TransMatrix2d& TransMatrix2d::rotateOrigin(double angle)
{
    return *this *= makeRotateOrigin(angle);
}

TransMatrix2d& TransMatrix2d::rotateOrigin(double s, double c)
{
    return *this *= makeRotateOrigin(s, c);
}

TransMatrix2d& TransMatrix2d::rotate(const Vector2d& center, double angle)
{
    // The center is meant in the coordinates the current transform maps to, since the rotation is
    // applied to its results.
    return *this *= makeRotate(center, angle);
}

TransMatrix2d& TransMatrix2d::rotate(const Vector2d& center, double s, double c)
{
    return *this *= makeRotate(center, s, c);
}

Vector2d transformAsPoint(const TransMatrix2d& t, const Vector2d& p)
{
    return t * p;
}

Vector2d transformAsVector(const TransMatrix2d& t, const Vector2d& v)
{
    // A vector is a difference of two points, in which the translation cancels out.
    return t.getRotation() * v;
}

Vector2d transformAsNormal(const TransMatrix2d& t, const Vector2d& n)
{
    return (t.getRotation().transpose() * n).normalized();
}

std::ostream& operator<<(std::ostream& out, const TransMatrix2d::Row& row)
{
    krv::text::writeList(out, 3, [&row](int i) { return row[i]; });
    return out;
}

std::ostream& operator<<(std::ostream& out, const TransMatrix2d& t)
{
    krv::text::writeList(out, 2, [&t](int i) { return t[i]; });
    return out;
}

std::istream& operator>>(std::istream& in, TransMatrix2d::Row& row)
{
    return krv::text::readListInto<TransMatrix2d::Row, double, 3>(
        in, row, "operator>> (std::istream&, TransMatrix2d::Row&)",
        [](TransMatrix2d::Row& target, const double* values) {
            target = TransMatrix2d::Row(values);
        });
}

std::istream& operator>>(std::istream& in, TransMatrix2d& t)
{
    return krv::text::readListInto<TransMatrix2d, TransMatrix2d::Row, 2>(
        in, t, "operator>> (std::istream&, TransMatrix2d&)",
        [](TransMatrix2d& target, const TransMatrix2d::Row* rows) {
            // Both rows go in with one assignment, replacing the linear part and the translation
            // together.
            target = TransMatrix2d(rows[0], rows[1]);
        });
}
