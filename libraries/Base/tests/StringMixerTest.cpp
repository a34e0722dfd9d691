/*
 * Checks that StringMixer holds the same text whether built from a std::string, a QString or a C
 * string, and that comparing, concatenating and streaming work on that text.
 */
#include "krvBase/StringMixer.h"

#include <gtest/gtest.h>

#include <sstream>

using _krv::StringMixer;

TEST(StringMixer, ConvertsBetweenAllStringKindsKeepingTheText)
{
    // The two letters outside ASCII take two bytes each in UTF-8, so a conversion that took the
    // bytes for Latin-1 would show.
    const std::string utf8 = "Patient \xc3\xa4\xc3\xb6 / id_1";
    const StringMixer fromStd(utf8);
    const StringMixer fromQt(QString::fromUtf8(utf8.c_str()));
    const StringMixer fromC(utf8.c_str());

    for (const StringMixer* mixer : {&fromStd, &fromQt, &fromC}) {
        EXPECT_EQ(static_cast<const std::string&>(*mixer), utf8);
        EXPECT_EQ(static_cast<QString>(*mixer), QString::fromUtf8(utf8.c_str()));
    }
    EXPECT_TRUE(fromStd == fromQt);
    EXPECT_TRUE(fromC == utf8);
    EXPECT_TRUE(utf8 == fromQt);
    EXPECT_EQ(StringMixer(static_cast<QString>(fromStd)).toStdString(), utf8);
}

TEST(StringMixer, ComparesCaseSensitivelyAndConcatenates)
{
    EXPECT_TRUE(StringMixer("Data") != StringMixer("data"));
    EXPECT_FALSE(StringMixer("Data") == std::string("DATA"));
    EXPECT_EQ(std::string("Class: ") + StringMixer("Patient"), "Class: Patient");

    std::ostringstream out;
    out << StringMixer("Study");
    EXPECT_EQ(out.str(), "Study");
    // A null pointer is accepted and gives the empty text.
    EXPECT_EQ(StringMixer(static_cast<const char*>(nullptr)).toStdString(), "");
}
