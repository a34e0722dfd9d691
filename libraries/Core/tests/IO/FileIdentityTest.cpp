// What tells one state of a file from another: the file system's record
// first, the bytes only when the record differs.

#include "IO/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Comparison = krv::FileIdentity::Comparison;

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Written anew under another name and renamed over it, as a store does.
void replace(const QString& path, const QByteArray& bytes)
{
    write(path + ".new", bytes);
    ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
}

// Changed in place, with the time of modification put back.
void overwriteKeepingTime(const QString& path, const QByteArray& bytes)
{
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    write(path, bytes);
    const timespec times[] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(FileIdentity, TellsAChangedOrMissingFileFromOneWithTheSameBytes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("patient.xml");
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
             QFile::remove(path);
             QDir(folder.path()).mkdir("patient.xml");
         },
         Comparison::Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder.path()).rmdir("patient.xml");
        write(path, "<patient/>");
        krv::FileIdentity identity = krv::FileIdentity::of(path);
        ASSERT_TRUE(identity.isKnown());
        c.change();
        EXPECT_EQ(identity.compareWith(path), c.expected);
    }
}

TEST(FileIdentity, TakesOverTheRecordOfAFileWithTheSameBytes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("patient.xml");
    write(path, "<patient/>");
    krv::FileIdentity identity = krv::FileIdentity::of(path);
    replace(path, "<patient/>");
    EXPECT_FALSE(identity.hasRecordOf(path));
    EXPECT_EQ(identity.compareWith(path), Comparison::Same);
    EXPECT_TRUE(identity.hasRecordOf(path)) << "the next comparison costs one stat";
}

TEST(FileIdentity, NothingIsKnownOfWhatCannotBeReadAndAnUnknownIdentityComparesAsTheSame)
{
    QTemporaryDir folder;
    EXPECT_FALSE(krv::FileIdentity::of(folder.filePath("none")).isKnown());
    EXPECT_FALSE(krv::FileIdentity::of(folder.path()).isKnown());
    const QString pipe = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(krv::FileIdentity::of(pipe).isKnown()) << "and it did not wait for a writer";

    krv::FileIdentity unknown;
    EXPECT_EQ(unknown.compareWith(folder.filePath("none")), Comparison::Same);
}

} // namespace
