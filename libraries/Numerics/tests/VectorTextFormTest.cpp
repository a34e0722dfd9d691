/*
 * Checks how vectors are written to and read from text streams and QDataStream. Writing gives
 * bracketed lists; reading accepts several looser forms, and the tables list which texts pass.
 * Text reads that fail normally leave the target alone, so the targets start with values that no
 * accepted text contains. Binary reads follow another rule and overwrite the target even when data
 * runs out.
 */
#include "Vector2d.h"
#include "Vector3d.h"
#include "VectorNd.h"

#include "TextOf.h"

#include <QBuffer>
#include <QDataStream>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using krv::test::textOf;

namespace {

struct Vector3dReadCase
{
    const char* text;
    bool ok;
    Vector3d expected; // the old value (1, 1, 1) is kept on failure
};

// Empty because the base supplies all that is needed: GetParam() returns the case for the current
// run.
class Vector3dRead : public ::testing::TestWithParam<Vector3dReadCase> {};

} // namespace

// Default formatting keeps six significant digits, so 1/3 and 123456789 lose precision in text. An
// undefined vector is written as a single question mark.
TEST(VectorTextForm, WritesBracketedComponentsWithDefaultFormatting)
{
    EXPECT_EQ(textOf(Vector2d(1.5, -2)), "[1.5, -2]");
    EXPECT_EQ(textOf(Vector3d(0, 0, 1)), "[0, 0, 1]");
    EXPECT_EQ(textOf(Vector3d(1.0 / 3, 1e-9, 123456789)), "[0.333333, 1e-09, 1.23457e+08]");
    EXPECT_EQ(textOf(Vector3d::undefined()), "?");
    EXPECT_EQ(textOf(VectorNd()), "[]");
    EXPECT_EQ(textOf(VectorNd(2, std::vector<double>{1.5, 2.5})), "[1.5, 2.5]");
}

// Runs once per entry of the list below, each time with a new stream and vector. The read has to
// come before the fail() check, which reports its outcome.
TEST_P(Vector3dRead, FollowsTheSeparatorRules)
{
    const Vector3dReadCase& c = GetParam();
    std::istringstream in(c.text);
    Vector3d v(1, 1, 1);
    in >> v;
    EXPECT_EQ(!in.fail(), c.ok) << c.text;
    EXPECT_TRUE(v == c.expected) << c.text << " gave " << v;
}

// Brackets and separators are optional, but once begun they must be carried through: a comma after
// the first number demands one after the second, and an opening bracket demands a closing one.
// "[1, 2, 3" therefore fails although all three numbers were read.
INSTANTIATE_TEST_SUITE_P(Cases, Vector3dRead, ::testing::Values(
    Vector3dReadCase{"[1, 2, 3]", true, {1, 2, 3}},
    Vector3dReadCase{"[1,2,3]", true, {1, 2, 3}},
    Vector3dReadCase{"(1 2 3)", true, {1, 2, 3}},
    Vector3dReadCase{"[1 2 3]", true, {1, 2, 3}},
    Vector3dReadCase{"1 2 3", true, {1, 2, 3}},
    Vector3dReadCase{"  [-1.5e2, 0.25, 7]", true, {-150, 0.25, 7}},
    Vector3dReadCase{"[1, 2 3]", false, {1, 1, 1}},  // 3 is taken as the second separator
    Vector3dReadCase{"[1, 2, 3", false, {1, 1, 1}},
    Vector3dReadCase{"[1, 2, 3>", false, {1, 1, 1}},
    Vector3dReadCase{"[a, 2, 3]", false, {1, 1, 1}},
    Vector3dReadCase{"1 2", false, {1, 1, 1}},
    Vector3dReadCase{"", false, {1, 1, 1}}));

