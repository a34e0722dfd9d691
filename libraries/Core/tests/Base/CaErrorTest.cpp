/*
 * Pins down what users of CaError can rely on: the printed text, the identity of errors and the
 * life of chained causes. The tests build errors directly and do not depend on each other. Sample
 * serves only to try the two macros that define error ids.
 */
#include "Base/CaError.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Only declares the references; the two macros below define them.
struct Sample
{
    static const std::string& firstError;
    static const std::string& renamedError;
};

KRV_DEFINE_ERROR_ID(Sample, firstError);
KRV_DEFINE_ERROR_ID_TEXT(Sample, renamedError, "Sample::otherName");

} // namespace

TEST(CaError, NullErrorHasNoBodyAndPrintsNothing)
{
    const CaError null;
    EXPECT_TRUE(null == CaError::nullError);
    EXPECT_EQ(null.toString(), "");
    EXPECT_EQ(null.getId(), "NullError");
    EXPECT_EQ(null.getMessage(), "NullError");
    EXPECT_TRUE(null.getCause() == CaError::nullError);
    EXPECT_EQ(null.getData(), nullptr);
}

TEST(CaError, PrintsOnlyThePartsThatAreGiven)
{
    struct Case { CaError error; const char* text; };
    // A place is printed only with both a file name and a line other than 0, so "a.cpp" with 0 and
    // "" with 12 each leave just the id and the message.
    const Case cases[] = {
        {CaError("E"), "E\n"},
        {CaError("E", "broken"), "E: 'broken'\n"},
        {CaError("E", "", "a.cpp", 12), "E at a.cpp:12\n"},
        {CaError("E", "broken", "a.cpp", 0), "E: 'broken'\n"},
        {CaError("E", "broken", "", 12), "E: 'broken'\n"},
        {CaError("E", "broken", "a.cpp", 12), "E: 'broken' at a.cpp:12\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.toString(), c.text);
}

TEST(CaError, ChainOfCausesPrintsOneLineEach)
{
    const CaError root("Root", "disk full");
    const CaError middle("Middle", root, "write failed", "io.cpp", 7);
    const CaError top("Top", middle);
    // The outermost error comes first, and one without a message or place prints its bare id.
    EXPECT_EQ(top.toString(),
              "Top\nCaused by Middle: 'write failed' at io.cpp:7\nCaused by Root: 'disk full'\n");
    EXPECT_TRUE(top.getCause() == middle);
    EXPECT_TRUE(top.getCause().getCause() == root);

    std::ostringstream out;
    out << top;
    EXPECT_EQ(out.str(), top.toString());
}

TEST(CaError, EqualOnlyWhenSharingOneBody)
{
    int datum = 3;
    const CaError a("Same", "m", "f", 1, &datum);
    const CaError copy(a);
    // Built from equal values but separately, so it has a body of its own and must compare
    // unequal.
    const CaError twin("Same", "m", "f", 1, &datum);
    EXPECT_TRUE(copy == a);
    EXPECT_FALSE(twin == a);
    EXPECT_TRUE(twin != a);
    EXPECT_FALSE(a == CaError::nullError);
    EXPECT_EQ(a.getData(), &datum);
}

TEST(CaError, AssignmentSharesAndReleasesBodies)
{
    CaError a("A");
    CaError b("B", a);
    CaError alias = a;
    // Neither assigning an error to itself nor assigning one that shares its body may release that
    // body.
    a = a;
    a = alias;
    EXPECT_TRUE(a == alias);
    EXPECT_EQ(a.getId(), "A");

    b = CaError("C"); // releases B, whose cause A lives on in a and alias
    EXPECT_EQ(b.getId(), "C");
    EXPECT_EQ(alias.getId(), "A");
    // The alias still holds the body, so its text must survive this.
    a = CaError::nullError;
    EXPECT_TRUE(a == CaError::nullError);
    EXPECT_EQ(alias.toString(), "A\n");
}

TEST(CaError, ErrorIdsCarryTheirQualifiedName)
{
    EXPECT_EQ(Sample::firstError, "Sample::firstError");
    EXPECT_EQ(Sample::renamedError, "Sample::otherName");
    EXPECT_EQ(CaError(Sample::firstError).getId(), "Sample::firstError");
}
