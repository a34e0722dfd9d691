#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace krv::test {

// A settings file whose reading throws in the toolkit: a value that
// declares more elements than memory can hold.
struct DamagedSettings
{
    const char* what;
    QByteArray bytes;
};

// A string list in a group the program does not use, the same in the
// program's own group "Korvel", and a list of values below a group.
const std::vector<DamagedSettings>& damagedSettings();

// A sanitised program ends itself when an allocation fails; the toolkit
// built without the sanitizer throws std::bad_alloc there, and that is
// what a damaged settings file makes it do. While this lives, programs
// started from here (a new run of the test program among them) fail such
// allocations as the toolkit expects.
class AllocationFailuresThrow
{
public:
    AllocationFailuresThrow();
    ~AllocationFailuresThrow();

    AllocationFailuresThrow(const AllocationFailuresThrow&) = delete;
    AllocationFailuresThrow& operator=(const AllocationFailuresThrow&) = delete;

    // The sanitizer's options with the allocations failing, for a
    // program's environment.
    static QString sanitizerOptions(const QString& options);

private:
    QByteArray m_previous;
    bool m_wasSet;
};

void writeBytes(const QString& path, const QByteArray& bytes);
// The bytes of a regular file; empty for anything else.
QByteArray contentOf(const QString& path);
// The full paths of the entries beside path named as a settings file moved
// aside is named ("<name>.damaged-..."), whatever they are.
QStringList setAsideBeside(const QString& path);

} // namespace krv::test