// A lone question mark is a valid text and leaves y at 2. Inside brackets it makes the read fail,
// yet the vector is undefined afterwards, so here a failed read does change its target.
TEST(VectorTextForm, QuestionMarkMakesTheVectorUndefined)
{
    std::istringstream plain("?");
    Vector3d v(1, 2, 3);
    plain >> v;
    EXPECT_FALSE(plain.fail());
    EXPECT_EQ(v.isDefined(), 0);
    EXPECT_EQ(v.y(), 2.0);

    std::istringstream bracketed("[?, 1, 2]");
    Vector3d w(1, 2, 3);
    bracketed >> w;
    EXPECT_TRUE(bracketed.fail());
    EXPECT_EQ(w.isDefined(), 0);
}

TEST(VectorTextForm, Vector2dReadsBracketedAndPlainForms)
{
    struct Case { const char* text; bool ok; double x; double y; };
    // The 9s in the failing rows are the start values, kept even when both numbers were read and
    // just the closing bracket is missing or wrong.
    const Case cases[] = {
        {"[1.5, -2]", true, 1.5, -2}, {"(3 4)", true, 3, 4}, {"[3,4]", true, 3, 4},
        {"5 6", true, 5, 6},          {"[1, 2", false, 9, 9}, {"[1, 2>", false, 9, 9},
        {"x", false, 9, 9},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        Vector2d v(9, 9);
        in >> v;
        EXPECT_EQ(!in.fail(), c.ok) << c.text;
        EXPECT_EQ(v.x(), c.x) << c.text;
        EXPECT_EQ(v.y(), c.y) << c.text;
    }
}

// The text sets the size: a vector of one entry grows to two.
TEST(VectorTextForm, VectorNdReadsAListAndKeepsItsValueOnFailure)
{
    std::istringstream list("[1.5, 2.5]");
    VectorNd v(1);
    list >> v;
    EXPECT_FALSE(list.fail());
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1], 2.5);

    // An empty list is refused, although an empty VectorNd is written as "[]"; that one value does
    // not survive a round trip.
    for (const char* bad : {"[]", "[1, 2", "[1, x]"}) {
        std::istringstream in(bad);
        VectorNd kept(1);
        in >> kept;
        EXPECT_TRUE(in.fail()) << bad;
        EXPECT_EQ(kept.size(), 1u) << bad;
    }
}

// The values fit into six significant digits, which the round trip needs; 123456789 would come
// back as 123457000.
TEST(VectorTextForm, WrittenTextReadsBack)
{
    const Vector3d v3(-0.125, 1e-3, 42);
    const Vector2d v2(7.5, -1e5);
    std::istringstream in3(textOf(v3));
    std::istringstream in2(textOf(v2));
    Vector3d r3;
    Vector2d r2;
    in3 >> r3;
    in2 >> r2;
    EXPECT_TRUE(r3 == v3);
    EXPECT_TRUE(r2 == v2);
}

// Only the raw doubles are stored, with no size or type marks: 2 + 3 values of 8 bytes make 40.
// The reader must therefore ask for the same types in the same order.
TEST(VectorBinaryForm, BigEndianDoublesThatReadBack)
{
    QByteArray bytes;
    {
        // The inner block ends the writing stream before the bytes are examined.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << Vector2d(1.5, -2) << Vector3d(1, 2, 3);
    }
    ASSERT_EQ(bytes.size(), 5 * 8);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x3f); // 1.5 = 0x3FF8000000000000
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xf8);

    QDataStream in(bytes);
    Vector2d v2;
    Vector3d v3;
    in >> v2 >> v3;
    EXPECT_EQ(v2.y(), -2.0);
    EXPECT_EQ(v3.z(), 3.0);

    // A short stream still assigns, with zeros where nothing could be read.
    QDataStream shortIn(bytes.left(8));
    // The first 8 bytes hold just the 1.5 written as the x of the Vector2d. The 9 in y is replaced
    // by 0, unlike in a failed text read.
    Vector3d partial(9, 9, 9);
    shortIn >> partial;
    EXPECT_EQ(partial.x(), 1.5);
    EXPECT_EQ(partial.y(), 0.0);
}
