#pragma once

#include <QFile>
#include <QString>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace krv::test {

// Gives the entry at path (a link itself, not what it leads to) the time of
// its last change of that many seconds ago: for what a start takes for old.
inline bool changedAgo(const QString& path, qint64 seconds)
{
    timespec then{};
    then.tv_sec = std::time(nullptr) - seconds;
    const timespec times[] = {then, then};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace krv::test
