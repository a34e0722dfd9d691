#pragma once

#include "Matrix2x2.h"
#include "Matrix3x3.h"
#include "TransMatrix3d.h"
#include "Vector2d.h"
#include "Vector3d.h"

#include "StdoutCapture.h"
#include "TextOf.h"

#include <gtest/gtest.h>

#include <string>

namespace krv::test {

constexpr double pi = 3.141592653589793;

// Element-wise closeness with a tolerance of our own (the types' operator==
// uses the fixed geometry tolerance).
inline ::testing::AssertionResult near(const Vector3d& a, const Vector3d& b, double tolerance = 1e-12)
{
    if (a.equal(b, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << textOf(a) << " differs from " << textOf(b);
}

inline ::testing::AssertionResult near(const Vector2d& a, const Vector2d& b, double tolerance = 1e-12)
{
    if (a.equal(b, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << textOf(a) << " differs from " << textOf(b);
}

inline ::testing::AssertionResult near(const Matrix3x3& a, const Matrix3x3& b, double tolerance = 1e-12)
{
    for (int r = 0; r < 3; ++r)
        if (!a[r].equal(b[r], tolerance))
            return ::testing::AssertionFailure() << textOf(a) << " differs from " << textOf(b);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult near(const TransMatrix3d& a, const TransMatrix3d& b,
                                       double tolerance = 1e-12)
{
    if (near(a.getRotation(), b.getRotation(), tolerance)
        && near(a.getTranslation(), b.getTranslation(), tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << textOf(a) << " differs from " << textOf(b);
}

// True when every element equals the expected one exactly.
inline ::testing::AssertionResult exactly(const Matrix3x3& a, const Matrix3x3& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(a[r][c] == b[r][c]))
                return ::testing::AssertionFailure()
                       << "element (" << r << ", " << c << ") of " << textOf(a) << " is not "
                       << b[r][c];
    return ::testing::AssertionSuccess();
}

} // namespace krv::test
