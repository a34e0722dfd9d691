/*
 * Pins down which handlers catch each exception type, how messages are carried, and what a failed
 * KRV_ASSERT does. The family checks throw and catch by type alone, while the assertion test
 * compares the printed text with the thrown one.
 */
#include "Base/Exception.h"

#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Throws a Thrown and tells whether a handler for Catch takes it; the catch-all turns a mismatch
// into false instead of letting the exception escape.
template <typename Catch, typename Thrown>
bool caughtAs()
{
    try {
        throw Thrown("x");
    } catch (const Catch&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TEST(Exception, FamilyIsCaughtByItsBases)
{
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    EXPECT_TRUE((caughtAs<krv::RuntimeException, krv::InvalidArgument>()));
    EXPECT_TRUE((caughtAs<krv::Exception, krv::InvalidArgument>()));
    EXPECT_TRUE((caughtAs<std::exception, krv::InvalidArgument>()));
    EXPECT_TRUE((caughtAs<krv::RuntimeException, krv::ParsingError>()));
    EXPECT_TRUE((caughtAs<krv::RuntimeException, krv::IOFailure>()));
    EXPECT_TRUE((caughtAs<krv::Exception, krv::Assertion>()));
    EXPECT_TRUE((caughtAs<krv::Exception, krv::NotImplemented>()));
    // These two must pass by a RuntimeException handler, so code that catches runtime errors does
    // not swallow them.
    EXPECT_FALSE((caughtAs<krv::RuntimeException, krv::WatchdogException>()));
    EXPECT_FALSE((caughtAs<krv::RuntimeException, krv::Assertion>()));
}

TEST(Exception, MessageComesFromAnyStringKind)
{
    EXPECT_STREQ(krv::Exception("").what(), "");
    EXPECT_STREQ(krv::IOFailure(std::string("disk")).what(), "disk");
    EXPECT_STREQ(krv::ParsingError(QString("bad <tag>")).what(), "bad <tag>");
    const krv::InvalidArgument original("arg");
    const krv::InvalidArgument copy(original);
    EXPECT_STREQ(copy.what(), "arg");
}

TEST(Exception, FailedAssertionPrintsAndThrowsItsText)
{
    int evaluations = 0;
    // False on the first call (1 > 1) and true on the second (2 > 1), so the same expression first
    // fails and then passes. The counter also shows that the macro evaluates its condition exactly
    // once.
    const auto check = [&evaluations] { return ++evaluations > 1; };
    testing::internal::CaptureStdout();
    std::string message;
    try {
#line 42 "alpha.cpp"
        KRV_ASSERT(check());
    } catch (const krv::WatchdogException& e) {
        message = e.what();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // If nothing was thrown, message is still empty and this comparison fails.
    EXPECT_EQ(message, "Assertion check() failed in alpha.cpp at line 42");
    EXPECT_EQ(printed, message + "\n");
    EXPECT_EQ(evaluations, 1);

    EXPECT_NO_THROW(KRV_ASSERT(check()));
    EXPECT_EQ(evaluations, 2);
}
