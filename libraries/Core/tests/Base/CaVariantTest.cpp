/*
 * Tests CaVariant by running its conversions and comparing the results as text. The describe
 * overloads turn a result of any type into a string, and target wraps a conversion so that
 * differing return types fit into one map, looked up by name. The conversion table is then checked
 * in full: each row is put through every conversion, the ones it does not offer included. Further
 * tests cover construction from a type id, reading geometry from text, null flags, copying and
 * texts that are no numbers.
 */
#include "Base/CaVariant.h"

#include "krvBase/QtStreamOperators.h"

#include "Line3d.h"
#include "Matrix2x2.h"
#include "Matrix3x3.h"
#include "Plane3d.h"
#include "Quaternion.h"
#include "TransMatrix2d.h"
#include "TransMatrix3d.h"
#include "Vector2d.h"
#include "Vector3d.h"

#include "StdoutCapture.h"
#include "TextOf.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Every conversion result, whatever its type, as comparable text.
template <typename T>
std::string describe(const T& value)
{
    // The fallback for types without an overload below. An int lands here as well, because the
    // template matches it exactly while the double overload would need a conversion.
    return krv::test::textOf(value);
}

std::string describe(bool value)
{
    return value ? "true" : "false";
}

std::string describe(double value)
{
    std::ostringstream out;
    // Seventeen significant digits tell any two doubles apart: 3.14159265 becomes
    // 3.1415926500000002, where the default six would give 3.14159. Whole numbers stay plain up to
    // 17 digits; 2^64 has twenty and appears as 1.8446744073709552e+19.
    out << std::setprecision(17) << value;
    return out.str();
}

std::string describe(const std::string& value)
{
    // The quotes keep an empty text visible and the text "12" distinct from the number 12.
    return "\"" + value + "\"";
}

template <typename T>
std::string describeDateOrTime(const T& value)
{
    // Naming the template argument selects the generic describe; the overloads below, which call
    // this function, are no templates and so cannot be chosen, which rules out endless recursion.
    return value.isNull() ? "null" : describe<T>(value);
}

std::string describe(const QDate& value) { return describeDateOrTime(value); }
std::string describe(const QTime& value) { return describeDateOrTime(value); }
std::string describe(const QDateTime& value) { return describeDateOrTime(value); }

std::string describe(const CaVariant::List& value)
{
    // Only the size is compared in the table; CopiesOwnTheirContent looks at the elements.
    return "list of " + std::to_string(value.size());
}

std::string describe(const CaVariant::Map& value)
{
    return "map of " + std::to_string(value.size());
}

struct Outcome
{
    bool ok;
    std::string value;
    std::string initialValue; // the target's value when not offered
};

template <typename T>
using Conversion = T (CaVariant::*)(bool*) const;

// Deduces the result type from the member pointer and hides it behind std::function. The
// conversion runs twice, with flags preset to true and to false: if it leaves the flag alone, the
// two still differ afterwards and the check fails.
template <typename T>
std::function<Outcome(const CaVariant&)> target(Conversion<T> conversion)
{
    return [conversion](const CaVariant& v) {
        // The flag must be written whatever it held before.
        bool fromTrue = true;
        bool fromFalse = false;
        T result;
        krv::test::stdoutOf([&] { // texts that are no transform warn there
            result = (v.*conversion)(&fromTrue);
            (v.*conversion)(&fromFalse);
        });
        EXPECT_EQ(fromTrue, fromFalse) << "the flag was not written";
        // T() is value-initialised, so the initial value is 0 or false for the built-in types and
        // the default-constructed object for classes.
        return Outcome{fromTrue, describe(result), describe(T())};
    };
}

