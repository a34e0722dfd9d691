/*
 * Turns an error and its causes into text for the user. Both walks start at the given error and
 * follow getCause() until the null error: errorWords gathers messages on the way, errorReason
 * keeps the deepest one.
 */
#include "Base/ErrorWords.h"

#include "Base/CaError.h"

#include <QStringList>

namespace krv {

QString errorWords(const CaError& error)
{
    return errorWords(error, std::string());
}

QString errorWords(const CaError& error, const std::string& leftOut)
{
    QStringList messages;
    for (CaError link = error; link != CaError::nullError; link = link.getCause()) {
        if (!leftOut.empty() && link.getId() == leftOut)
            continue;
        const QString message = QString::fromStdString(link.getMessage()).trimmed();
        // Compared as whole, trimmed texts: "A", "B", "A " give "A B".
        if (!message.isEmpty() && !messages.contains(message))
            messages << message;
    }
    // Also reached when the only messages belonged to leftOut.
    if (messages.isEmpty())
        return QString::fromStdString(error.toString()).trimmed();
    return messages.join(QLatin1Char(' '));
}

QString errorReason(const CaError& error)
{
    QString innermost;
    for (CaError link = error; link != CaError::nullError; link = link.getCause()) {
        const QString message = QString::fromStdString(link.getMessage()).trimmed();
        if (!message.isEmpty())
            innermost = message;
    }
    return innermost.isEmpty() ? errorWords(error) : innermost;
}

QString errorReason(const CaError& error, const QString& path)
{
    QString reason = errorReason(error);
    const QString named = path + QStringLiteral(": ");
    // With path "/a/b", "/a/b: No such file" becomes "No such file".
    if (!path.isEmpty() && reason.startsWith(named))
        reason.remove(0, named.size());
    return reason;
}

QString fileErrorLine(const CaError& error, const QString& path)
{
    const QString reason = errorReason(error, path);
    // An empty path counts as contained, so the reason then stands alone.
    return reason.contains(path) ? reason : path + QStringLiteral(": ") + reason;
}

} // namespace krv
