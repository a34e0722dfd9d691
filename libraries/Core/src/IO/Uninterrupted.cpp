#include "IO/Uninterrupted.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace krv {

namespace {

// The seam of this thread only: a test that interrupts its own calls
// leaves every other thread's work as it is.
thread_local Uninterrupted::Seam seam;

} // namespace

Uninterrupted::Seam Uninterrupted::setSeam(Seam replacement)
{
    return std::exchange(seam, std::move(replacement));
}

int Uninterrupted::openAt(int folder, const QString& name, int flags, mode_t mode)
{
    const QByteArray encoded = QFile::encodeName(name);
    return call("openat", [&] { return ::openat(folder, encoded.constData(), flags, mode); });
}

int Uninterrupted::fileStatus(int descriptor, struct stat* status)
{
    return call("fstat", [&] { return ::fstat(descriptor, status); });
}

bool Uninterrupted::interruptedBySeam(const char* name)
{
    if (!seam || !seam(name))
        return false;
    errno = EINTR;
    return true;
}

} // namespace krv
