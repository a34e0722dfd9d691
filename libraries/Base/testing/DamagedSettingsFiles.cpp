/*
 * Supplies settings contents that declare far too many elements, and the helpers for a test that
 * feeds them to a program. A test writes them with writeBytes(), starts the program while an
 * AllocationFailuresThrow lives, then looks at what is left with contentOf() and setAsideBeside().
 * The environment variable is shared by the whole process, so these objects must end in the
 * reverse order of their making.
 */
#include "DamagedSettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace krv::test {

namespace {

const char* const sanitizerVariable = "ASAN_OPTIONS";

} // namespace

// "\xb" is the type of a string list (11), "\t" that of a list of values
// (9); the count of elements that follows is read from the bytes "ytes":
// 2,037,671,283 elements.
const std::vector<DamagedSettings>& damagedSettings()
{
    // The doubled backslashes put the escapes into the file as text, for the settings reader to
    // decode. The y is no hexadecimal digit, so it ends the escape \xb.
    static const std::vector<DamagedSettings> files = {
        {"a string list in a group of its own", "[Probe]\nx=@Variant(\\0\\0\\0\\xbytes)\n"},
        {"a string list in the group Korvel", "[Korvel]\nx=@Variant(\\0\\0\\0\\xbytes)\n"},
        {"a list of values below a group",
         "[General]\nkeep=1\n\n[Probe]\nlist/of/values=@Variant(\\0\\0\\0\\tbytes)\n"},
    };
    return files;
}

// qgetenv gives an empty array both for an unset and for an empty variable; m_wasSet keeps the two
// apart for the destructor.
AllocationFailuresThrow::AllocationFailuresThrow()
    : m_previous(qgetenv(sanitizerVariable)), m_wasSet(qEnvironmentVariableIsSet(sanitizerVariable))
{
    qputenv(sanitizerVariable, sanitizerOptions(QString::fromLocal8Bit(m_previous)).toLocal8Bit());
}

AllocationFailuresThrow::~AllocationFailuresThrow()
{
    if (m_wasSet)
        qputenv(sanitizerVariable, m_previous);
    else
        qunsetenv(sanitizerVariable);
}

QString AllocationFailuresThrow::sanitizerOptions(const QString& options)
{
    // For example, "a=1" becomes "a=1:allocator_may_return_null=1"; empty options get no leading
    // colon.
    return (options.isEmpty() ? QString() : options + ":") + "allocator_may_return_null=1";
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
    // failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // The check for a file comes before open(), which could block on a FIFO. An unreadable file
    // gives the same empty result as an empty one.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QStringList setAsideBeside(const QString& path)
{
    const QFileInfo file(path);
    const QDir folder(file.absolutePath());
    QStringList entries;
    // System and Hidden are needed to list broken links, sockets and names that start with a dot.
    for (const QString& name : folder.entryList({file.fileName() + ".damaged-*"},
                                                QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                                QDir::Name))
        entries << folder.filePath(name);
    return entries;
}

} // namespace krv::test
