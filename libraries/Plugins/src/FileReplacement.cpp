#include "FileReplacement.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    return m_file ? m_file->errorString() : QString();
}

bool FileReplacement::failed() const
{
    return m_file && m_file->error() != QFileDevice::NoError;
}

bool FileReplacement::commitSaveFile(QSaveFile& file)
{
    // The file engine takes a write that stopped part way (a disk that
    // filled up) for a whole one and would then put the short file in
    // place: what reached the disk must be all that was written.
    if (!file.flush())
        m_error = file.errorString();
    else if (file.size() != file.pos())
        m_error = QStringLiteral("only %1 of %2 bytes could be stored (is the disk full?)")
                      .arg(file.size())
                      .arg(file.pos());
    if (!m_error.isEmpty()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
