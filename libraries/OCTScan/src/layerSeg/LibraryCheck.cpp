/*
 * Builds the message for a failed argument check and throws it as krv::Assertion, so the throwing
 * stays out of the checking macro.
 */
#include "layerSeg/LibraryCheck.h"

#include "Base/Exception.h"

#include <QStringList>

namespace krv::oct {

QString checkMessage(const char* file, const char* method, const QString& text)
{
    const QStringList sections = QString::fromUtf8(file).split(QLatin1Char('/'));
    // Seven sections give 3 and keep sections 3 to 6; a leading "/" counts as an empty section.
    const int first = sections.size() > 4 ? sections.size() - 4 : 0;
    return sections.mid(first).join(QLatin1Char('/')) + QStringLiteral("::")
           + QString::fromUtf8(method) + QStringLiteral(": ") + text;
}

void failCheck(const char* file, const char* method, const QString& text)
{
    throw krv::Assertion(checkMessage(file, method, text));
}

} // namespace krv::oct
