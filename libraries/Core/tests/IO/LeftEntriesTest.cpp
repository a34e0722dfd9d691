// How the start tells what it leaves: one line per kind of reason, naming
// the entry when it is one, counting them with the first few otherwise.

#include "IO/LeftEntries.h"

#include "LogCapture.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// In the text for one entry, %1 is the entry and %2 the reason. In the text for several, %1 is the
// count, %2 the reason and %3 the first entries.
const krv::LeftEntries::Wording wording{"WARNING", QStringLiteral("%1 was left: %2."),
                                   QStringLiteral("%1 entries were left: %2. First: %3.")};
// Differs from the wording above in both channel and text, so an entry told with the wrong one
// shows up in the comparison.
const krv::LeftEntries::Wording other{"ERROR", QStringLiteral("%1: %2; left."),
                                 QStringLiteral("%1 others were left: %2. First: %3.")};

// The text of a channel without the prefix of each line.
std::string messages(const std::string& text)
{
    // The multiline option lets ^ match after each line break. Without it only the first line
    // would lose its prefix, and the cases that expect two lines would fail.
    static const QRegularExpression prefix(QStringLiteral("^\\S+# in \\S+ at line: \\d+: "),
                                           QRegularExpression::MultilineOption);
    return QString::fromStdString(text).remove(prefix).toStdString();
}

} // namespace

TEST(LeftEntries, OneLinePerKindOfReasonWithTheCountTheFirstEntriesAndTheirDetails)
{
    using Entry = std::pair<QString, QString>;
    struct Case
    {
        const char* what;
        std::vector<Entry> entries;
        std::string told;
    };
    // Reasons that differ only in their parentheses are one kind: uid 7 and uid 8 share a line. In
    // the case of seven entries, the repeated 0777 is named once, 0666 and 0776 fill the three
    // places for details, and 0766 falls under "and others"; five paths are named, which leaves 7
    // - 5 = 2 more. The path with %2%3 must come out unchanged, which filling in the placeholders
    // one after another would not ensure.
    const std::vector<Case> cases = {
        {"one entry", {{"/r/a", "it belongs to another user (uid 7)"}},
         "/r/a was left: it belongs to another user (uid 7).\n"},
        {"a path with a placeholder in it", {{"/r/%2%3", "it is a folder"}}, "/r/%2%3 was left: it is a folder.\n"},
        {"two owners, one kind",
         {{"/r/a", "it belongs to another user (uid 7)"}, {"/r/b", "it belongs to another user (uid 8)"}},
         "2 entries were left: it belongs to another user (uid 7, uid 8). First: /r/a, /r/b.\n"},
        {"more entries and details than are named",
         {{"/r/a", "others may write to it (mode 0777)"},
          {"/r/b", "others may write to it (mode 0666)"},
          {"/r/c", "others may write to it (mode 0777)"},
          {"/r/d", "others may write to it (mode 0776)"},
          {"/r/e", "others may write to it (mode 0766)"},
          {"/r/f", "others may write to it (mode 0777)"},
          {"/r/g", "others may write to it (mode 0777)"}},
         "7 entries were left: others may write to it (mode 0777, mode 0666, mode 0776 and others). "
         "First: /r/a, /r/b, /r/c, /r/d, /r/e and 2 more.\n"},
        {"two kinds, each in the order it came first",
         {{"/r/a", "it is a folder"}, {"/r/b", "it is a symbolic link"}, {"/r/c", "it is a folder"}},
         "2 entries were left: it is a folder. First: /r/a, /r/c.\n/r/b was left: it is a symbolic link.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const krv::test::LogCapture log("WARNING");
        {
            // Nothing calls tell() here: the lines are written when this object is destroyed at
            // the end of the block, so the log is read only after it.
            krv::LeftEntries left;
            for (const Entry& entry : c.entries)
                left.add(wording, entry.first, entry.second);
        }
        EXPECT_EQ(messages(log.text()), c.told);
    }
}

TEST(LeftEntries, EachWordingIsToldOnItsOwnChannelAndOnlyOnce)
{
    const krv::test::LogCapture warnings("WARNING");
    const krv::test::LogCapture errors("ERROR");
    krv::LeftEntries left;
    left.add(wording, "/r/a", "it is a folder");
    left.add(other, "/r/b", "it is a folder");
    left.add(other, "/r/c", "it is a folder");
    left.tell();
    // The entries were told by the first call, so this one must add no line to either channel.
    left.tell();
    EXPECT_EQ(messages(warnings.text()), "/r/a was left: it is a folder.\n");
    EXPECT_EQ(messages(errors.text()), "2 others were left: it is a folder. First: /r/b, /r/c.\n");
}
