#include "IO/FileCopy.h"

#include <QByteArray>
#include <QFile>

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
        if (out.write(block.constData(), read) != read) {
            reason = out.errorString();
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
    // Unbuffered, so that every failed write is seen at once with the
    // system's reason; NewOnly replaces nothing.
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
