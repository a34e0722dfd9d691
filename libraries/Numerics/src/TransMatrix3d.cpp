/*
 * Builds, composes, inverts and exports spatial affine transforms stored as three rows of four
 * numbers, the translation last and a bottom row of 0, 0, 0, 1 implied. The linear part is handled
 * as a Matrix3x3 apart from the translation, and the two are joined again afterwards. Rotating
 * mutators pre-multiply a matrix from the make functions, so each acts on the result of the
 * earlier steps. Screw motions are composed from these mutators; taking one apart turns its axis
 * onto z and leaves the rest to the fixed point of a TransMatrix2d.
 */
#include "TransMatrix3d.h"

#include "GeometryTolerance.h"
#include "IndexCheck.h"
#include "Matrix3x3.h"
#include "MatrixAlgebra.h"
#include "TransMatrix2d.h"
#include "TransformText.h"
#include "Vector2d.h"
#include "Vector3d.h"

#include <cmath>
#include <istream>
#include <ostream>

using krv::geometryEpsilon;

namespace {

// 1e-12 in single precision: linear parts with a smaller determinant are
// taken as singular.
constexpr double singularityLimit = static_cast<double>(1e-12f);

const char rowIndexError[] = "Error:[TransMatrix3d::operator[]] : Index out of range!";
const char elementIndexError[] = "Error:[TransMatrix3d::operator()] : Index out of range!";

} // namespace

TransMatrix3d::Row::Row(double a, double b, double c, double d)
    : m_values{a, b, c, d}
{
}

TransMatrix3d::Row::Row(const double* values)
    : m_values{values[0], values[1], values[2], values[3]}
{
}

bool TransMatrix3d::Row::operator==(const Row& b) const
{
    // As in the planar class, a NaN difference fails the comparison and makes the rows unequal.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(m_values[i] - b.m_values[i]) < geometryEpsilon))
            return false;
    return true;
}

TransMatrix3d::TransMatrix3d()
    : m_rows{{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}}
{
}

TransMatrix3d::TransMatrix3d(const Matrix3x3& rotation, const Vector3d& translation)
{
    // Between them the two setters write all twelve elements, so their order does not matter.
    setRotation(rotation);
    setTranslation(translation);
}

TransMatrix3d::TransMatrix3d(const Row& row0, const Row& row1, const Row& row2)
    : m_rows{row0, row1, row2}
{
}

TransMatrix3d::TransMatrix3d(double r00, double r01, double r02, double r10, double r11,
                             double r12, double r20, double r21, double r22)
    : m_rows{{r00, r01, r02, 0.0}, {r10, r11, r12, 0.0}, {r20, r21, r22, 0.0}}
{
}

TransMatrix3d::TransMatrix3d(double r00, double r01, double r02, double t0, double r10,
                             double r11, double r12, double t1, double r20, double r21,
                             double r22, double t2)
    : m_rows{{r00, r01, r02, t0}, {r10, r11, r12, t1}, {r20, r21, r22, t2}}
{
}

TransMatrix3d::TransMatrix3d(const double (*rows)[4])
    : m_rows{Row(rows[0]), Row(rows[1]), Row(rows[2])}
{
}

// Expects twelve readable values, row by row; the implied bottom row is not among them.
TransMatrix3d::TransMatrix3d(const double* values)
    : m_rows{Row(values), Row(values + 4), Row(values + 8)}
{
}

TransMatrix3d TransMatrix3d::getIdentity()
{
    return {};
}

TransMatrix3d::Row& TransMatrix3d::operator[](int row)
{
    return krv::index::checked(m_rows, row, 3, rowIndexError);
}

TransMatrix3d::Row TransMatrix3d::operator[](int row) const
{
    return krv::index::checkedCopy(m_rows, row, 3, rowIndexError);
}

double& TransMatrix3d::operator()(int row, int column)
{
    if (!krv::index::isValid(row, 3) || !krv::index::isValid(column, 4)) {
        krv::index::report(elementIndexError);
        return m_rows[0][0];
    }
    return m_rows[row][column];
}

double TransMatrix3d::operator()(int row, int column) const
{
    // Reading accepts row 3, the implied bottom row, which the convert functions rely on to fill a
    // 4 x 4 matrix. The mutable form stops at row 2 because there is no stored element to refer
    // to.
    if (!krv::index::isValid(row, 4) || !krv::index::isValid(column, 4)) {
        krv::index::report(elementIndexError);
        return 0.0;
    }
    if (row == 3)
        return column == 3 ? 1.0 : 0.0;
    return m_rows[row][column];
}

