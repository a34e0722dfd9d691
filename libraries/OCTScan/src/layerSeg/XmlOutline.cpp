/*
 * Reads an XML document into a flat list of elements in document order and one shared text buffer.
 * The read method first tries scanPlain, whose scan steps return null on the first markup they
 * don't handle, and then starts again from nothing with Qt's stream reader. Both ways report
 * through open and close, which record for an element where its descendants end and which slice of
 * the buffer is its text. Lookups therefore need no tree: they walk an index range or cut a view.
 */
#include "layerSeg/XmlOutline.h"

#include <QXmlStreamReader>

#include <type_traits>

namespace {

bool isSpace(char c)
{
    // A carriage return is left out on purpose: XML parsers normalise line ends, so a document
    // containing one has to fail the plain checks.
    return c == ' ' || c == '\t' || c == '\n';
}

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isName(char c)
{
    // The colon is missing, so a prefixed tag such as a:b stops after "a" and is left to Qt's
    // parser.
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The name at p, or an empty view.
std::string_view nameAt(const char* p, const char* end)
{
    if (p == end || !isNameStart(*p))
        return {};
    const char* q = p + 1;
    while (q != end && isName(*q))
        ++q;
    return std::string_view(p, std::size_t(q - p));
}

const char* skipSpace(const char* p, const char* end)
{
    while (p != end && isSpace(*p))
        ++p;
    return p;
}

// Past one name="value" attribute, or null when it is not plain.
const char* pastAttribute(const char* p, const char* end)
{
    p += nameAt(p, end).size();
    p = skipSpace(p, end);
    if (p == end || *p != '=')
        return nullptr;
    p = skipSpace(p + 1, end);
    if (p == end || (*p != '"' && *p != '\''))
        return nullptr;
    const char quote = *p++;
    // The signed comparison with a space turns away tabs, line breaks and also bytes of 0x80 and
    // above.
    for (; p != end && *p != quote; ++p) {
        // Values with entities or line breaks would need normalising.
        if (*p == '<' || *p == '&' || *p < ' ')
            return nullptr;
    }
    return p == end ? nullptr : p + 1;
}

// Past a text run, or null when it is not plain; whether it is all space.
const char* pastText(const char* p, const char* end, bool* space)
{
    *space = true;
    for (; p != end && *p != '<'; ++p) {
        const char c = *p;
        if (c == '&' || c == '>' || c == '\r' || (c < ' ' && c != '\t' && c != '\n'))
            return nullptr; // also rejects bytes of 0x80 and above, as char is signed here
        if (!isSpace(c))
            *space = false;
    }
    return p;
}

// Past the declaration the model's writer puts first, if it is there.
const char* pastDeclaration(const char* p, const char* end)
{
    const std::string_view declarations[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                             "<?xml version=\"1.0\"?>"};
    for (const std::string_view declaration : declarations) {
        // The substr clips to what is left, so content shorter than the declaration compares
        // unequal instead of being read past its end.
        if (std::string_view(p, std::size_t(end - p)).substr(0, declaration.size()) == declaration)
            return p + declaration.size();
    }
    return p;
}

} // namespace

namespace krv::oct {

bool XmlOutline::read(const QByteArray& content, QString* error)
{
    clear();
    if (scanPlain(content))
        return true;
    // The scan may have stored elements and text before it gave up; parse must not append to them.
    clear();
    return parse(content, error);
}

void XmlOutline::clear()
{
    m_elements.clear();
    m_open.clear();
    m_text.clear();
}

void XmlOutline::open(QString name)
{
    // The index is taken before the element is added, so it is the one the element gets. Its end
    // and textEnd stay 0 until close fills them in.
    m_open.push_back(m_elements.size());
    m_elements.push_back({std::move(name), 0, m_text.size(), 0});
}

void XmlOutline::close()
{
    // Needs an open element. For <a><b>x</b><c/></a>, a, b and c get the indices 0, 1 and 2; b
    // closes with end 2, c and a with end 3, and the text of a is "x".
    Element& element = m_elements[m_open.back()];
    element.end = m_elements.size();
    element.textEnd = m_text.size();
    m_open.pop_back();
}

bool XmlOutline::parse(const QByteArray& content, QString* error)
{
    QXmlStreamReader reader(content);
    // Prefixes are part of the name, as in a DOM built without namespaces.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            open(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::EndElement:
            close();
            break;
        case QXmlStreamReader::Characters:
            // Whitespace written as CDATA is deliberate content and is kept, unlike whitespace
            // runs between tags.
            if (reader.isCDATA() || !reader.isWhitespace())
                m_text += reader.text().toUtf8().toStdString();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        *error = reader.errorString();
        return false;
    }
    return true;
}

bool XmlOutline::scanPlain(const QByteArray& content)
{
    static_assert(std::is_signed<char>::value, "the plain checks rely on signed characters");
    const char* p = content.constData();
    const char* const end = p + content.size();
    m_text.reserve(std::size_t(content.size()));
    p = pastDeclaration(p, end);
    // A step either moves p forward or returns null, so the loop ends.
    while (p && p != end) {
        if (*p != '<')
            p = scanText(p, end);
        else if (p + 1 != end && p[1] == '/')
            p = scanEndTag(p, end);
        else
            p = scanStartTag(p, end);
    }
    // Empty or truncated content fails here and goes on to the parser, which supplies the error
    // message.
    return p && !m_elements.empty() && m_open.empty();
}

const char* XmlOutline::scanText(const char* p, const char* end)
{
    bool space = false;
    const char* const start = p;
    p = pastText(p, end, &space);
    // Blank runs return before the check for an open element, which is what permits whitespace
    // around the root. Text that is not blank keeps its surrounding spaces.
    if (!p || space)
        return p;
    if (m_open.empty())
        return nullptr;
    m_text.append(start, std::size_t(p - start));
    return p;
}

const char* XmlOutline::scanEndTag(const char* p, const char* end)
{
    const std::string_view name = nameAt(p + 2, end);
    // The tag has to close the innermost open element: in <a><b></a> the name a meets b and the
    // scan stops.
    if (m_open.empty() || name.empty()
        || m_elements[m_open.back()].name != QLatin1String(name.data(), int(name.size())))
        return nullptr;
    p = skipSpace(p + 2 + name.size(), end);
    if (p == end || *p != '>')
        return nullptr;
    close();
    return p + 1;
}

const char* XmlOutline::scanStartTag(const char* p, const char* end)
{
    const std::string_view name = nameAt(p + 1, end);
    const bool secondRoot = !m_elements.empty() && m_open.empty();
    if (name.empty() || secondRoot)
        return nullptr;
    p += 1 + name.size();
    // With one attribute at most, no name can repeat.
    int attributes = 0;
    // An attribute must follow whitespace; the loop also consumes blanks before the closing
    // bracket.
    while (p != end && isSpace(*p)) {
        p = skipSpace(p, end);
        if (p != end && isNameStart(*p)) {
            p = ++attributes > 1 ? nullptr : pastAttribute(p, end);
            if (!p)
                return nullptr;
        }
    }
    // Opened before the tag's end is checked; if that fails, the null result makes read discard
    // the element.
    open(QString::fromLatin1(name.data(), int(name.size())));
    if (p != end && *p == '>')
        return p + 1;
    if (end - p >= 2 && p[0] == '/' && p[1] == '>') {
        close();
        return p + 2;
    }
    return nullptr;
}

int XmlOutline::first(int parent, QLatin1String tag) const
{
    if (parent == kNone)
        return kNone;
    // Descendants directly follow their parent in the list, so the range from parent + 1 up to its
    // end holds them at any depth.
    for (std::size_t k = std::size_t(parent) + 1; k < m_elements[parent].end; ++k) {
        if (m_elements[k].name == tag)
            return int(k);
    }
    return kNone;
}

std::vector<int> XmlOutline::every(int parent, QLatin1String tag) const
{
    std::vector<int> found;
    if (parent == kNone)
        return found;
    for (std::size_t k = std::size_t(parent) + 1; k < m_elements[parent].end; ++k) {
        if (m_elements[k].name == tag)
            found.push_back(int(k));
    }
    return found;
}

std::string_view XmlOutline::text(int element) const
{
    if (element == kNone)
        return {};
    const Element& e = m_elements[element];
    // Cutting a view rather than the string avoids a temporary copy that the result would outlive.
    // Another read invalidates the result.
    return std::string_view(m_text).substr(e.textBegin, e.textEnd - e.textBegin);
}

} // namespace krv::oct
