#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>

namespace krv::test {

namespace {

constexpr char homePrefix[] = "krvtest-";

void pointAt(const char* variable, const QString& path)
{
    QDir().mkpath(path);
    ::setenv(variable, QDir::toNativeSeparators(path).toLocal8Bit().constData(), 1);
}

// Whether GoogleTest started this run to run one check of a test (its
// "threadsafe" death-test style runs the program again for it).
bool isFreshProcessRun()
{
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    return commandLine.open(QIODevice::ReadOnly)
           && commandLine.readAll().contains("--gtest_internal_run_death_test");
}

} // namespace

TestHome::TestHome()
    : m_dir(QDir::tempPath() + "/" + QLatin1String(homePrefix) + "XXXXXX")
{
    const QString root = m_dir.path();
    pointAt("HOME", root);
    pointAt("XDG_CONFIG_HOME", root + "/config");
    pointAt("XDG_DATA_HOME", root + "/data");
    pointAt("XDG_CACHE_HOME", root + "/cache");
    pointAt("XDG_RUNTIME_DIR", root + "/runtime");
    // A new run of the program that a test starts (a fresh-process check)
    // ends without its destructors: its temporary files go with its home.
    if (isFreshProcessRun())
        pointAt("TMPDIR", root + "/tmp");
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStandardPaths::setTestModeEnabled(true);
}

TestHome::~TestHome() = default;

bool TestHome::isPrivateHome(const QString& folder)
{
    return !folder.isEmpty() && QDir(folder).dirName().startsWith(QLatin1String(homePrefix));
}

} // namespace krv::test
