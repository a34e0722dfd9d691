#include "IO/AtomicFile.h"

#include "IO/WriteAll.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace krv {

AtomicFile::AtomicFile(const QString& fileName) : m_file(fileName) {}

bool AtomicFile::open()
{
    if (m_file.open(QIODevice::WriteOnly))
        return true;
    m_error = m_file.errorString();
    return false;
}

// The toolkit's own writes report a write cut short by a full disk or a
// file-size limit as success, so the bytes go to the descriptor directly.
bool AtomicFile::write(const char* data, qint64 size)
{
    if (writeAll(m_file.handle(), data, size))
        return true;
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool AtomicFile::commit()
{
    // Space that the file system only claims on sync fails here, not later.
    if (::fsync(m_file.handle()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (m_file.commit())
        return true;
    m_error = m_file.errorString();
    return false;
}

} // namespace krv
