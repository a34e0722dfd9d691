/*
 * Collects entries that were left alone and logs them grouped by channel, wording and kind of
 * reason. add() cuts the reason into kind and detail, then finds or appends the group: the vector
 * keeps the groups in order of first appearance, and the map holds indexes into it, so both must
 * be cleared together. tell() writes one line per group and empties both; the destructor calls it
 * for whatever remains.
 */
#include "IO/LeftEntries.h"

#include "Base/LogLine.h"

namespace {

// text with each "%<n>" (n from 1 to 9) replaced by the nth of arguments,
// in one pass: a path that holds "%2" stays as it is.
QString filled(const QString& text, const QStringList& arguments)
{
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1).isDigit()) {
            // "%0" gives -1 and "%3" with two arguments gives 2: both fail the range check, and
            // the text stays as written.
            const int index = text.at(i + 1).digitValue() - 1;
            if (index >= 0 && index < arguments.size()) {
                result += arguments.at(index);
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

} // namespace

namespace krv {

LeftEntries::~LeftEntries()
{
    tell();
}

void LeftEntries::add(const Wording& wording, const QString& path, const QString& reason)
{
    QString kind;
    QString detail;
    split(reason, &kind, &detail);
    const QString key = QLatin1String(wording.channel) + QLatin1Char('\n') + wording.one + QLatin1Char('\n') + kind;
    auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end()) {
        Kind added;
        added.wording = wording;
        added.kind = kind;
        added.firstReason = reason;
        found = m_indexByKey.emplace(key, m_kinds.size()).first;
        m_kinds.push_back(added);
    }
    // Taken only after the push_back, which may move the elements.
    Kind& entry = m_kinds[found->second];
    ++entry.count;
    if (entry.paths.size() < named)
        entry.paths << path;
    // A repeated detail changes nothing; only a fourth different one sets moreDetails.
    if (!detail.isEmpty() && !entry.details.contains(detail)) {
        if (entry.details.size() < detailsNamed)
            entry.details << detail;
        else
            entry.moreDetails = true;
    }
}

void LeftEntries::tell()
{
    for (const Kind& kind : m_kinds)
        tell(kind);
    m_kinds.clear();
    m_indexByKey.clear();
}

void LeftEntries::split(const QString& reason, QString* kind, QString* detail)
{
    const int open = reason.lastIndexOf(QStringLiteral(" ("));
    // For "in use (uid 7)", open is 6 and the size 14: the kind is "in use", the detail the 14 - 6
    // - 3 = 5 characters from 8, "uid 7".
    if (open <= 0 || !reason.endsWith(QLatin1Char(')'))) {
        *kind = reason;
        detail->clear();
        return;
    }
    *kind = reason.left(open);
    *detail = reason.mid(open + 2, reason.size() - open - 3);
}

void LeftEntries::tell(const Kind& kind)
{
    if (kind.count == 1) {
        KRV_LOG(kind.wording.channel) << filled(kind.wording.one, {kind.paths.first(), kind.firstReason});
        return;
    }
    QString reason = kind.kind;
    if (!kind.details.isEmpty()) {
        reason += QStringLiteral(" (") + kind.details.join(QStringLiteral(", "))
                  + (kind.moreDetails ? QStringLiteral(" and others)") : QStringLiteral(")"));
    }
    QString first = kind.paths.join(QStringLiteral(", "));
    // With 7 entries, five paths are listed, then "and 2 more".
    if (kind.count > kind.paths.size())
        first += QStringLiteral(" and %1 more").arg(kind.count - kind.paths.size());
    KRV_LOG(kind.wording.channel) << filled(kind.wording.several, {QString::number(kind.count), reason, first});
}

} // namespace krv
