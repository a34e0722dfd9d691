#include "data/ExportXmlFile.h"

#include "data/OCTDecoderHeidelbergXML.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace krv::oct {

namespace {

constexpr qint64 chunkSize = 64 * 1024;

const QString notRegular = QStringLiteral("it is not a regular file");

QString tooLarge(qint64 size)
{
    return QStringLiteral("it holds %1 bytes, more than the %2 MiB an export XML may have")
        .arg(size)
        .arg(ExportXmlFile::maximumSize >> 20);
}

// Opens the file for reading without waiting on it: what was judged by its
// name may have been replaced since, so what is open is judged again.
QString openChecked(const QString& path, QFile& file)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int descriptor =
        krv::SystemCall::uninterrupted("open",
                                       [&] { return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (descriptor < 0) {
        const int error = errno;
        return QStringLiteral("it cannot be opened: ") + QString::fromLocal8Bit(std::strerror(error));
    }
    struct stat status {};
    const bool regular = krv::SystemCall::fileStatus(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || status.st_size > ExportXmlFile::maximumSize) {
        ::close(descriptor);
        return regular ? tooLarge(status.st_size) : notRegular;
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return QStringLiteral("it cannot be opened: ") + file.errorString();
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be opened: ") + file.errorString();
#endif
    return QString();
}

// Chunk by chunk, so that a file that grows while it is read is still cut
// off at the limit.
QString readOpened(QFile& file, QByteArray& bytes)
{
    char chunk[chunkSize];
    for (;;) {
        const qint64 count = file.read(chunk, chunkSize);
        if (count < 0)
            return QStringLiteral("it cannot be read: ") + file.errorString();
        if (count == 0)
            return QString();
        if (bytes.size() + count > ExportXmlFile::maximumSize)
            return tooLarge(bytes.size() + count);
        bytes.append(chunk, static_cast<int>(count));
    }
}

QString readChecked(const QString& path, QByteArray& bytes, const std::function<void()>& beforeOpen)
{
    const QFileInfo entry(path);
    if (!entry.exists())
        return entry.isSymLink() ? QStringLiteral("it is a link to nothing") : QStringLiteral("it does not exist");
    if (!entry.isFile())
        return notRegular;
    if (entry.size() > ExportXmlFile::maximumSize)
        return tooLarge(entry.size());
    if (beforeOpen)
        beforeOpen();
    QFile file;
    const QString unopened = openChecked(path, file);
    return unopened.isEmpty() ? readOpened(file, bytes) : unopened;
}

QString readFromFolder(const krv::OpenFolder& folder, const QString& name, QByteArray& bytes)
{
    struct stat status {};
    krv::FolderWalk::Refusal refusal;
    const krv::FileDescriptor opened = krv::FolderWalk::openFile(folder, name, &status, &refusal);
    if (!opened.isValid()) {
        if (refusal.link)
            return refusal.reason;
        if (refusal.missing)
            return QStringLiteral("it does not exist");
        if (refusal.reason == QLatin1String("it is not a regular file"))
            return notRegular;
        return QStringLiteral("it cannot be opened: ") + refusal.reason;
    }
    if (status.st_size > ExportXmlFile::maximumSize)
        return tooLarge(status.st_size);
    QFile file;
    if (!file.open(opened.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return QStringLiteral("it cannot be opened: ") + file.errorString();
    return readOpened(file, bytes);
}

// Runs read and keeps its bytes only when it succeeded; running out of
// memory while the file is read fails the file, not the program.
QString readGuarded(QByteArray& bytes, const std::function<QString()>& read)
{
    bytes = QByteArray();
    QString problem;
    try {
        problem = read();
    } catch (const std::bad_alloc&) {
        problem = QStringLiteral("the memory ran out while it was read");
    }
    if (!problem.isEmpty())
        bytes = QByteArray();
    return problem;
}

QString parsed(const QString& unread, const QByteArray& bytes, QDomDocument& document)
{
    if (!unread.isEmpty())
        return unread;
    QString unparsed;
    OCTDecoderHeidelbergXML::parseDocument(bytes, document, &unparsed);
    return unparsed;
}

bool isXmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// The markup of a text as the parser will meet it, read without building
// anything, up to the first limit it passes. Where the parser could take the
// text in more ways than one, it is read the way that gives more: every "<"
// that opens no other markup is a start tag, also where the parser would stop
// at an error, and a comment, processing instruction or quoted value ends no
// later than the parser's would. So a text that the parser would refuse only
// further on cannot hide its depth, and one that a stricter reader refuses
// (a reference to a control character, which the parser takes) is judged all
// the same. Entity references open elements only through a document type.
class MarkupScan
{
public:
    explicit MarkupScan(const QString& text) : m_text(text), m_size(text.size()) {}

    // Why the parser must not have the text, or empty.
    QString problem()
    {
        for (int position = 0; position < m_size && m_problem.isEmpty();) {
            position = m_text.at(position) == QLatin1Char('<') ? pastMarkup(position) : pastText(position);
        }
        return m_problem;
    }

private:
    // Each returns where the markup or text at position ends, or the end of
    // the text once it has found the problem.
    int pastMarkup(int position)
    {
        const QStringRef markup = m_text.midRef(position);
        if (markup.startsWith(QLatin1String("<!--"))) {
            // The parser ends a comment at its first "--" or fails there.
            const int end = pastSection(position, 4, QLatin1String("--"));
            return end < m_size && m_text.at(end) == QLatin1Char('>') ? end + 1 : end;
        }
        if (markup.startsWith(QLatin1String("<![CDATA[")))
            return pastSection(position, 9, QLatin1String("]]>"));
        if (markup.startsWith(QLatin1String("<?")))
            return pastSection(position, 2, QLatin1String("?>"));
        if (markup.startsWith(QLatin1String("<!DOCTYPE")))
            return refuse(QStringLiteral("it declares a document type, which no export XML has"), position);
        if (markup.startsWith(QLatin1String("</"))) {
            m_depth = std::max(0, m_depth - 1);
            return pastTag(pastName(position + 2));
        }
        // Any other declaration stops the parser.
        if (markup.startsWith(QLatin1String("<!")))
            return pastTag(position + 2);
        return pastStartTag(position);
    }

    int pastStartTag(int position)
    {
        if (m_depth == ExportXmlFile::maximumDepth) {
            return refuse(QStringLiteral("its elements are nested more than %1 levels deep")
                              .arg(ExportXmlFile::maximumDepth),
                          position);
        }
        if (!addNodes(1, position))
            return m_size;
        int attributes = 0;
        for (int at = position + 1; at < m_size;) {
            const QChar c = m_text.at(at);
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                if (++attributes > ExportXmlFile::maximumAttributes) {
                    return refuse(QStringLiteral("an element has more than %1 attributes")
                                      .arg(ExportXmlFile::maximumAttributes),
                                  position);
                }
                const int close = m_text.indexOf(c, at + 1);
                const int end = close < 0 ? m_size : close;
                if (!addNodes(1, at) || !fits(end - at - 1, at))
                    return m_size;
                at = end + 1;
            } else if (c == QLatin1Char('>') || c == QLatin1Char('<')) {
                // The parser stops at a "<" in a tag; the element stays open.
                if (c == QLatin1Char('<') || m_text.at(at - 1) != QLatin1Char('/'))
                    ++m_depth;
                return c == QLatin1Char('<') ? at : at + 1;
            } else if (isXmlSpace(c) || c == QLatin1Char('=') || c == QLatin1Char('/')) {
                ++at;
            } else {
                // The element's name, or an attribute's.
                at = pastName(at);
            }
        }
        ++m_depth;
        return m_size;
    }

    // A name in a tag: everything up to what ends one there, so that no
    // character the parser could take into the name is left uncounted. The
    // parser keeps several copies of every name: a character of a name costs
    // it more than one of a value.
    int pastName(int position)
    {
        const int last = std::min(m_size, position + ExportXmlFile::maximumNameLength + 1);
        int end = position;
        while (end < last && !endsName(m_text.at(end)))
            ++end;
        if (end - position <= ExportXmlFile::maximumNameLength)
            return end;
        return refuse(QStringLiteral("an element or attribute name has more than %1 characters")
                          .arg(ExportXmlFile::maximumNameLength),
                      position);
    }

    static bool endsName(QChar c)
    {
        return isXmlSpace(c) || c == QLatin1Char('=') || c == QLatin1Char('/') || c == QLatin1Char('>')
               || c == QLatin1Char('<') || c == QLatin1Char('"') || c == QLatin1Char('\'');
    }

    // A text between markup. The parser makes no node of white space
    // alone, and a node more for each reference to an entity it does not
    // know, with the text after it one more.
    int pastText(int position)
    {
        const int found = m_text.indexOf(QLatin1Char('<'), position);
        const int end = found < 0 ? m_size : found;
        if (!fits(end - position, position))
            return m_size;
        bool blank = true;
        int references = 0;
        for (int at = position; at < end; ++at) {
            const QChar c = m_text.at(at);
            blank = blank && isXmlSpace(c);
            if (c == QLatin1Char('&') && (at + 1 == end || m_text.at(at + 1) != QLatin1Char('#')))
                ++references;
        }
        return blank || addNodes(1 + 2 * references, position) ? end : m_size;
    }

    // A comment, section of character data or processing instruction: one
    // node, its content a value.
    int pastSection(int position, int opening, QLatin1String closing)
    {
        const int begin = position + opening;
        const int found = m_text.indexOf(closing, begin);
        const int end = found < 0 ? m_size : found;
        if (!addNodes(1, position) || !fits(end - begin, position))
            return m_size;
        return found < 0 ? m_size : found + closing.size();
    }

    int pastTag(int position)
    {
        const int found = m_text.indexOf(QLatin1Char('>'), position);
        return found < 0 ? m_size : found + 1;
    }

    bool addNodes(int count, int position)
    {
        m_nodes += count;
        if (m_nodes <= ExportXmlFile::maximumNodes)
            return true;
        refuse(QStringLiteral("it has more than %1 elements, attributes, texts, comments and processing "
                              "instructions")
                   .arg(ExportXmlFile::maximumNodes),
               position);
        return false;
    }

    bool fits(int length, int position)
    {
        if (length <= ExportXmlFile::maximumValueLength)
            return true;
        refuse(QStringLiteral("a text or attribute value has more than %1 characters")
                   .arg(ExportXmlFile::maximumValueLength),
               position);
        return false;
    }

    int refuse(const QString& clause, int position)
    {
        const int line = 1 + m_text.leftRef(position).count(QLatin1Char('\n'));
        m_problem = clause + QStringLiteral(" (line %1)").arg(line);
        return m_size;
    }

    const QString& m_text;
    const int m_size;
    int m_depth = 0;
    int m_nodes = 0;
    QString m_problem;
};

} // namespace

QString ExportXmlFile::readBytes(const QString& path, QByteArray& bytes)
{
    return readBytes(path, bytes, {});
}

QString ExportXmlFile::readBytes(const QString& path, QByteArray& bytes, const std::function<void()>& beforeOpen)
{
    return readGuarded(bytes, [&] { return readChecked(path, bytes, beforeOpen); });
}

QString ExportXmlFile::readBytes(const krv::OpenFolder& folder, const QString& name, QByteArray& bytes)
{
    return readGuarded(bytes, [&] { return readFromFolder(folder, name, bytes); });
}

QString ExportXmlFile::readDocument(const QString& path, QDomDocument& document)
{
    QByteArray bytes;
    const QString unread = readBytes(path, bytes);
    return parsed(unread, bytes, document);
}

QString ExportXmlFile::readDocument(const krv::OpenFolder& folder, const QString& name, QDomDocument& document)
{
    QByteArray bytes;
    const QString unread = readBytes(folder, name, bytes);
    return parsed(unread, bytes, document);
}

QString ExportXmlFile::structureProblem(const QString& text)
{
    return MarkupScan(text).problem();
}

QString ExportXmlFile::sentence(const QString& clause)
{
    if (clause.isEmpty())
        return clause;
    return clause.left(1).toUpper() + clause.mid(1) + QLatin1Char('.');
}

} // namespace krv::oct
