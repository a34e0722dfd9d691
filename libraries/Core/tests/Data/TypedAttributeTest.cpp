/*
 * Checks how typed values pass through the text attributes of a data tree node: the text they are
 * written as, the value that comes back, and what absent, empty or unparsable text does. The
 * fixture gives each of its tests a fresh tree with one node, and the helpers write and read
 * through that node. The last test calls the string conversion directly, without a tree.
 */
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

class TypedAttribute : public testing::Test
{
protected:
    // Must stay declared before node: members are initialised in declaration order, and node's
    // initialiser calls into tree.
    DataTree tree;
    DataTreeNode* node = tree.getRootNode()->insertChildNode("item");

    // Writes to "v", checks the stored text, then reads it back by the optional and by the
    // required read. The expected value is a separate argument because the text can lose digits:
    // 0.1234567 is stored as "0.123457" and comes back as 0.123457.
    template <typename T>
    void expectRoundTrip(const T& written, const char* text, const T& read)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(node->writeAttribute("v", written), CaError::nullError);
        EXPECT_EQ(node->getAttribute("v"), QString::fromUtf8(text));

        T optional{};
        EXPECT_TRUE(node->readAttribute("v", optional));
        EXPECT_EQ(optional, read);
        T required{};
        node->readRequiredAttribute("v", required);
        EXPECT_EQ(required, read);
    }

    // T cannot be deduced from the arguments, so callers name it, as in failureOf<int>. An
    // exception not derived from std::runtime_error passes through and fails the test.
    template <typename T>
    std::string failureOf(const QString& id, DataTreeNode::ContentConstraints constraints)
    {
        T value{};
        try {
            node->readRequiredAttribute(id, value, constraints);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no std::runtime_error";
    }
};

} // namespace

TEST_F(TypedAttribute, EverySupportedTypeRoundTripsThroughItsText)
{
    expectRoundTrip(3, "3", 3);
    expectRoundTrip(-42, "-42", -42);
    expectRoundTrip(std::numeric_limits<int>::min(), "-2147483648", std::numeric_limits<int>::min());
    // The type is spelled out because the literal 0 would otherwise deduce int and test the wrong
    // overload.
    expectRoundTrip<std::uint64_t>(0, "0", 0);
    expectRoundTrip<std::uint64_t>(18446744073709551615u, "18446744073709551615", 18446744073709551615u);
    expectRoundTrip<size_t>(7, "7", 7);
    expectRoundTrip(true, "1", true);
    expectRoundTrip(false, "0", false);
    // Doubles keep six significant digits: the stored form, shortest of
    // fixed and scientific notation.
    expectRoundTrip(0.1234567, "0.123457", 0.123457);
    expectRoundTrip(2.5, "2.5", 2.5);
    expectRoundTrip(-1e-7, "-1e-07", -1e-7);
    // Rounded to 1.23457e+08, so 123457000 is read back. The exponent 8 is too large for six
    // digits in fixed notation, hence the scientific form.
    expectRoundTrip(123456789.0, "1.23457e+08", 123457000.0);
    expectRoundTrip(0.0, "0", 0.0);
    // Texts are taken whole, blanks and all.
    expectRoundTrip(QString(" two words "), " two words ", QString(" two words "));
    expectRoundTrip(QString::fromUtf8("Ödem \xe2\x82\xac"), "Ödem \xe2\x82\xac", QString::fromUtf8("Ödem \xe2\x82\xac"));
    expectRoundTrip(std::string(" two words "), " two words ", std::string(" two words "));
    expectRoundTrip(std::string(), "", std::string());
    // QString compares null and empty as equal, so this does not tell which of the two is read.
    expectRoundTrip(QString(), "", QString(""));
}

TEST_F(TypedAttribute, AbsentOrConstrainedAttributesAreNotRead)
{
    node->insertAttribute("empty", "");
    int number = 5;
    QString text = "kept";
    // The values 5 and "kept" serve as markers: a refused read must leave its target as it was.
    EXPECT_FALSE(node->readAttribute("absent", number));
    EXPECT_FALSE(node->readAttribute("absent", text));
    EXPECT_FALSE(node->readAttribute("empty", text, DataTreeNode::NotEmpty));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(text, "kept");

    // Without NotEmpty, empty text counts as present, so the read succeeds and overwrites "kept".
    EXPECT_TRUE(node->readAttribute("empty", text));
    EXPECT_TRUE(text.isEmpty());

    // The typed required reads throw std::runtime_error, not the untyped
    // reads' krv::ParsingError.
    EXPECT_EQ(failureOf<int>("absent", {}), "required attribute id absent not found");
    EXPECT_EQ(failureOf<QString>("UriId_1", DataTreeNode::NotEmpty), "required attribute id UriId_1 not found");
    EXPECT_EQ(failureOf<QString>("empty", DataTreeNode::NotEmpty), "content constraints violated");
    EXPECT_EQ(failureOf<QString>("empty", {}), "no std::runtime_error");

    // EXPECT_THROW also accepts exceptions derived from the class it names.
    EXPECT_THROW(node->readRequiredAttribute("absent"), std::runtime_error);
    const QString required = node->readRequiredAttribute("empty");
    EXPECT_TRUE(required.isEmpty());
    node->insertAttribute("name", "a b");
    EXPECT_EQ(node->readRequiredAttribute("name", DataTreeNode::NotEmpty), "a b");
}

TEST_F(TypedAttribute, TextThatDoesNotParseReadsAsAValueInitialisedValue)
{
    struct Case
    {
        const char* text;
        int asInt;
        double asDouble;
        bool asBool;
        std::uint64_t asSize;
    };
    // For "1e999" the integer reads stop at the "e" and give 1, while the double overflows and
    // gives 0. The bool accepts just 0 or 1, so 12 and 7 read as false.
    const Case cases[] = {
        {"", 0, 0.0, false, 0},
        {"abc", 0, 0.0, false, 0},
        {"true", 0, 0.0, false, 0},
        {"99999999999999999999999", 0, 99999999999999999999999.0, false, 0},
        {"1e999", 1, 0.0, true, 1},
        // Whatever the stream takes from the front counts.
        {"12abc", 12, 12.0, false, 12},
        {" 7", 7, 7.0, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        node->insertAttribute("v", c.text);
        // Start values unlike the expected ones, apart from the bool of "1e999", so a read that
        // leaves its target alone is noticed.
        int asInt = -1;
        double asDouble = -1;
        bool asBool = true;
        std::uint64_t asSize = 99;
        EXPECT_TRUE(node->readAttribute("v", asInt));
        EXPECT_TRUE(node->readAttribute("v", asDouble));
        EXPECT_TRUE(node->readAttribute("v", asBool));
        EXPECT_TRUE(node->readAttribute("v", asSize));
        EXPECT_EQ(asInt, c.asInt);
        EXPECT_EQ(asDouble, c.asDouble);
        EXPECT_EQ(asBool, c.asBool);
        EXPECT_EQ(asSize, c.asSize);
    }
}

// False here means that the target is no text type, not that the text is bad: "5" would parse as
// an int, yet number keeps its 4.
TEST(ConvertFromString, OnlyTextsAreConvertedDirectly)
{
    QString qtText;
    EXPECT_TRUE(krv::convertFromString(QString(" a "), qtText));
    EXPECT_EQ(qtText, " a ");
    std::string stdText;
    EXPECT_TRUE(krv::convertFromString(QString(" a "), stdText));
    EXPECT_EQ(stdText, " a ");
    int number = 4;
    EXPECT_FALSE(krv::convertFromString(QString("5"), number));
    EXPECT_EQ(number, 4);
}
