// What tells one state of a file from another: the file system's record
// first, the bytes only when the record differs.

#include "IO/FileIdentity.h"

#include "BytesRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Comparison = krv::FileIdentity::Comparison;

// A failed ASSERT returns only from the function it stands in, so these helpers must return void
// and a caller carries on after a failure inside them.
void write(const QString& path, const QByteArray& bytes)
{
    // An existing file is truncated and keeps its inode. Closing at the end of scope flushes the
    // bytes, so callers can stat or rename straight afterwards.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Written anew under another name and renamed over it, as a store does.
void replace(const QString& path, const QByteArray& bytes)
{
    write(path + ".new", bytes);
    // The old file still exists while the new one is written, so the two have different inodes and
    // the record differs even when the bytes are equal.
    ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
}

// Changed in place, with the time of modification put back.
void overwriteKeepingTime(const QString& path, const QByteArray& bytes)
{
    // Taken before the write, which would move the modification time.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    write(path, bytes);
    // utimensat expects access time first, then modification time. It cannot set the status change
    // time, and itself moves it.
    const timespec times[] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// In bytes, 1048576: far above the 10 bytes of "<patient/>" and far below the 32 GiB file in the
// last test.
constexpr qint64 limit = 1 << 20;

void makeSocket(const QString& path)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Strictly less, so that a zero from the initialised address still ends the name.
    ASSERT_LT(std::size_t(name.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // Binding creates the socket's name in the folder, and closing the descriptor leaves it there
    // for the comparison. A failure here does not return, so the descriptor is still closed.
    EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
}

TEST(FileIdentity, TellsAChangedOrMissingFileFromOneWithTheSameBytesAndWhatIsNoFileFromBoth)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("patient.xml");
    const QString other = folder.filePath("other.xml");
    // Whatever the last case left goes: remove takes files, pipes, sockets and the link itself,
    // rmdir takes a folder. Without this, the next write could block on a pipe or go through the
    // link into the other file.
    const auto removeAll = [&] {
        QFile::remove(path);
        QDir(folder.path()).rmdir("patient.xml");
    };
    const struct
    {
        const char* what;
        std::function<void()> change;
        Comparison expected;
    } cases[] = {
        {"untouched", [] {}, Comparison::Same},
        {"written anew with the same bytes", [&] { replace(path, "<patient/>"); }, Comparison::Same},
        {"written anew with other bytes", [&] { replace(path, "<patient name='x'/>"); }, Comparison::Changed},
        {"changed in place, same size and time", [&] { overwriteKeepingTime(path, "<pAtient/>"); },
         Comparison::Changed},
        {"removed", [&] { QFile::remove(path); }, Comparison::Missing},
        {"a folder in its place",
         [&] {
             removeAll();
             QDir(folder.path()).mkdir("patient.xml");
         },
         Comparison::NotRegular},
        {"a named pipe in its place",
         [&] {
             removeAll();
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         Comparison::NotRegular},
        {"a socket in its place",
         [&] {
             removeAll();
             makeSocket(path);
         },
         Comparison::NotRegular},
        {"a link to a file of the same bytes in its place",
         [&] {
             // The target holds the very bytes the identity knows, so following the link would
             // give Same; NotRegular shows that the link itself is judged.
             write(other, "<patient/>");
             removeAll();
             ASSERT_TRUE(QFile::link(other, path));
         },
         Comparison::NotRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeAll();
        write(path, "<patient/>");
        // Must come before the change, as it captures the state the case is compared against.
        krv::FileIdentity identity = krv::FileIdentity::of(path, limit);
        ASSERT_TRUE(identity.isKnown());
        c.change();
        EXPECT_EQ(identity.compareWith(path), c.expected);
        // With nothing known, a removed or changed file compares as Same, where the known identity
        // gives Missing or Changed. Only something that is no regular file is still reported.
        EXPECT_EQ(krv::FileIdentity().compareWith(path),
                  c.expected == Comparison::NotRegular ? Comparison::NotRegular : Comparison::Same)
            << "nothing known of the file";
    }
}

TEST(FileIdentity, TakesOverTheRecordOfAFileWithTheSameBytes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("patient.xml");
    write(path, "<patient/>");
    krv::FileIdentity identity = krv::FileIdentity::of(path, limit);
    replace(path, "<patient/>");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The replacement has another inode, so Same on the next line has to come from the bytes. That
    // comparison also updates the identity, which therefore cannot be const.
    EXPECT_FALSE(identity.hasRecord(status));
    EXPECT_EQ(identity.compareWith(path), Comparison::Same);
    EXPECT_TRUE(identity.hasRecord(status)) << "the next comparison costs one look";
}

TEST(FileIdentity, NothingIsKnownOfWhatCannotBeReadAndAnUnknownIdentityComparesAsTheSame)
{
    QTemporaryDir folder;
    EXPECT_FALSE(krv::FileIdentity::of(folder.filePath("none"), limit).isKnown());
    EXPECT_FALSE(krv::FileIdentity::of(folder.path(), limit).isKnown());
    const QString pipe = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A plain blocking open of a pipe for reading waits for a writer, and none ever comes here, so
    // the test would hang.
    EXPECT_FALSE(krv::FileIdentity::of(pipe, limit).isKnown()) << "and it did not wait for a writer";

    krv::FileIdentity unknown;
    EXPECT_EQ(unknown.compareWith(folder.filePath("none")), Comparison::Same);
}

TEST(FileIdentity, AHugeFileUnderTheNameIsToldChangedWithoutReadingIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("patient.xml");
    write(path, "<patient/>");
    krv::FileIdentity identity = krv::FileIdentity::of(path, limit);
    ASSERT_TRUE(identity.isKnown());

    // Sparse: it takes no room on the disk, but reading it would take
    // minutes.
    const QString huge = folder.filePath("huge");
    write(huge, QByteArray());
    // The cast comes before the shift because 32 << 30, or 34359738368, does not fit in an int.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), qint64(32) << 30), 0);
    ASSERT_EQ(::rename(QFile::encodeName(huge).constData(), QFile::encodeName(path).constData()), 0);

    // The count covers the whole process, so only the difference matters, with the limit as
    // allowance for unrelated reads.
    const qint64 before = krv::test::bytesReadByThisProcess();
    EXPECT_EQ(identity.compareWith(path), Comparison::Changed);
    krv::FileIdentity ofHuge = krv::FileIdentity::of(path, limit);
    EXPECT_TRUE(ofHuge.isKnown()) << "by its record";
    EXPECT_LT(krv::test::bytesReadByThisProcess() - before, limit) << "neither was read";

    // Known by its record alone, it is the same only while the record is.
    EXPECT_EQ(ofHuge.compareWith(path), Comparison::Same);
    // Truncates the huge file in place, from 34359738368 bytes to 10. With no bytes known to fall
    // back on, a differing record is enough for Changed.
    write(path, "<patient/>");
    EXPECT_EQ(ofHuge.compareWith(path), Comparison::Changed);
}

} // namespace
