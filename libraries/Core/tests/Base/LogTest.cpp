/*
 * Checks the prefix, destination and line handling of Log channels. Capture redirects a channel to
 * a string, the test logs through getInstance or KRV_LOG, and the collected text is compared. A
 * logger is shared by everyone who names its channel and outlives the test, so changed prefixes
 * persist unless put back; most tests therefore use a channel name of their own.
 */
#include "Base/Log.h"
#include "Base/LogLine.h"

#include <QString>

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using krv::Log;

namespace {

// Routes a channel into a string for the life of the object.
class Capture
{
public:
    // setOStream returns the stream it replaces, which the destructor puts back. The members'
    // order matters: m_text is constructed before m_previous, whose initialiser hands its address
    // to the logger.
    explicit Capture(const char* channel)
        : m_log(Log::getInstance(channel, "", 0)), m_previous(m_log.setOStream(&m_text))
    {
    }
    ~Capture() { m_log.setOStream(m_previous); }
    std::string text() const { return m_text.str(); }
    Log& log() { return m_log; }

private:
    Log& m_log;
    std::ostringstream m_text;
    std::ostream* m_previous;
};

std::string prefixFor(const char* channel, unsigned short flags, const char* file, int line)
{
    Capture capture(channel);
    capture.log().setPrefix(flags);
    Log::getInstance(channel, file, line).printPrefix();
    // Capture restores only the stream; the prefix flags have to be reset here.
    capture.log().setPrefix(Log::defaultPrefix);
    return capture.text();
}

} // namespace

TEST(Log, DefaultChannelWritesChannelFileNameAndLineToStandardOutput)
{
    Log& info = Log::getInstance("INFO", "C:/src/x/alpha", 7);
    EXPECT_EQ(&info.getOStream(), &std::cout);
    Capture capture("INFO");
    Log::getInstance("INFO", "C:/src/x/alpha", 7).printPrefix();
    EXPECT_EQ(capture.text(), "INFO# in alpha at line: 7: ");
}

TEST(Log, PrefixFlagCombinations)
{
    struct Case { unsigned short flags; const char* expected; };
    // The flags are bits: 1 channel, 2 path as given, 4 file name, 8 line. So 13 = 1 + 4 + 8
    // prints channel, file name and line. Separators depend on the combination, hence the exact
    // texts.
    const Case cases[] = {
        {0, ""},
        {1, "CH# : "},
        {2, "/p/q/file.cpp : "},
        {4, "file.cpp : "},
        {8, "at line: 12: "},
        {3, "CH# in /p/q/file.cpp : "},
        {5, "CH# in file.cpp : "},
        {6, "/p/q/file.cpp (file.cpp) : "},
        {7, "CH# in /p/q/file.cpp in (file.cpp) : "},
        {13, "CH# in file.cpp at line: 12: "},
        {15, "CH# in /p/q/file.cpp in (file.cpp) at line: 12 : "},
        {9, "CH# at line: 12: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefixFor("CH", c.flags, "/p/q/file.cpp", 12), c.expected) << c.flags;
}

TEST(Log, BackslashPathsArePrintedWholeByTheFileNameFlag)
{
    // Only a forward slash ends a folder name here, so a path with backslashes counts as one file
    // name.
    EXPECT_EQ(prefixFor("BS", 4, "libraries\\Core\\x", 1), "libraries\\Core\\x : ");
}

TEST(Log, TimeFlagPrintsWeekdayDateAndTime)
{
    // The clock is real, so only the shape of the text can be checked, not its value.
    const std::string prefix = prefixFor("T", 16, "f", 1);
    EXPECT_TRUE(std::regex_match(prefix, std::regex(R"(\(\S+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\): )")))
        << prefix;
}

TEST(Log, DiscardedChannelsMatchTheirNamesExactly)
{
    EXPECT_NE(&Log::getInstance("CaCALIB", "f", 1).getOStream(), &std::cout);
    EXPECT_NE(&Log::getInstance("CA_LIB", "f", 1).getOStream(), &std::cout);
    // The match is case-sensitive: in lower case the name is an ordinary channel that writes to
    // standard output.
    EXPECT_EQ(&Log::getInstance("cacalib", "f", 1).getOStream(), &std::cout);
    testing::internal::CaptureStdout();
    KRV_LOG("CaCALIB") << "invisible";
    KRV_LOG("CA_LIB") << "invisible";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Log, SameChannelTextGivesTheSameLoggerWithTheLatestPosition)
{
    Log& first = Log::getInstance("SAME", "one.cpp", 1);
    Log& second = Log::getInstance(std::string("SAME"), "dir/two.cpp", 2);
    EXPECT_EQ(&first, &second);
    Capture capture("SAME");
    Log::getInstance("SAME", "dir/two.cpp", 2).printPrefix();
    EXPECT_EQ(capture.text(), "SAME# in two.cpp at line: 2: ");
}

TEST(Log, FormattedMessagesAndTheOverlongLine)
{
    Capture capture("FMT");
    capture.log().setPrefix(0);
    capture.log().log("%d apples and %s", 3, "pears");
    EXPECT_EQ(capture.text(), "3 apples and pears\n");

    Capture longCapture("LONG");
    longCapture.log().setPrefix(0);
    // 2048 characters is the longest message printed whole. One more, as below, brings a notice
    // line followed by the first 2048 characters.
    const std::string exact(2048, 'a');
    longCapture.log().log("%s", exact.c_str());
    EXPECT_EQ(longCapture.text(), exact + "\n");

    Capture tooLong("TOOLONG");
    tooLong.log().setPrefix(0);
    const std::string message(2049, 'b');
    tooLong.log().log("%s", message.c_str());
    EXPECT_EQ(tooLong.text(), "your log message was too long...\n" + std::string(2048, 'b') + "\n");
}

TEST(Log, StatementWritesPrefixTextAndLineEnd)
{
    Capture capture("STMT");
#line 7 "alpha"
    KRV_LOG("STMT") << "value " << 42 << ' ' << QString("text");
    EXPECT_EQ(capture.text(), "STMT# in alpha at line: 7: value 42 text\n");
}

TEST(Log, LinesOfTwoThreadsNeverInterleave)
{
    Capture capture("THREADS");
    capture.log().setPrefix(1);
    const auto writer = [](char mark) {
        // Each line holds one repeated letter and a number, so a piece of another thread's line
        // inside it breaks the pattern below.
        for (int i = 0; i < 300; ++i)
            KRV_LOG("THREADS") << std::string(40, mark) << i;
    };
    std::vector<std::thread> threads;
    for (char mark : {'x', 'y', 'z'})
        threads.emplace_back(writer, mark);
    for (std::thread& t : threads)
        t.join();

    std::istringstream lines(capture.text());
    std::string line;
    int count = 0;
    const std::regex whole(R"(THREADS# : (x{40}|y{40}|z{40})\d+)");
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    // Three writers of 300 lines each make 900; a lost line or a stray line break would change the
    // count.
    EXPECT_EQ(count, 900);
}