// The twenty-one conversions by name.
const std::map<std::string, std::function<Outcome(const CaVariant&)>>& targets()
{
    // Built once, on first use. The keys are what the rows' offered maps and the text cases refer
    // to, so renaming one means changing it there too.
    static const std::map<std::string, std::function<Outcome(const CaVariant&)>> all = {
        {"toBool", target(&CaVariant::toBool)},
        {"toInt", target(&CaVariant::toInt)},
        {"toInt64", target(&CaVariant::toInt64)},
        {"toUnsignedInt", target(&CaVariant::toUnsignedInt)},
        {"toUnsignedInt64", target(&CaVariant::toUnsignedInt64)},
        {"toDouble", target(&CaVariant::toDouble)},
        {"toString", target(&CaVariant::toString)},
        {"toDate", target(&CaVariant::toDate)},
        {"toTime", target(&CaVariant::toTime)},
        {"toDateTime", target(&CaVariant::toDateTime)},
        {"toLine3d", target(&CaVariant::toLine3d)},
        {"toMatrix2x2", target(&CaVariant::toMatrix2x2)},
        {"toMatrix3x3", target(&CaVariant::toMatrix3x3)},
        {"toPlane3d", target(&CaVariant::toPlane3d)},
        {"toQuaternion", target(&CaVariant::toQuaternion)},
        {"toTransMatrix2d", target(&CaVariant::toTransMatrix2d)},
        {"toTransMatrix3d", target(&CaVariant::toTransMatrix3d)},
        {"toVector2d", target(&CaVariant::toVector2d)},
        {"toVector3d", target(&CaVariant::toVector3d)},
        {"toList", target(&CaVariant::toList)},
        {"toMap", target(&CaVariant::toMap)},
    };
    return all;
}

struct Row
{
    const char* name;
    CaVariant value;
    CaVariant::ValueTypes type;
    // The conversions offered and their results; every other conversion
    // must report false and give the target's initial value.
    std::map<std::string, std::string> offered;
};

