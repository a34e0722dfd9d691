#pragma once

#include "krvNumericsExport.h"

#include <iosfwd>

class Matrix3x3;
class TransMatrix3d;
class Vector3d;

// A rotation quaternion (x, y, z, w), the scalar part last. It keeps itself
// normalised: every constructor and every arithmetic result is a unit
// quaternion with a non-negative scalar part. Assignment copies unchanged.
class KRV_NUMERICS_EXPORT Quaternion
{
public:
    Quaternion() = default; // the identity (0, 0, 0, 1)
    Quaternion(double x, double y, double z, double w);
    explicit Quaternion(const double* values);
    Quaternion(const Quaternion& other);
    // The vector part itself, not an axis with an angle.
    Quaternion(const Vector3d& vector, double w);
    explicit Quaternion(const Matrix3x3& m);
    explicit Quaternion(const TransMatrix3d& t);
    Quaternion& operator=(const Quaternion& other) = default;

    static Quaternion identity();

    double& x() { return m_q[0]; }
    double& y() { return m_q[1]; }
    double& z() { return m_q[2]; }
    double& w() { return m_q[3]; }
    double x() const { return m_q[0]; }
    double y() const { return m_q[1]; }
    double z() const { return m_q[2]; }
    double w() const { return m_q[3]; }

    // Components 0 to 3 in the order x, y, z, w. Other indices are reported on
    // standard output and give x (mutable forms) or 0.0 (const forms).
    double& operator[](int i);
    double operator[](int i) const;
    double& operator()(int i);
    double operator()(int i) const;

    // Hamilton product.
    Quaternion operator*(const Quaternion& b) const;
    Quaternion& operator*=(const Quaternion& b);
    Quaternion operator+(const Quaternion& b) const;
    Quaternion operator-(const Quaternion& b) const;
    Quaternion& operator+=(const Quaternion& b);
    Quaternion& operator-=(const Quaternion& b);
    // Four-dimensional dot product.
    double operator^(const Quaternion& b) const;

    Quaternion conjugate() const;
    double length() const;
    // Makes the scalar part non-negative and the length 1; returns the length
    // before scaling (1.0 when it was already within the geometry tolerance).
    double normalize();
    Quaternion normalized() const;

    // The rotation matrix, no translation.
    operator TransMatrix3d() const;

private:
    // x, y, z, w: the scalar part last.
    double m_q[4] = {0.0, 0.0, 0.0, 1.0};
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Quaternion& q);
