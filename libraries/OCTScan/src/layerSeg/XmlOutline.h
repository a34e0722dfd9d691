#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace krv::oct {

// What the prior model needs of an XML document: the elements in document
// order, each with the span of the character data inside it, as UTF-8.
// Lookups follow a DOM built without namespace processing: the first or
// every descendant with a (qualified) tag, in document order, and an
// element's text with that of its descendants; whitespace-only runs
// between elements are no text.
//
// A DOM of the model's 17,000 nodes, and even a streaming parse of its
// 12 MB, took most of the model's read time. So a document that keeps to
// plain markup (ASCII; an optional version 1.0 declaration; elements with
// at most one attribute; no entities, comments, CDATA or DOCTYPE;
// whitespace outside the root) is scanned directly. Anything else, and
// every malformed document, goes to Qt's parser, so the outcome is the same.
class XmlOutline
{
public:
    static constexpr int kNone = -1;

    // False, with the parser's message, when the content is not well-formed.
    // Replaces what an earlier read gave.
    bool read(const QByteArray& content, QString* error);

    // The root element's tag; empty before a successful read.
    QString rootName() const { return m_elements.empty() ? QString() : m_elements.front().name; }
    // The root element, or kNone.
    int root() const { return m_elements.empty() ? kNone : 0; }
    // kNone when parent is kNone or has no such descendant.
    int first(int parent, QLatin1String tag) const;
    std::vector<int> every(int parent, QLatin1String tag) const;
    // Empty for kNone. Valid while the outline lives.
    std::string_view text(int element) const;

private:
    struct Element
    {
        QString name;
        std::size_t end = 0; // one past the last descendant
        std::size_t textBegin = 0;
        std::size_t textEnd = 0;
    };

    // Each scan returns where it stopped, or null when the markup is not plain.
    bool scanPlain(const QByteArray& content);
    const char* scanText(const char* p, const char* end);
    const char* scanEndTag(const char* p, const char* end);
    const char* scanStartTag(const char* p, const char* end);
    bool parse(const QByteArray& content, QString* error);
    void clear();
    void open(QString name);
    void close();

    std::vector<Element> m_elements;
    std::vector<std::size_t> m_open;
    std::string m_text;
};

} // namespace krv::oct
