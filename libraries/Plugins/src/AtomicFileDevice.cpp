#include "AtomicFileDevice.h"

namespace {

// What is gathered before it goes to the file; a larger write goes at once.
constexpr int gatherLimit = 64 * 1024;

} // namespace

AtomicFileDevice::AtomicFileDevice(const QString& path) : m_file(path) {}

AtomicFileDevice::~AtomicFileDevice() = default;

bool AtomicFileDevice::open(OpenMode mode)
{
    if ((mode & ReadWrite) != WriteOnly)
        return fail(QStringLiteral("the replacement of a file is written only"));
    if (!m_file.open())
        return fail(m_file.errorString());
    return QIODevice::open(mode);
}

bool AtomicFileDevice::commit()
{
    if (!isOpen())
        return false;
    const bool done = m_failure.isEmpty() && writeGathered() && (m_file.commit() || fail(m_file.errorString()));
    close();
    return done;
}

qint64 AtomicFileDevice::readData(char* /*data*/, qint64 /*size*/)
{
    return -1;
}

qint64 AtomicFileDevice::writeData(const char* data, qint64 size)
{
    // After a failed write the file has a gap: nothing more goes into it,
    // and it is never put in place.
    if (!m_failure.isEmpty())
        return -1;
    if (m_gathered.size() + size > gatherLimit) {
        if (!writeGathered())
            return -1;
        if (size >= gatherLimit) {
            if (m_file.write(data, size))
                return size;
            fail(m_file.errorString());
            return -1;
        }
    }
    m_gathered.append(data, int(size));
    return size;
}

bool AtomicFileDevice::writeGathered()
{
    if (m_gathered.isEmpty())
        return true;
    const bool written = m_file.write(m_gathered.constData(), m_gathered.size());
    m_gathered.clear();
    return written || fail(m_file.errorString());
}

bool AtomicFileDevice::fail(const QString& reason)
{
    m_failure = reason;
    setErrorString(reason);
    return false;
}