// Integers narrow by keeping the low bits: -1 becomes 2^32 - 1 = 4294967295 as unsigned, and 2^40
// + 5 = 1099511627781 leaves 5 in 32 bits. 2^64 - 1 reads as -1 when signed, and as a double it
// rounds to 2^64, since a double holds 53 significant bits. An integer is not offered as bool, nor
// a bool as an integer.
std::vector<Row> conversionTable()
{
    const QDate date(2024, 2, 29);
    const QTime time(13, 45, 30);
    CaVariant::Map map;
    map["a"] = CaVariant(1);
    // One element each of a number, a text and a map. Joined with ", " they give "1, a, ", where
    // the map accounts for the nothing after the last separator.
    CaVariant::List list = {CaVariant(1), CaVariant(std::string("a")), CaVariant(map)};
    // Some geometry rows print other numbers than they were built from. The line takes two points
    // but shows the first and the difference: (4, 6, 3) - (1, 2, 3) = (3, 4, 0). The plane's
    // normal (0, 0, 2) comes back with length 1 as (0, 0, 1). The quaternion already has length 1,
    // as 0.36 + 0.64 = 1, and is shown unchanged.
    return {
        {"invalid", CaVariant(), CaVariant::INVALID, {}},
        {"bool true", CaVariant(true), CaVariant::BOOL,
         {{"toBool", "true"}, {"toString", "\"1\""}}},
        {"int -1", CaVariant(-1), CaVariant::INT,
         {{"toInt", "-1"},
          {"toInt64", "-1"},
          {"toUnsignedInt", "4294967295"},
          {"toUnsignedInt64", "18446744073709551615"},
          {"toDouble", "-1"},
          {"toString", "\"-1\""}}},
        {"int64 2^40 + 5", CaVariant(qint64(1099511627781)), CaVariant::INT64,
         {{"toInt", "5"},
          {"toInt64", "1099511627781"},
          {"toUnsignedInt", "5"},
          {"toUnsignedInt64", "1099511627781"},
          {"toDouble", "1099511627781"},
          {"toString", "\"1099511627781\""}}},
        {"int64 -2", CaVariant(qint64(-2)), CaVariant::INT64,
         {{"toInt", "-2"},
          {"toInt64", "-2"},
          {"toUnsignedInt", "4294967294"},
          {"toUnsignedInt64", "18446744073709551614"},
          {"toDouble", "-2"},
          {"toString", "\"-2\""}}},
        {"unsigned 4294967295", CaVariant(4294967295u), CaVariant::UNSIGNED_INT,
         {{"toInt", "-1"},
          {"toInt64", "4294967295"},
          {"toUnsignedInt", "4294967295"},
          {"toUnsignedInt64", "4294967295"},
          {"toDouble", "4294967295"},
          {"toString", "\"4294967295\""}}},
        // Values of 2^63 and above convert to double as unsigned.
        {"uint64 2^64 - 1", CaVariant(quint64(18446744073709551615ull)), CaVariant::UNSIGNED_INT64,
         {{"toInt", "-1"},
          {"toInt64", "-1"},
          {"toUnsignedInt", "4294967295"},
          {"toUnsignedInt64", "18446744073709551615"},
          {"toDouble", "1.8446744073709552e+19"},
          {"toString", "\"18446744073709551615\""}}},
        // No conversion of a double to any integer type or to bool.
        {"double", CaVariant(3.14159265), CaVariant::DOUBLE,
         {{"toDouble", "3.1415926500000002"}, {"toString", "\"3.14159\""}}},
        // A text parses as far as it can and reports success even when it
        // does not parse; the geometry targets keep their initial values.
        {"text 12abc", CaVariant(std::string("12abc")), CaVariant::STRING,
         {{"toBool", "true"},
          {"toInt", "12"},
          {"toInt64", "12"},
          {"toUnsignedInt", "12"},
          {"toUnsignedInt64", "12"},
          {"toDouble", "12"},
          {"toString", "\"12abc\""},
          {"toLine3d", describe(Line3d())},
          {"toMatrix2x2", describe(Matrix2x2())},
          {"toMatrix3x3", describe(Matrix3x3())},
          {"toPlane3d", describe(Plane3d())},
          {"toTransMatrix2d", describe(TransMatrix2d())},
          {"toTransMatrix3d", describe(TransMatrix3d())},
          {"toVector2d", describe(Vector2d())},
          {"toVector3d", describe(Vector3d())}}},
        {"date", CaVariant(date), CaVariant::DATE,
         {{"toDate", "2024-02-29"}, {"toString", "\"2024-02-29\""}}},
        {"time", CaVariant(time), CaVariant::TIME,
         {{"toTime", "13:45:30"}, {"toString", "\"13:45:30\""}}},
        {"date-time", CaVariant(QDateTime(date, time)), CaVariant::DATE_TIME,
         {{"toDateTime", "2024-02-29T13:45:30"}, {"toString", "\"2024-02-29T13:45:30\""}}},
        {"line", CaVariant(Line3d(Vector3d(1, 2, 3), Vector3d(4, 6, 3))), CaVariant::LINE3D,
         {{"toLine3d", "[[1, 2, 3][3, 4, 0]]"}, {"toString", "\"[[1, 2, 3][3, 4, 0]]\""}}},
        {"2x2 matrix", CaVariant(Matrix2x2(1, 2, 3, 4)), CaVariant::MATRIX2X2,
         {{"toMatrix2x2", "[[1, 2][3, 4]]"}, {"toString", "\"[[1, 2][3, 4]]\""}}},
        {"3x3 matrix", CaVariant(Matrix3x3(1, 2, 3, 4, 5, 6, 7, 8, 9)), CaVariant::MATRIX3X3,
         {{"toMatrix3x3", "[[1, 2, 3][4, 5, 6][7, 8, 9]]"},
          {"toString", "\"[[1, 2, 3][4, 5, 6][7, 8, 9]]\""}}},
        {"plane", CaVariant(Plane3d(Vector3d(1, 2, 3), Vector3d(0, 0, 2))), CaVariant::PLANE3D,
         {{"toPlane3d", "[PLANE [1, 2, 3], [0, 0, 1]]"},
          {"toString", "\"[PLANE [1, 2, 3], [0, 0, 1]]\""}}},
        {"quaternion", CaVariant(Quaternion(0, 0, 0.6, 0.8)), CaVariant::QUATERNION,
         {{"toQuaternion", "[0 0 0.6 0.8]"}, {"toString", "\"[0 0 0.6 0.8]\""}}},
        {"2-D transform", CaVariant(TransMatrix2d::makeTranslate(1, 2)), CaVariant::TRANS_MATRIX2D,
         {{"toTransMatrix2d", "[[1, 0, 1], [0, 1, 2]]"},
          {"toString", "\"[[1, 0, 1], [0, 1, 2]]\""}}},
        {"3-D transform", CaVariant(TransMatrix3d::makeTranslate(1, 2, 3)), CaVariant::TRANS_MATRIX3D,
         {{"toTransMatrix3d", "[[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3]]"},
          {"toString", "\"[[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3]]\""}}},
        {"2-D vector", CaVariant(Vector2d(1.5, -2)), CaVariant::VECTOR2D,
         {{"toVector2d", "[1.5, -2]"}, {"toString", "\"[1.5, -2]\""}}},
        {"3-D vector", CaVariant(Vector3d(0, 0, 1)), CaVariant::VECTOR3D,
         {{"toVector3d", "[0, 0, 1]"}, {"toString", "\"[0, 0, 1]\""}}},
        {"undefined 3-D vector", CaVariant(Vector3d::undefined()), CaVariant::VECTOR3D,
         {{"toVector3d", "?"}, {"toString", "\"?\""}}},
        // Not even a text.
        {"map", CaVariant(map), CaVariant::MAP, {{"toMap", "map of 1"}}},
        // A map element has no text and contributes an empty piece.
        {"list", CaVariant(list), CaVariant::LIST,
         {{"toList", "list of 3"}, {"toString", "\"1, a, \""}}},
        {"empty list", CaVariant(CaVariant::List()), CaVariant::LIST,
         {{"toList", "list of 0"}, {"toString", "\"\""}}},
    };
}

} // namespace

