#include "FileReplacement.h"

#include "Base/LogLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

FileReplacement::FileReplacement(const QString& path)
    : m_path(path)
{
}

// A save file that was not committed removes its temporary file itself.
FileReplacement::~FileReplacement() = default;

bool FileReplacement::open()
{
    const QFileInfo target(m_path);
    m_inPlace = target.exists() && !target.isFile() && !target.isDir();
    if (m_inPlace) {
        m_file = std::make_unique<QFile>(m_path);
        return m_file->open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    m_file = std::make_unique<QSaveFile>(m_path);
    return m_file->open(QIODevice::WriteOnly);
}

QIODevice& FileReplacement::device()
{
    return *m_file;
}

bool FileReplacement::commit()
{
    if (!m_file || !m_file->isOpen())
        return false;
    if (!m_inPlace)
        return commitSaveFile(static_cast<QSaveFile&>(*m_file));
    const bool flushed = m_file->flush() && m_file->error() == QFileDevice::NoError;
    m_file->close();
    return flushed && m_file->error() == QFileDevice::NoError;
}

QString FileReplacement::errorString() const
{
    if (!m_error.isEmpty())
        return m_error;
    if (!m_file)
        return QString();
    const QString reason = outputRefusal();
    return reason.isEmpty() ? m_file->errorString() : reason;
}

QString FileReplacement::outputRefusal() const
{
    if (!m_file)
        return QString();
    const QString reason = m_inPlace ? QString() : systemReason(*m_file);
    if (!reason.isEmpty())
        return reason;
    return m_file->error() != QFileDevice::NoError ? m_file->errorString() : QString();
}

QString FileReplacement::systemReason(QFileDevice& file)
{
    // A write that stopped part way (a full disk, a file grown to its
    // limit) leaves the file engine without the system's reason. One more
    // byte at the end of the output, which is discarded anyway, fails the
    // same way and gives it.
    const int handle = file.handle();
    const char probe = 0;
    if (handle < 0 || ::write(handle, &probe, 1) >= 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool FileReplacement::commitSaveFile(QSaveFile& file)
{
    // The file engine takes a write that stopped part way (a disk that
    // filled up) for a whole one and would then put the short file in
    // place: what reached the disk must be all that was written.
    if (!file.flush()) {
        m_error = systemReason(file);
        if (m_error.isEmpty())
            m_error = file.errorString();
    } else if (file.size() != file.pos()) {
        const QString reason = systemReason(file);
        m_error = QStringLiteral("only %1 of %2 bytes could be stored (%3)")
                      .arg(file.size())
                      .arg(file.pos())
                      .arg(reason.isEmpty() ? QStringLiteral("is the disk full?") : reason);
    }
    if (!m_error.isEmpty()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int FileReplacement::removeLeftovers(const QString& directory, const QString& targetNames)
{
    // The toolkit names the file it renames over the target after the
    // target, "." and six random letters.
    const QRegularExpression leftover(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:%1)\\.[A-Za-z]{6}").arg(targetNames)));
    const QDir folder(directory);
    int removed = 0;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System)) {
        if (!entry.isFile() || entry.isSymLink() || !leftover.match(entry.fileName()).hasMatch())
            continue;
        if (QFile::remove(entry.filePath())) {
            KRV_WARNING << "Removed " << entry.filePath() << ", left by a save that did not end.";
            ++removed;
        }
    }
    return removed;
}