Matrix3x3 TransMatrix3d::getRotation() const
{
    const Row* r = m_rows;
    return {r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]};
}

void TransMatrix3d::setRotation(const Matrix3x3& rotation)
{
    // Column 3 is left alone, so the translation survives a change of rotation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_rows[r][c] = rotation[r][c];
}

Vector3d TransMatrix3d::getTranslation() const
{
    return {m_rows[0][3], m_rows[1][3], m_rows[2][3]};
}

void TransMatrix3d::setTranslation(const Vector3d& translation)
{
    for (int r = 0; r < 3; ++r)
        m_rows[r][3] = translation[r];
}

void TransMatrix3d::identity()
{
    *this = TransMatrix3d();
}

bool TransMatrix3d::zero() const
{
    return *this == TransMatrix3d(Row(), Row(), Row());
}

bool TransMatrix3d::operator==(const TransMatrix3d& b) const
{
    return m_rows[0] == b.m_rows[0] && m_rows[1] == b.m_rows[1] && m_rows[2] == b.m_rows[2];
}

TransMatrix3d TransMatrix3d::operator*(const TransMatrix3d& b) const
{
    const Matrix3x3 rotation = getRotation();
    return {rotation * b.getRotation(), rotation * b.getTranslation() + getTranslation()};
}

TransMatrix3d& TransMatrix3d::operator*=(const TransMatrix3d& b)
{
    // As operator* returns a new matrix, b may refer to this object, which then squares the
    // transform.
    return *this = b * *this;
}

Vector3d TransMatrix3d::operator*(const Vector3d& p) const
{
    return getRotation() * p + getTranslation();
}

bool TransMatrix3d::invert()
{
    const Matrix3x3 rotation = getRotation();
    const double d = krv::algebra::cofactorDeterminant(rotation);
    // The determinant grows with the cube of the scale here, so a uniform scale below about 1e-4
    // already counts as singular.
    if (std::fabs(d) < singularityLimit)
        return false;
    // Solving q = Lp + t for p gives the inverse of L applied to q, minus that inverse applied to
    // t. Scale 2 with translation (4, 6, 8) turns into scale 0.5 with translation (-2, -3, -4).
    const Matrix3x3 inverse = krv::algebra::adjugate(rotation) / d;
    *this = TransMatrix3d(inverse, -(inverse * getTranslation()));
    return true;
}

// Replaces the linear part by its adjugate, the inverse times the determinant, and clears the
// translation. There is no division, so a singular matrix is accepted too. Scale (2, 3, 4) becomes
// scale (12, 8, 6).
void TransMatrix3d::cofactors()
{
    *this = TransMatrix3d(krv::algebra::adjugate(getRotation()), Vector3d());
}

// Tests the lengths of the rows, not of the columns. Together with isRotationOrthogonal it accepts
// mirrorings as well: scale (-1, 1, 1) passes both.
bool TransMatrix3d::isRotationNormalized() const
{
    const Matrix3x3 r = getRotation();
    return Vector3d(r[0].length(), r[1].length(), r[2].length())
        .equal(Vector3d(1.0, 1.0, 1.0), geometryEpsilon);
}

// Here ^ is the dot product, and the three products cover each pair of rows. Row lengths play no
// part in being orthogonal: scale (2, 3, 4) passes, though it is not normalized.
bool TransMatrix3d::isRotationOrthogonal() const
{
    const Matrix3x3 r = getRotation();
    return Vector3d(r[0] ^ r[1], r[0] ^ r[2], r[1] ^ r[2]).equal(Vector3d(), geometryEpsilon);
}

TransMatrix3d TransMatrix3d::makeTranslate(const Vector3d& t)
{
    return {Matrix3x3(), t};
}

TransMatrix3d TransMatrix3d::makeTranslate(double x, double y, double z)
{
    return makeTranslate(Vector3d(x, y, z));
}

TransMatrix3d TransMatrix3d::makeScale(const Vector3d& s)
{
    return makeScale(s.x(), s.y(), s.z());
}

TransMatrix3d TransMatrix3d::makeScale(double x, double y, double z)
{
    return {x, 0.0, 0.0, 0.0, y, 0.0, 0.0, 0.0, z};
}

