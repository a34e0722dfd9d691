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
        // A write that fills the disk (or reaches the file size limit)
        // writes what fits and reports no error; only the next one fails
        // with the system's reason, so the rest is written until it does.
        for (qint64 written = 0; written < read;) {
            const qint64 part = out.write(block.constData() + written, read - written);
            if (part <= 0) {
                reason = out.errorString();
                return FileCopy::Unwritable;
            }
            written += part;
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
