#include "GeometryTestSupport.h"

#include "Line3d.h"
#include "Matrix2x2.h"
#include "Matrix3x3.h"
#include "Plane3d.h"
#include "Sphere3d.h"
#include "TransMatrix2d.h"
#include "TransMatrix3d.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

using krv::test::stdoutOf;
using krv::test::textOf;

namespace {

// A recognisable value that a failed read must leave in place.
template <typename T>
T startValue();

template <>
Matrix2x2 startValue<Matrix2x2>()
{
    return {9, 8, 7, 6};
}

template <>
Matrix3x3 startValue<Matrix3x3>()
{
    return {9, 8, 7, 6, 5, 4, 3, 2, 1};
}

template <>
TransMatrix2d startValue<TransMatrix2d>()
{
    return TransMatrix2d::makeScale(9, 9);
}

template <>
TransMatrix3d startValue<TransMatrix3d>()
{
    return TransMatrix3d::makeScale(9, 9, 9);
}

template <>
Line3d startValue<Line3d>()
{
    return {Vector3d(9, 9, 9), Vector3d(9, 9, 10)};
}

template <>
Plane3d startValue<Plane3d>()
{
    return {Vector3d(9, 9, 9), Vector3d(1, 0, 0)};
}

template <>
Sphere3d startValue<Sphere3d>()
{
    return {Vector3d(9, 9, 9), 9};
}

struct ReadOutcome
{
    bool ok;
    std::string written; // the value afterwards, in its written form
};

using Reader = ReadOutcome (*)(const std::string&);

template <typename T>
ReadOutcome readAndWrite(const std::string& text)
{
    T value = startValue<T>();
    std::istringstream in(text);
    stdoutOf([&] { in >> value; }); // the transforms warn there
    return {!in.fail(), textOf(value)};
}

const std::map<std::string, Reader>& readers()
{
    static const std::map<std::string, Reader> all = {
        {"Line3d", &readAndWrite<Line3d>},
        {"Matrix2x2", &readAndWrite<Matrix2x2>},
        {"Matrix3x3", &readAndWrite<Matrix3x3>},
        {"Plane3d", &readAndWrite<Plane3d>},
        {"Sphere3d", &readAndWrite<Sphere3d>},
        {"TransMatrix2d", &readAndWrite<TransMatrix2d>},
        {"TransMatrix3d", &readAndWrite<TransMatrix3d>},
    };
    return all;
}

struct TextCase
{
    const char* type;
    const char* text;
    bool ok;
    // The value afterwards in its written form; "" means the text itself
    // (a written form that must read back unchanged).
    const char* expected;
};

const TextCase textCases[] = {
    // The second vector of a line's text is its direction.
    {"Line3d", "[[0, 0, 0][1, 0, 0]]", true, ""},
    {"Line3d", "[[1.5, -2, 3][0.25, 0, -1]]", true, ""},
    {"Line3d", "([1, 2, 3], [4, 5, 6])", true, "[[1, 2, 3][4, 5, 6]]"},
    {"Line3d", "1 2 3 4 5 6", true, "[[1, 2, 3][4, 5, 6]]"},
    {"Line3d", "[[1, 2, 3][4, 5, 6]}", false, "[[9, 9, 9][0, 0, 1]]"},
    {"Line3d", "[[1, 2, 3]]", false, "[[9, 9, 9][0, 0, 1]]"},
    {"Matrix2x2", "[[1.5, -2][0, 1e-05]]", true, ""},
    {"Matrix2x2", "[[1, 2], [3, 4]]", true, "[[1, 2][3, 4]]"},
    {"Matrix2x2", "{(1 2) (3 4)}", true, "[[1, 2][3, 4]]"},
    {"Matrix2x2", "1 2 3 4", true, "[[1, 2][3, 4]]"},
    {"Matrix2x2", "[[1, 2][3, 4]>", false, "[[9, 8][7, 6]]"},
    {"Matrix2x2", "[[1, 2][3, x]]", false, "[[9, 8][7, 6]]"},
    {"Matrix3x3", "[[1, 0, 0][0, 0.25, -3][7, 8, 9]]", true, ""},
    {"Matrix3x3", "[[1, 0, 0], [0, 1, 0], [0, 0, 1]]", true, "[[1, 0, 0][0, 1, 0][0, 0, 1]]"},
    {"Matrix3x3", "([1 2 3] [4 5 6] [7 8 9])", true, "[[1, 2, 3][4, 5, 6][7, 8, 9]]"},
    {"Matrix3x3", "[[1, 2, 3][4, 5, 6]]", false, "[[9, 8, 7][6, 5, 4][3, 2, 1]]"},
    {"Matrix3x3", "[[1, 2, 3][4, 5, 6][7, 8, 9]", false, "[[9, 8, 7][6, 5, 4][3, 2, 1]]"},
    // The normal is read as given.
    {"Plane3d", "[PLANE [0, 0, 0], [0, 0, 1]]", true, ""},
    {"Plane3d", "[PLANE [1.5, -2, 3], [0, 3, 4]]", true, ""},
    {"Plane3d", "[ PLANE (1 2 3) ; (0 1 0) ]", true, "[PLANE [1, 2, 3], [0, 1, 0]]"},
    // Not a plane: unchanged, and no error indication.
    {"Plane3d", "[PLAN [0, 0, 0], [0, 0, 1]]", true, "[PLANE [9, 9, 9], [1, 0, 0]]"},
    {"Plane3d", "[[0, 0, 0], [0, 0, 1]]", true, "[PLANE [9, 9, 9], [1, 0, 0]]"},
    // A bad normal after a good position keeps the new position.
    {"Plane3d", "[PLANE [1, 2, 3], [0, 1]]", false, "[PLANE [1, 2, 3], [1, 0, 0]]"},
    {"Sphere3d", "[ [1, 2, 3], 4 ]", true, ""},
    {"Sphere3d", "[ ?, -1 ]", true, ""},
    {"Sphere3d", "(1 2 3 4)", true, "[ [1, 2, 3], 4 ]"},
    {"Sphere3d", "[ [1, 2, 3], 4 >", false, "[ [9, 9, 9], 9 ]"},
    {"Sphere3d", "[ [1, 2, 3], x ]", false, "[ [9, 9, 9], 9 ]"},
    {"TransMatrix2d", "[[0.5, -1, 2], [1, 0.5, -3]]", true, ""},
    {"TransMatrix2d", "([1;2;3]|[4;5;6])", true, "[[1, 2, 3], [4, 5, 6]]"},
    {"TransMatrix2d", "[[1, 2, 3], [4, 5, 6]}", false, "[[9, 0, 0], [0, 9, 0]]"},
    {"TransMatrix3d", "[[1, 0, 0, 0.5], [0, -1, 0, 2], [0, 0, 1, -3]]", true, ""},
    {"TransMatrix3d", "[[1, 0, 0, 0], [0, 1, 0, 0]]", false,
     "[[9, 0, 0, 0], [0, 9, 0, 0], [0, 0, 9, 0]]"},
    {"TransMatrix3d", "[[1 0 0 0] [0 1 0 0] [0 0 1 0]]", false,
     "[[9, 0, 0, 0], [0, 9, 0, 0], [0, 0, 9, 0]]"},
};

} // namespace

TEST(GeometryTextForm, ReadsWrittenAndAlternativeFormsAndRejectsMalformedOnes)
{
    for (const TextCase& c : textCases) {
        SCOPED_TRACE(std::string(c.type) + " from \"" + c.text + "\"");
        const auto reader = readers().find(c.type);
        ASSERT_NE(reader, readers().end());
        const ReadOutcome outcome = reader->second(c.text);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.written, *c.expected ? c.expected : c.text);
    }
}
