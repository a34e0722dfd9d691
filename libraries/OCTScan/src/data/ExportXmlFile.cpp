#include "data/ExportXmlFile.h"

#include "data/OCTDecoderHeidelbergXML.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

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
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        return QStringLiteral("it cannot be opened: ") + QString::fromLocal8Bit(std::strerror(error));
    }
    struct stat status {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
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

} // namespace

QString ExportXmlFile::readBytes(const QString& path, QByteArray& bytes)
{
    return readBytes(path, bytes, {});
}

QString ExportXmlFile::readBytes(const QString& path, QByteArray& bytes, const std::function<void()>& beforeOpen)
{
    bytes = QByteArray();
    QString problem;
    try {
        problem = readChecked(path, bytes, beforeOpen);
    } catch (const std::bad_alloc&) {
        problem = QStringLiteral("the memory ran out while it was read");
    }
    if (!problem.isEmpty())
        bytes = QByteArray();
    return problem;
}

QString ExportXmlFile::readDocument(const QString& path, QDomDocument& document)
{
    QByteArray bytes;
    const QString unread = readBytes(path, bytes);
    if (!unread.isEmpty())
        return unread;
    QString unparsed;
    OCTDecoderHeidelbergXML::parseDocument(bytes, document, &unparsed);
    return unparsed;
}

QString ExportXmlFile::sentence(const QString& clause)
{
    if (clause.isEmpty())
        return clause;
    return clause.left(1).toUpper() + clause.mid(1) + QLatin1Char('.');
}

} // namespace krv::oct
