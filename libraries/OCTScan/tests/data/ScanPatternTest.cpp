// Scan patterns and eyes chosen from a decoder's texts.

#include "data/ScanClassification.h"

#include <gtest/gtest.h>

using namespace krv::oct;

TEST(ScanPatternTest, DecoderTextsChooseByExactName)
{
    // Matching is case-sensitive and does not trim, so "volume" and "Volume " both give Unknown.
    // "Invalid" is the base class's own name, yet is not accepted as a text either.
    const struct
    {
        const char* text;
        const char* pattern;
    } cases[] = {
        {"Volume", "Volume"},
        {"Single BScan", "Single BScan"},
        {"Circular BScan", "Circular BScan"},
        {"Star", "Star"},
        {"volume", "Unknown"},
        {"Volume ", "Unknown"},
        {"", "Unknown"},
        {"Invalid", "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanPatternFromText(c.text)->name(), c.pattern) << '"' << c.text << '"';
}

TEST(ScanPatternTest, EqualityFollowsTheClass)
{
    EXPECT_TRUE(OCTScanPatternVolume() == OCTScanPatternVolume());
    EXPECT_TRUE(OCTScanPatternStar() != OCTScanPatternVolume());
    // Compares the objects behind the pointers, so a pattern made from text equals one constructed
    // directly.
    EXPECT_TRUE(*scanPatternFromText("Star") == OCTScanPatternStar());
    EXPECT_EQ(OCTScanPattern().name(), "Invalid");
}

TEST(ScanPatternTest, EyeTextsChooseByExactName)
{
    const struct
    {
        const char* text;
        const char* eye;
    } cases[] = {
        {"OD", "OD"}, {"OS", "OS"}, {"OU", "OU"}, {"O_Unknown", "O_Unknown"}, {"od", "O_Unknown"}, {"", "O_Unknown"},
    };
    // The text is streamed in quotes so that a failing empty entry can still be recognised in the
    // output.
    for (const auto& c : cases)
        EXPECT_EQ(anatomicalTargetFromText(c.text)->name(), c.eye) << '"' << c.text << '"';
    // The name alone would not show which class was made, so the cast checks the type as well.
    EXPECT_NE(dynamic_cast<UnknownEye*>(anatomicalTargetFromText("O_Unknown").data()), nullptr);
    EXPECT_EQ(AnatomicalTarget().name(), "Undefined");
}
