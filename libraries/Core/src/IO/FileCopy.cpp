#include "IO/FileCopy.h"

#include "IO/WriteAll.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace krv {

namespace {

FileCopy::Result copyBlocks(QFile& in, QFile& out, QString& reason)
{
    constexpr int blockSize = 1 << 16;
    QByteArray block(blockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(block.data(), block.size());
        if (read == 0)
            return FileCopy::Done;
        if (read < 0) {
            reason = in.errorString();
            return FileCopy::Unreadable;
        }
        // Straight to the descriptor: the toolkit's write reports a write
        // cut short by a full disk as success.
        if (!writeAll(out.handle(), block.constData(), read)) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return FileCopy::Unwritable;
        }
    }
}

} // namespace

FileCopy::Result FileCopy::copyNew(const QString& source, const QString& target, QString& reason)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = in.errorString();
        return Unreadable;
    }
    QFile out(target);
    // Unbuffered, as the bytes go to its descriptor; NewOnly replaces
    // nothing.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        reason = out.errorString();
        return Unwritable;
    }
    const Result copied = copyBlocks(in, out, reason);
    if (copied != Done)
        out.remove();
    return copied;
}

} // namespace krv
