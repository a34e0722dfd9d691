/*
 * Checks a set of free numeric functions: the area of a polygon, seeded random numbers, the test
 * for odd integers, and linear algebra calls that only throw. Error cases compare the text of the
 * exception as well as its type. The random test depends on the order of its calls, because all
 * draws share one seeded generator.
 */
#include "NumericUtils.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <QPolygonF>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using krv::test::messageOf;

TEST(NumericUtils, PolygonArea)
{
    struct Case { QPolygonF polygon; double area; };
    const QPolygonF square({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    QPolygonF reversed;
    for (auto it = square.rbegin(); it != square.rend(); ++it)
        reversed << *it;
    // The reversed square shows that the direction of travel does not affect the sign. The last
    // polygon repeats its first point, and that closing edge of length zero adds nothing to the
    // area 4.
    const Case cases[] = {
        {square, 1.0},
        {reversed, 1.0},
        {QPolygonF({{0, 0}, {4, 0}, {0, 3}}), 6.0},
        {QPolygonF({{0, 0}, {1, 1}, {2, 2}}), 0.0},
        {QPolygonF({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}), 4.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(krv::calculateArea(c.polygon), c.area) << c.polygon.size();

    for (const QPolygonF& tooSmall : {QPolygonF(), QPolygonF(QVector<QPointF>{{0, 0}, {1, 1}})})
        EXPECT_EQ(messageOf<krv::RuntimeException>([&] { krv::calculateArea(tooSmall); }),
                  "Need at least 3 points.");
}

TEST(NumericUtils, RandomRangesAndSeeding)
{
    EXPECT_EQ(krv::maxRandom(), 32767);
    krv::srandom(1234);
    std::vector<int> first;
    for (int i = 0; i < 200; ++i) {
        const int r = krv::random();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        first.push_back(r);
    }
    // The same seed must replay the same sequence, so nothing may draw a number between this call
    // and the loop.
    krv::srandom(1234);
    for (int expected : first)
        ASSERT_EQ(krv::random(), expected);

    bool seen[3] = {false, false, false};
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(krv::random<int>(5, 5), 5);
        const int r = krv::random<int>(-1, 1);
        ASSERT_GE(r, -1);
        ASSERT_LE(r, 1);
        // The range check above must come first, as it keeps the index within 0 to 2.
        seen[r + 1] = true;
        // Bounds in descending order are accepted and mean the same range, 7 to 10.
        const int down = krv::random<int>(10, 7);
        ASSERT_GE(down, 7);
        ASSERT_LE(down, 10);
        const double d = krv::random<double>(0.0, 1.0);
        ASSERT_GE(d, 0.0);
        ASSERT_LE(d, 1.0);
        const float f = krv::random<float>(-2.0f, 2.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 2.0f);
    }
    // Both ends of the range must occur. With 2000 draws, missing one of three evenly likely
    // values is practically impossible.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    // The widest range does not overflow.
    for (int i = 0; i < 100; ++i)
        krv::random<int>(-2147483647 - 1, 2147483647);
}

TEST(NumericUtils, OddNumbers)
{
    // In C++ -3 % 2 is -1, so a comparison of the remainder with 1 would miss negative odd
    // numbers.
    EXPECT_TRUE(krv::isOdd(-3));
    EXPECT_TRUE(krv::isOdd(7));
    EXPECT_FALSE(krv::isOdd(0));
    EXPECT_FALSE(krv::isOdd(-4));
}

TEST(NumericUtils, SingularValueDecompositionIsNotAvailable)
{
    krv::DynamicMatrix<double> a(3, 2), v, s, u;
    const std::string message = messageOf<krv::NotImplemented>([&] { krv::svd<double>(a, v, s, u); });
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(message.rfind("No implementation available for Singular Value Decomposition. (", 0), 0u)
        << message;
    EXPECT_NE(message.find("svd"), std::string::npos) << message;
    EXPECT_NE(message.find("DynamicMatrix"), std::string::npos) << message;
    EXPECT_EQ(message.back(), ')');

    const krv::DynamicVector<double> b(3);
    // The text is the same down to the part that names svd, so the solver reports the failure of
    // the decomposition and not one of its own.
    EXPECT_EQ(messageOf<krv::NotImplemented>([&] { krv::solveInhomogeneousSystem(a, b); }), message);
}
