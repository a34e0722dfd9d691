#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>

namespace krv::test {

namespace {

void pointAt(const char* variable, const QString& path)
{
    QDir().mkpath(path);
    ::setenv(variable, QDir::toNativeSeparators(path).toLocal8Bit().constData(), 1);
}

} // namespace

TestHome::TestHome()
    : m_dir(QDir::tempPath() + "/krvtest-XXXXXX")
{
    const QString root = m_dir.path();
    pointAt("HOME", root);
    pointAt("XDG_CONFIG_HOME", root + "/config");
    pointAt("XDG_DATA_HOME", root + "/data");
    pointAt("XDG_CACHE_HOME", root + "/cache");
    pointAt("XDG_RUNTIME_DIR", root + "/runtime");
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStandardPaths::setTestModeEnabled(true);
}

TestHome::~TestHome() = default;

} // namespace krv::test
