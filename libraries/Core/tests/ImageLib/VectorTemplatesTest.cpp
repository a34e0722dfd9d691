/*
 * Checks the arithmetic, normalisation and QVariant use of the two- and three-component vector
 * templates.
 */
#include "ImageLib/Vector2.h"
#include "ImageLib/Vector3.h"

#include <QVariant>

#include <gtest/gtest.h>

TEST(VectorTemplates, ArithmeticIsComponentWise)
{
    const krv::Vector3<int> a(1, -2, 3);
    const krv::Vector3<int> b(4, 5, -6);
    EXPECT_EQ(a + b, krv::Vector3<int>(5, 3, -3));
    EXPECT_EQ(a - b, krv::Vector3<int>(-3, -7, 9));
    EXPECT_EQ(a * 3, krv::Vector3<int>(3, -6, 9));
    EXPECT_EQ(2 * a, krv::Vector3<int>(2, -4, 6));
    EXPECT_EQ(krv::Vector3<double>(3, 6, 9) / 3.0, krv::Vector3<double>(1, 2, 3));
    EXPECT_EQ(krv::Vector3<float>(), krv::Vector3<float>(0, 0, 0));

    const krv::Vector2d p(1.5, -2);
    EXPECT_EQ(p + krv::Vector2d(0.5, 1), krv::Vector2d(2, -1));
    EXPECT_EQ(p - krv::Vector2d(0.5, 1), krv::Vector2d(1, -3));
    EXPECT_EQ(p * 2.0, krv::Vector2d(3, -4));
    EXPECT_EQ(p / 2.0, krv::Vector2d(0.75, -1));
    EXPECT_EQ(krv::Vector2d(), krv::Vector2d(0, 0));

    // The compound operators run in sequence on one object: (1, 1) becomes (2, 3), then (4, 6),
    // (3, 5) and finally (1.5, 2.5).
    krv::Vector2d q(1, 1);
    q += krv::Vector2d(1, 2);
    q *= 2.0;
    q -= krv::Vector2d(1, 1);
    q /= 2.0;
    EXPECT_EQ(q, krv::Vector2d(1.5, 2.5));
}

TEST(VectorTemplates, NormalizeLeavesVectorsWithoutLengthAlone)
{
    krv::Vector2d v(3, 4);
    // normalize returns the length from before the call, here the 5 of a 3-4-5 triangle. Its
    // optional argument sets the new length, as the 3.0 below shows.
    EXPECT_DOUBLE_EQ(v.normalize(), 5.0);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);

    krv::Vector3<double> w(0, 0, 2);
    w.normalize(3.0);
    EXPECT_EQ(w, krv::Vector3<double>(0, 0, 3));

    // A length of exactly 1e-9 still counts as none, while 2e-9 is scaled to 1.
    for (const double tiny : {1e-9, 5e-10, 0.0}) {
        krv::Vector2d t(tiny, 0);
        t.normalize();
        EXPECT_EQ(t, krv::Vector2d(tiny, 0)) << tiny;
    }
    krv::Vector2d justAbove(2e-9, 0);
    justAbove.normalize();
    EXPECT_DOUBLE_EQ(justAbove.x, 1.0);
}

TEST(VectorTemplates, Vector2dTravelsInVariantsUnderItsName)
{
    // Looked up by name first, because qMetaTypeId would itself register the type on first use.
    const int id = QMetaType::type("krv::Vector2d");
    ASSERT_NE(id, QMetaType::UnknownType);
    EXPECT_EQ(id, qMetaTypeId<krv::Vector2d>());
    const QVariant value = QVariant::fromValue(krv::Vector2d(1, 2));
    EXPECT_EQ(value.value<krv::Vector2d>(), krv::Vector2d(1, 2));
}
