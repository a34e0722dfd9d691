#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

namespace krv::test {

// The bytes this process has read through the system so far (every read
// call of every thread): what shows that a file was not read, where a time
// would tell only how busy the machine was. -1 when the system does not
// tell.
inline qint64 bytesReadByThisProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace krv::test
