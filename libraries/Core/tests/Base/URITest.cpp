/*
 * Checks how URI packs an access, a filter and a codec scheme into the one scheme of a QUrl,
 * joined by plus signs, and takes them apart again. The tests go from reading the parts through
 * building and changing a URI to validity and streams. Most compare the resulting text, so the
 * placing of plus signs and slashes is fixed exactly.
 */
#include "Base/URI.h"

#include "QtPrinters.h"

#include "Base/Exception.h"

#include <gtest/gtest.h>

#include <sstream>

using krv::URI;

// The first plus ends the access scheme, the last one starts the codec, and what lies between is
// the filter: "file+a+b+xml" gives "file", "a+b" and "xml". With a single plus, as in "file+xml",
// filter and codec both stay empty.
TEST(URI, CompoundSchemeSplitsIntoAccessFilterAndCodec)
{
    struct Case
    {
        const char* text;
        const char* access;
        const char* filter;
        const char* codec;
    };
    const Case cases[] = {
        {"file:x", "file", "", ""},
        {"file+xml:x", "file", "", ""},
        {"file++xml:x", "file", "", "xml"},
        {"file+gz+xml:x", "file", "gz", "xml"},
        {"file+a+b+xml:x", "file", "a+b", "xml"},
        {"file+gz+:x", "file", "gz", ""},
        {"x", "", "", ""},
    };
    for (const Case& c : cases) {
        const URI uri{QString(c.text)};
        EXPECT_EQ(uri.accessScheme(), c.access) << c.text;
        EXPECT_EQ(uri.filterScheme(), c.filter) << c.text;
        EXPECT_EQ(uri.codecScheme(), c.codec) << c.text;
    }
}

TEST(URI, SevenPartConstructorJoinsTheSchemesAndNormalisesThePath)
{
    struct Case
    {
        const char* filter;
        const char* codec;
        const char* authority;
        const char* path;
        const char* query;
        const char* fragment;
        const char* text;
    };
    const Case cases[] = {
        {"", "xml", "", "C:\\data\\x", "", "", "file++xml:C:/data/x"},
        {"", "", "", "/tmp/x", "", "", "file:///tmp/x"},
        {"gz", "", "", "x", "", "", "file+gz+:x"},
        {"gz", "xml", "host", "/p", "a=1", "f", "file+gz+xml://host/p?a=1#f"},
        {"", "hra", "", "/e/a b.xml", "seriesId=3", "", "file++hra:/e/a b.xml?seriesId=3"},
    };
    for (const Case& c : cases) {
        const URI uri("file", c.filter, c.codec, c.authority, c.path, c.query, c.fragment);
        EXPECT_EQ(uri.toString(), c.text);
        EXPECT_TRUE(uri.isValid()) << c.text;
    }
    const URI windows("file", "", "xml", "", "C:\\data\\x", "", "");
    EXPECT_EQ(windows.accessScheme(), "file");
    EXPECT_EQ(windows.filterScheme(), "");
    EXPECT_EQ(windows.codecScheme(), "xml");
    EXPECT_EQ(windows.path(), "C:/data/x");
}

TEST(URI, AuthorityNeedsAnAbsolutePath)
{
    try {
        URI("file", "", "", "host", "relative/p", "", "");
        FAIL() << "no exception";
    } catch (const krv::InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "Path must start with a '/' if an authority is provided.");
    }
    // The backslash would become a slash, yet the path is refused: the check applies to the path
    // as it was passed.
    EXPECT_THROW(URI("file", "", "", "host", "\\p", "", ""), krv::InvalidArgument);
    EXPECT_NO_THROW(URI("file", "", "", "", "relative/p", "", ""));
    EXPECT_NO_THROW(URI("file", "", "", "host", "/p", "", ""));
}

// Changing the codec leaves the filter alone. Clearing it when there is no filter drops both plus
// signs, so "file++xml" becomes "file".
TEST(URI, SchemeSettersKeepEmptyParts)
{
    struct Case
    {
        const char* before;
        const char* codec;
        const char* after;
    };
    const Case codecs[] = {
        {"file++xml:x", "png", "file++png:x"},
        {"file:x", "png", "file++png:x"},
        {"file+gz+xml:x", "png", "file+gz+png:x"},
        {"file++xml:x", "", "file:x"},
    };
    for (const Case& c : codecs) {
        URI uri{QString(c.before)};
        uri.setCodec(c.codec);
        EXPECT_EQ(uri.toString(), c.after) << c.before;
    }

    URI uri{QString("x:y")};
    uri.setScheme("file", "", "");
    EXPECT_EQ(uri.scheme(), "file");
    uri.setScheme("file", "gz", "");
    EXPECT_EQ(uri.scheme(), "file+gz+");
    EXPECT_EQ(uri.filterScheme(), "gz");
    EXPECT_EQ(uri.codecScheme(), "");
    // The form with one argument takes the scheme as it stands. With its single plus, "a+b" has no
    // codec.
    uri.setScheme("a+b");
    EXPECT_EQ(uri.scheme(), "a+b");
    EXPECT_EQ(uri.codecScheme(), "");
}

TEST(URI, ValidNeedsAnAccessScheme)
{
    EXPECT_FALSE(URI().isValid());
    const URI schemeless{QString("just/a/path")};
    // The qualified call reaches QUrl's own check, which accepts a relative path without a scheme.
    // URI's check asks for more.
    EXPECT_TRUE(schemeless.QUrl::isValid());
    EXPECT_FALSE(schemeless.isValid());
    EXPECT_TRUE(URI(QString("file:/a")).isValid());
    // Strict parsing refuses what tolerant parsing mends.
    EXPECT_TRUE(URI(QString("file:/a%zz"), QUrl::TolerantMode).isValid());
    EXPECT_FALSE(URI(QString("file:/a%zz"), QUrl::StrictMode).isValid());
}

TEST(URI, CreateFileURIUsesTheFileTransport)
{
    const URI uri = URI::createFileURI("xml", "/data/p.xml");
    EXPECT_EQ(uri.toString(), "file++xml:/data/p.xml");
    EXPECT_EQ(URI::createFileURI("", "/data/b").toString(), "file:///data/b");
}

TEST(URI, StreamsRoundTripTextWithoutWhitespace)
{
    const URI written = URI("file", "gz", "xml", "host", "/p/q", "a=1&b=2", "frag");
    std::stringstream stream;
    // The space separates the two, because reading stops at whitespace.
    stream << written << " " << URI::createFileURI("xml", "/second");
    EXPECT_EQ(stream.str(), "file+gz+xml://host/p/q?a=1&b=2#frag file++xml:/second");

    URI first;
    URI second;
    stream >> first >> second;
    EXPECT_TRUE(first == written);
    EXPECT_EQ(second.toString(), "file++xml:/second");

    // Text with a space is cut at the space on reading.
    std::stringstream spaced("file:/a b");
    URI cut;
    spaced >> cut;
    // The two added slashes come from writing a plain file scheme, not from the reading.
    EXPECT_EQ(cut.toString(), "file:///a");
}
