/*
 * Checks that XmlOutline gives one and the same outline for a document whichever of its two ways
 * of reading takes it, and that malformed input is refused with an error. Each outline is
 * flattened into a single string, so one comparison covers the root's name, the collected text,
 * the elements found for each tag and their order. Every document in the tables is tried as
 * written and with a comment inserted.
 */
#include "layerSeg/XmlOutline.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

using krv::oct::XmlOutline;

namespace {

// The same document with a comment the plain scan does not take, so that
// Qt's parser reads it. A comment changes nothing in the outline.
QByteArray throughTheParser(const QByteArray& document)
{
    QByteArray copy = document;
    // XML allows nothing before its declaration, so the comment goes right after the closing "?>",
    // at offset 21 for <?xml version="1.0"?>, or at 0 without a declaration. A document that
    // starts with "<?xml" must contain "?>", or the offset would be -1 + 2 = 1.
    const int declarationEnd = copy.startsWith("<?xml") ? copy.indexOf("?>") + 2 : 0;
    copy.insert(declarationEnd, "<!-- read by the parser -->");
    return copy;
}

// The root's tag and text, then every element with each tag and its text.
std::string describe(const QByteArray& document, const QStringList& tags)
{
    XmlOutline outline;
    QString error;
    // The text returned on failure has no brackets and so equals none of the expected outlines.
    if (!outline.read(document, &error))
        return "not well-formed";
    std::string description = outline.rootName().toStdString() + "[" + std::string(outline.text(outline.root())) + "]";
    for (const QString& tag : tags) {
        // QLatin1String only points at the bytes, so the array needs a name of its own to live as
        // long as the tag is used.
        const QByteArray latin1 = tag.toLatin1();
        const QLatin1String name(latin1);
        description += " " + latin1.toStdString() + ":";
        // The search leaves out the root itself: <a/> asked for "a" lists no element.
        for (const int element : outline.every(outline.root(), name))
            description += "[" + std::string(outline.text(element)) + "]";
        // first must agree with the front of every, or be kNone when nothing matches. The added
        // words make the string comparison fail otherwise.
        if (outline.first(outline.root(), name) != (outline.every(outline.root(), name).empty()
                                                         ? XmlOutline::kNone
                                                         : outline.every(outline.root(), name).front()))
            description += " (first differs)";
    }
    return description;
}

} // namespace

// Each document is read once by the plain scan where it can, and once with
// a comment that sends it to Qt's parser: both must give the same outline.
TEST(XmlOutline, PlainScanAndParserGiveTheSameOutline)
{
    struct Case
    {
        const char* name;
        QByteArray document;
        QStringList tags;
        std::string expected;
    };
    // Whitespace alone between tags is dropped, but spaces beside other text stay: "1" and " 2 "
    // join to "1 2 " for the root. An empty element still appears, as [].
    const Case cases[] = {
        {"model-like", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Model Description=\"d\">\n"
                       "  <x>1</x>\n  <y> 2 </y>\n  <y/>\n</Model>\n",
         {"x", "y"}, "Model[1 2 ] x:[1] y:[ 2 ][]"},
        {"text of descendants in document order", "<a>1<b>2<c>3</c></b>4</a>", {"b", "c"},
         "a[1234] b:[23] c:[3]"},
        {"nested tags of one name", "<a><b>1<b>2</b></b></a>", {"b"}, "a[12] b:[12][2]"},
        {"quotes, spaces around = and in end tags", "<a k = 'v' ><b >t</b ></a >", {"b"}, "a[t] b:[t]"},
        {"tabs and line breaks in text", "<a><b>1\t2\n3</b></a>", {"b"}, "a[1\t2\n3] b:[1\t2\n3]"},
        {"no such tag", "<a><b>t</b></a>", {"c"}, "a[t] c:"},
        {"self-closing root", "<a/>", {"a"}, "a[] a:"},
        {"declaration without encoding", "<?xml version=\"1.0\"?><a>t</a>", {}, "a[t]"},
        {"declaration in single quotes", "<?xml version='1.0'?><a>t</a>", {}, "a[t]"},
        {"entity", "<a><b>1 &amp; 2</b></a>", {"b"}, "a[1 & 2] b:[1 & 2]"},
        {"character reference", "<a><b>&#65;</b></a>", {"b"}, "a[A] b:[A]"},
        {"UTF-8 text", "<a><b>\xc3\xa9</b></a>", {"b"}, "a[\xc3\xa9] b:[\xc3\xa9]"},
        {"CDATA keeps its whitespace", "<a><![CDATA[ ]]><b>x</b></a>", {"b"}, "a[ x] b:[x]"},
        {"two attributes", "<a x=\"1\" y=\"2\"><b>t</b></a>", {"b"}, "a[t] b:[t]"},
        {"tab in an attribute value", "<a x=\"1\t2\"><b>t</b></a>", {"b"}, "a[t] b:[t]"},
        {"prefixed names", "<p:a xmlns:p=\"u\"><p:b>t</p:b></p:a>", {"p:b", "b"}, "p:a[t] p:b:[t] b:"},
        {"carriage return", "<a><b>1\r\n2</b></a>", {"b"}, "a[1\n2] b:[1\n2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.document, c.tags), c.expected);
        EXPECT_EQ(describe(throughTheParser(c.document), c.tags), c.expected);
    }
}

TEST(XmlOutline, MalformedDocumentsFailWithTheParsersMessage)
{
    // Some of these break a single rule that is easy to miss: no space between two attributes, a
    // bare "<" in a value, a repeated attribute, or "]]>" in text.
    const QByteArray documents[] = {
        "",
        "  \n",
        "<a>",
        "<a></a",
        "<a></b>",
        "<a><b></a></b>",
        "<a/><b/>",
        "<a/>text",
        "text<a/>",
        "<a b=\"1\"c=\"2\"/>",
        "<a b=1/>",
        "<a b=\"<\"/>",
        "<a b=\"1\" b=\"2\"/>",
        "<a>&undefined;</a>",
        "<a>]]></a>",
        "<1a/>",
        "<a>\x01</a>",
    };
    for (const QByteArray& document : documents) {
        SCOPED_TRACE(document.toStdString());
        // The inserted comment repairs none of them; the empty document becomes a lone comment,
        // still without a root element.
        for (const QByteArray& form : {document, throughTheParser(document)}) {
            // Outline and error are new for each form, so a message left by the first cannot
            // satisfy the check on the second.
            XmlOutline outline;
            QString error;
            EXPECT_FALSE(outline.read(form, &error));
            // Only the presence of a message is checked, not its wording.
            EXPECT_FALSE(error.isEmpty());
        }
    }
}