TEST(CaVariant, ConversionTable)
{
    for (const Row& row : conversionTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.type(), row.type);
        EXPECT_EQ(row.value.isValid(), row.type != CaVariant::INVALID);
        // Every conversion is tried on every row, so one that starts to succeed where the row does
        // not list it fails the test as surely as a wrong result.
        for (const auto& [name, convert] : targets()) {
            SCOPED_TRACE(name);
            const Outcome outcome = convert(row.value);
            const auto offered = row.offered.find(name);
            if (offered != row.offered.end()) {
                EXPECT_TRUE(outcome.ok);
                EXPECT_EQ(outcome.value, offered->second);
            } else {
                EXPECT_FALSE(outcome.ok);
                EXPECT_EQ(outcome.value, outcome.initialValue);
            }
        }
        // A misspelt name in a row would never be found by the lookup above, and its expected
        // value would go unchecked without this.
        for (const auto& [name, expected] : row.offered)
            EXPECT_EQ(targets().count(name), 1u) << "no conversion named " << name;
    }
}

TEST(CaVariant, TypeIdsGiveInitialValues)
{
    // The ids are written as plain numbers from 1 to 21, so that renumbering the enumerators fails
    // here. A variant made from an id alone is valid and holds that type's initial value.
    struct Case { int id; std::string initial; };
    const Case cases[] = {
        {1, "0"},
        {2, "0"},
        {3, "0"},
        {4, "0"},
        {5, "0"},
        {6, "0"},
        {7, ""},
        {8, ""},
        {9, ""},
        {10, ""},
        {11, describe(Line3d())},
        {12, "[[1, 0][0, 1]]"},
        {13, "[[1, 0, 0][0, 1, 0][0, 0, 1]]"},
        {14, "[PLANE [0, 0, 0], [0, 0, 1]]"},
        {15, "[0 0 0 1]"},
        {16, "[[1, 0, 0], [0, 1, 0]]"},
        {17, "[[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]"},
        {18, "[0, 0]"},
        {19, "[0, 0, 0]"},
        {20, ""},
        {21, ""},
    };
    for (const Case& c : cases) {
        const CaVariant v(static_cast<CaVariant::ValueTypes>(c.id));
        EXPECT_EQ(v.type(), c.id);
        EXPECT_TRUE(v.isValid()) << c.id;
        bool ok = false;
        const std::string text = v.toString(&ok);
        // A map has no text, so it alone reports failure, with an empty string. The null date,
        // time and date-time also give an empty string, but with success.
        EXPECT_EQ(ok, c.id != CaVariant::MAP) << c.id;
        EXPECT_EQ(text, c.initial) << c.id;
    }
    // The case for id 11 takes its expected text from describe itself; this pins down what that
    // text is.
    EXPECT_EQ(describe(Line3d()), "[[0, 0, 0][0, 0, 0]]");

    bool ok = false;
    EXPECT_EQ(CaVariant(CaVariant::INT64).toInt64(&ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CaVariant(CaVariant::UNSIGNED_INT64).toUnsignedInt64(&ok), 0u);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(CaVariant(CaVariant::DATE).toDate(&ok).isNull());
    EXPECT_TRUE(ok);

    // The values just outside the range 1 to 21, and a negative one, all end up as INVALID.
    for (int id : {0, -1, 22}) {
        const CaVariant invalid(static_cast<CaVariant::ValueTypes>(id));
        EXPECT_FALSE(invalid.isValid()) << id;
        EXPECT_EQ(invalid.type(), CaVariant::INVALID) << id;
        // Preset to true, so that the false expected below must have been written by the call.
        ok = true;
        EXPECT_EQ(invalid.toString(&ok), "") << id;
        EXPECT_FALSE(ok) << id;
        ok = true;
        EXPECT_TRUE(invalid.toList(&ok).empty()) << id;
        EXPECT_FALSE(ok) << id;
    }
}

TEST(CaVariant, TextsConvertToGeometryThroughTheirReaders)
{
    struct Case { const char* target; std::string text; std::string expected; };
    // The readers accept more forms than the writers produce: round brackets with blanks, or a
    // comma between matrix rows, come back in the standard form. "?" reads as the undefined
    // vector. A text that breaks off leaves no partial result: "[1, 2" gives [0, 0, 0], not [1, 2,
    // 0].
    const Case cases[] = {
        {"toVector2d", "[1.5, -2]", "[1.5, -2]"},
        {"toVector3d", "[1, 2, 3]", "[1, 2, 3]"},
        {"toVector3d", "(4 5 6)", "[4, 5, 6]"},
        {"toVector3d", "?", "?"},
        {"toMatrix2x2", "[[1, 2], [3, 4]]", "[[1, 2][3, 4]]"},
        {"toMatrix3x3", "[[1, 0, 0][0, 0, -1][0, 1, 0]]", "[[1, 0, 0][0, 0, -1][0, 1, 0]]"},
        {"toTransMatrix2d", "[[0, -1, 2], [1, 0, 3]]", "[[0, -1, 2], [1, 0, 3]]"},
        {"toTransMatrix3d", "[[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3]]",
         "[[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3]]"},
        {"toLine3d", "[[1, 2, 3][0, 0, 1]]", "[[1, 2, 3][0, 0, 1]]"},
        {"toPlane3d", "[PLANE [1, 2, 3], [0, 1, 0]]", "[PLANE [1, 2, 3], [0, 1, 0]]"},
        // Malformed texts still report success, with the initial value.
        {"toVector3d", "[1, 2", "[0, 0, 0]"},
        {"toMatrix2x2", "nonsense", "[[1, 0][0, 1]]"},
        {"toPlane3d", "[PLAN", "[PLANE [0, 0, 0], [0, 0, 1]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " of " + c.text);
        const Outcome outcome = targets().at(c.target)(CaVariant(c.text));
        // The flag says that a text may be converted to this type, not that it was well-formed;
        // only the value shows that.
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.value, c.expected);
    }

    // Every geometry value survives the way through its text.
    const CaVariant transform(TransMatrix3d::makeRotateZ(1.0));
    // A rotation by 1 fills the matrix with sines and cosines that are no short decimals, so this
    // asks more of the text form than the whole numbers above.
    const TransMatrix3d back = CaVariant(transform.toString()).toTransMatrix3d();
    EXPECT_TRUE(back == TransMatrix3d::makeRotateZ(1.0));
}

TEST(CaVariant, NullFlagsAreAllowed)
{
    const CaVariant text(std::string("7"));
    EXPECT_EQ(text.toInt(), 7);
    EXPECT_EQ(text.toInt(nullptr), 7);
    // Without a flag the caller sees only the initial value, here 0 and below an empty map, and
    // cannot tell it from a converted one.
    EXPECT_EQ(CaVariant().toDouble(nullptr), 0.0);
    EXPECT_TRUE(CaVariant(1).toMap(nullptr).empty());
    EXPECT_TRUE(CaVariant(CaVariant::List{CaVariant(1)}).toList().size() == 1);
}

TEST(CaVariant, CopiesOwnTheirContent)
{
    CaVariant::List list = {CaVariant(1), CaVariant(std::string("x"))};
    CaVariant source(list);
    const CaVariant copy(source);
    // Replacing the source, even with another type, must leave the earlier copy's list intact.
    source = CaVariant(std::string("changed"));
    EXPECT_EQ(copy.type(), CaVariant::LIST);
    EXPECT_EQ(copy.toString(), "1, x");

    CaVariant::Map map;
    map["inner"] = copy;
    CaVariant holder(map);
    CaVariant assigned;
    assigned = holder;
    CaVariant::Map changed = holder.toMap();
    // Changes a map obtained from holder and puts it back; assigned was copied from holder earlier
    // and must still have the old list under "inner".
    changed["inner"] = CaVariant(2);
    holder = CaVariant(changed);
    EXPECT_EQ(assigned.toMap()["inner"].toString(), "1, x");

    CaVariant& self = assigned;
    // Self-assignment must not release the content before it has been copied.
    assigned = self;
    EXPECT_EQ(assigned.toMap().size(), 1u);
    EXPECT_EQ(assigned.toMap()["inner"].type(), CaVariant::LIST);

    assigned = CaVariant();
    EXPECT_FALSE(assigned.isValid());
}

TEST(CaVariant, UnparsableTextsGiveDeterminateNumbers)
{
    // Only the flag is fixed for such texts; the numbers must still be
    // determinate: the targets start value-initialised.
    for (const std::string text : {"abc", "", " "}) {
        // The loop variable is a std::string because a variant cannot be made from a C string, as
        // the assertion at the end of the file demands.
        const CaVariant v(text);
        bool ok = false;
        EXPECT_EQ(v.toInt(&ok), 0) << '"' << text << '"';
        EXPECT_TRUE(ok);
        EXPECT_EQ(v.toInt64(), 0);
        EXPECT_EQ(v.toUnsignedInt(), 0u);
        EXPECT_EQ(v.toUnsignedInt64(), 0u);
        EXPECT_EQ(v.toDouble(), 0.0);
        // Contrast "12abc" in the conversion table, which gives true: leading digits count there,
        // while these texts have none.
        EXPECT_FALSE(v.toBool(&ok));
        EXPECT_TRUE(ok);
    }
}

// A C string would otherwise choose the bool constructor and become true.
static_assert(!std::is_constructible_v<CaVariant, const char*>);
