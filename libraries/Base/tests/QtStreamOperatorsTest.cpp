/*
 * Checks the stream operators for Qt values: dates, times and strings written to a standard
 * stream, and strings read from one. The first test switches the C locale of the whole process and
 * restores it at its end, so that later tests do not run under the German one.
 */
#include "krvBase/QtStreamOperators.h"

#include "TextOf.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

using krv::test::textOf;

TEST(QtStreamOperators, DatesAndTimesAreWrittenInIsoFormWhateverTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because the next setlocale call may overwrite the text this pointer refers to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be absent; the form must not depend on it

    const QDate date(1961, 3, 9);
    const QTime time(7, 5, 3);
    EXPECT_EQ(textOf(date), "1961-03-09");
    EXPECT_EQ(textOf(time), "07:05:03");
    // Milliseconds add three digits; the time above, which has none, is written without them.
    EXPECT_EQ(textOf(QTime(7, 5, 3, 250)), "07:05:03.250");
    EXPECT_EQ(textOf(QDateTime(date, time)), "1961-03-09T07:05:03");
    EXPECT_EQ(textOf(QDate()), "");

    // What is written reads back as the same value.
    EXPECT_EQ(QDate::fromString(QString::fromStdString(textOf(date)), Qt::ISODate), date);
    EXPECT_EQ(QTime::fromString(QString::fromStdString(textOf(QTime(7, 5, 3, 250))), Qt::ISODateWithMs),
              QTime(7, 5, 3, 250));
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(textOf(QDateTime(date, time))), Qt::ISODate),
              QDateTime(date, time));

    std::setlocale(LC_ALL, saved.c_str());
}

TEST(QtStreamOperators, StringsAreWrittenWholeAndReadAsOneWord)
{
    EXPECT_EQ(textOf(QString::fromUtf8("M\xc3\xbcller, Anna")), "M\xc3\xbcller, Anna");

    std::istringstream in("  first second");
    QString word = "unchanged";
    in >> word;
    EXPECT_EQ(word, "first");
    in >> word;
    EXPECT_EQ(word, "second");
    in >> word;
    // With no word left the read fails, and the string keeps its last value.
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(word, "second");
}