TransMatrix3d TransMatrix3d::makeRotateX(double angle)
{
    const auto [s, c] = krv::algebra::snappedSinCos(angle);
    return makeRotateX(s, c);
}

TransMatrix3d TransMatrix3d::makeRotateY(double angle)
{
    const auto [s, c] = krv::algebra::snappedSinCos(angle);
    return makeRotateY(s, c);
}

TransMatrix3d TransMatrix3d::makeRotateZ(double angle)
{
    const auto [s, c] = krv::algebra::snappedSinCos(angle);
    return makeRotateZ(s, c);
}

TransMatrix3d TransMatrix3d::makeRotateX(double s, double c)
{
    return {1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c};
}

TransMatrix3d TransMatrix3d::makeRotateY(double s, double c)
{
    // The sines have the opposite signs to those of the X and Z matrices because a positive turn
    // about y takes z towards x: (0, 0, 1) goes to (s, 0, c).
    return {c, 0.0, s, 0.0, 1.0, 0.0, -s, 0.0, c};
}

TransMatrix3d TransMatrix3d::makeRotateZ(double s, double c)
{
    return {c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
}

TransMatrix3d TransMatrix3d::makeRotate(const Vector3d& axis, double s, double c)
{
    // The axis may have a length other than 1, since it is normalized here; s and c are used as
    // given.
    return {krv::algebra::axisRotation(axis.normalized(), s, c), Vector3d()};
}

TransMatrix3d TransMatrix3d::makeRotate(const Vector3d& axis, double angle)
{
    const auto [s, c] = krv::algebra::snappedSinCos(angle);
    return makeRotate(axis, s, c);
}

TransMatrix3d TransMatrix3d::makeRotate(const Vector3d& from, const Vector3d& to)
{
    // The cross product is perpendicular to both vectors and points so that the angle from acos,
    // between 0 and pi, leads from the first to the second. From x to y this is a quarter turn
    // about z.
    return makeRotate(from * to, std::acos(cosAngle(from, to)));
}

void TransMatrix3d::translate(const Vector3d& t)
{
    setTranslation(getTranslation() + t);
}

void TransMatrix3d::translate(double x, double y, double z)
{
    translate(Vector3d(x, y, z));
}

void TransMatrix3d::scale(const Vector3d& s)
{
    scale(s.x(), s.y(), s.z());
}

void TransMatrix3d::scale(double x, double y, double z)
{
    const double factors[] = {x, y, z};
    // Four columns, so the existing translation is scaled along with the linear part.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m_rows[r][c] *= factors[r];
}

void TransMatrix3d::rotate(const Vector3d& axis, double angle)
{
    *this *= makeRotate(axis, angle);
}

void TransMatrix3d::rotate(const Vector3d& axis, double s, double c)
{
    *this *= makeRotate(axis, s, c);
}

void TransMatrix3d::rotateX(double angle)
{
    *this *= makeRotateX(angle);
}

void TransMatrix3d::rotateX(double s, double c)
{
    *this *= makeRotateX(s, c);
}

void TransMatrix3d::rotateY(double angle)
{
    *this *= makeRotateY(angle);
}

void TransMatrix3d::rotateY(double s, double c)
{
    *this *= makeRotateY(s, c);
}

void TransMatrix3d::rotateZ(double angle)
{
    *this *= makeRotateZ(angle);
}

void TransMatrix3d::rotateZ(double s, double c)
{
    *this *= makeRotateZ(s, c);
}

TransMatrix3d TransMatrix3d::screwComposition(double d, double angle, const Vector3d& axis,
                                              const Vector3d& point)
{
    // The point must be moved to the origin before the turn and back after it, as rotate turns
    // about the origin. While rotate normalizes the axis, d * axis does not, so d is a distance
    // only for a unit axis. With d = 5, a quarter turn, axis z and point (1, 0, 0), the
    // translation ends as (1, -1, 5).
    TransMatrix3d result;
    result.translate(-point);
    result.rotate(axis, angle);
    result.translate(point);
    result.translate(d * axis);
    return result;
}

void TransMatrix3d::screwDecomposition(double& d, double& angle, Vector3d& axis,
                                       Vector3d& point) const
{
    const Vector3d t = getTranslation();
    // The rotation vector carries the angle as its length; normalize returns that length and
    // leaves a unit axis.
    axis = getRotation().rotAxis();
    angle = axis.normalize(1.0);
    // Without a turn there is no rotation axis, so the direction of the translation serves and d
    // becomes its length.
    if (angle == 0.0)
        axis = t.normalized();
    // Turning about an axis away from the origin adds translation only across that axis, so the
    // component along it is the slide alone.
    d = t ^ axis;

    // M1 turns the z axis onto the screw axis, M2 turns it back.
    Matrix3x3 m1;
    // This is z crossed with the axis, the direction to turn about; it vanishes when the axis is
    // parallel to z.
    Vector3d w(-axis.y(), axis.x(), 0.0);
    if (!w.zero()) {
        w.normalize(1.0);
        const auto [s, c] = krv::algebra::snappedSinCos(std::acos(axis.z()));
        m1 = makeRotate(w, s, c).getRotation();
    } else if (axis.z() < 0.0) {
        // A half turn about y takes z to -z. Being a rotation and not a mirroring, it keeps the
        // sense of the planar angle.
        m1 = Matrix3x3(-1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, -1.0);
    }
    // The transpose of a rotation is its inverse.
    const Matrix3x3 m2 = m1.transpose();

    // In the plane across the axis the transform is a planar rotation; its
    // fixed point lies on the screw axis.
    const Vector3d q = m2 * t;
    // Only x and y of q are used, as its z is the slide d. For translation (1, -1, 5) and a
    // quarter turn about z the center is (1, 0). With angle 0 there is no single fixed point,
    // center gives (0, 0) and the point becomes the origin.
    TransMatrix2d planar = TransMatrix2d::makeRotateOrigin(angle);
    planar.setTranslation(Vector2d(q.x(), q.y()));
    const Vector2d c = planar.center();
    // With z set to 0 this is the point of the axis nearest the origin, so a composed screw may
    // come back with another point of the same axis: (1, 0, 7) on a z axis returns as (1, 0, 0).
    point = m1 * Vector3d(c.x(), c.y(), 0.0);
}

Vector3d transformAsPoint(const TransMatrix3d& t, const Vector3d& p)
{
    return t * p;
}

Vector3d transformAsVector(const TransMatrix3d& t, const Vector3d& v)
{
    return t.getRotation() * v;
}

Vector3d transformAsNormal(const TransMatrix3d& t, const Vector3d& n)
{
    // The dot product of n with Lv equals that of the transposed L times n with v; normalizing
    // then removes any scale.
    return (t.getRotation().transpose() * n).normalized();
}

void convert(const TransMatrix3d& t, double (*rotation)[3], double* translation)
{
    t.getRotation().convertToArray(rotation);
    t.getTranslation().convertToArray(translation);
}

void convert(const TransMatrix3d& t, double (*matrix)[4])
{
    // The indices run to row 3, where the const operator() supplies 0, 0, 0, 1.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            matrix[r][c] = t(r, c);
}

void convert(const TransMatrix3d& t, double* matrix)
{
    // Row by row: the translation lands at 3, 7 and 11, and the 1 of the bottom row at 15.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            matrix[4 * r + c] = t(r, c);
}

std::ostream& operator<<(std::ostream& out, const TransMatrix3d::Row& row)
{
    krv::text::writeList(out, 4, [&row](int i) { return row[i]; });
    return out;
}

std::ostream& operator<<(std::ostream& out, const TransMatrix3d& t)
{
    // Just the three stored rows are written, matching the three that reading expects.
    krv::text::writeList(out, 3, [&t](int i) { return t[i]; });
    return out;
}

std::istream& operator>>(std::istream& in, TransMatrix3d::Row& row)
{
    return krv::text::readListInto<TransMatrix3d::Row, double, 4>(
        in, row, "operator>> (std::istream&, TransMatrix3d::Row&)",
        [](TransMatrix3d::Row& target, const double* values) {
            target = TransMatrix3d::Row(values);
        });
}

std::istream& operator>>(std::istream& in, TransMatrix3d& t)
{
    return krv::text::readListInto<TransMatrix3d, TransMatrix3d::Row, 3>(
        in, t, "operator>> (std::istream&, TransMatrix3d&)",
        [](TransMatrix3d& target, const TransMatrix3d::Row* rows) {
            target = TransMatrix3d(rows[0], rows[1], rows[2]);
        });
}
