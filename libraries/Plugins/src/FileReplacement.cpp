#include "FileReplacement.h"

#include "AtomicFileDevice.h"

#include "IO/OpenFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

// The system gives up on longer chains of links as well.
constexpr int maximumLinks = 40;

// The file that a write to path replaces: where a chain of links leads, so
// that the links stay links. Empty when the chain does not end.
QString replacedFile(const QString& path)
{
    QFileInfo file(path);
    for (int links = 0; file.isSymLink(); ++links) {
        if (links == maximumLinks)
            return QString();
        file.setFile(file.symLinkTarget());
    }
    return file.filePath();
}

} // namespace

FileReplacement::FileReplacement(const QString& path)
    : m_path(path)
{
}

FileReplacement::~FileReplacement() = default;

bool FileReplacement::open()
{
    // What is no regular file (a folder, a named pipe, a device, also where
    // a link leads) is never opened: opening a pipe waits for a reader, and
    // whatever was written would go to whoever reads it.
    const QFileInfo target(m_path);
    if (target.isDir()) {
        m_error = krv::OpenFolder::systemReason(EISDIR);
        return false;
    }
    if (target.exists() && !target.isFile()) {
        m_error = QStringLiteral("it is not a regular file");
        return false;
    }
    const QString replaced = replacedFile(m_path);
    if (replaced.isEmpty()) {
        m_error = krv::OpenFolder::systemReason(ELOOP);
        return false;
    }
    m_replacement = std::make_unique<AtomicFileDevice>(replaced);
    if (m_replacement->open(QIODevice::WriteOnly))
        return true;
    m_error = m_replacement->failure();
    return false;
}

QIODevice& FileReplacement::device()
{
    return *m_replacement;
}

bool FileReplacement::commit()
{
    if (!m_replacement || !m_replacement->isOpen())
        return false;
    if (m_replacement->commit())
        return true;
    m_error = m_replacement->failure();
    return false;
}

QString FileReplacement::errorString() const
{
    if (!m_error.isEmpty())
        return m_error;
    return m_replacement ? m_replacement->failure() : QString();
}

bool FileReplacement::folderRefused() const
{
    return m_replacement && !m_replacement->isOpen() && m_replacement->folderRefused();
}

QString FileReplacement::outputRefusal() const
{
    return m_replacement ? m_replacement->failure() : QString();
}
