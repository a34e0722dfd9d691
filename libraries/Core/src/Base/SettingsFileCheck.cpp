#include "Base/SettingsFileCheck.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace krv {

namespace {

// Also a link that leads nowhere is an entry: it must not be replaced.
bool isTaken(const QString& path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

// Beside the file, under a name no other entry has.
QString asideName(const QString& path)
{
    const QString stem = path + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = stem;
    for (int number = 2; isTaken(name); ++number)
        name = stem + QLatin1Char('-') + QString::number(number);
    return name;
}

} // namespace

SettingsFileCheck::SettingsFileCheck(const QString& path) : m_path(path)
{
    judge();
    if (!m_problem.isEmpty())
        moveAside();
}

SettingsFileCheck::~SettingsFileCheck() = default;

bool SettingsFileCheck::isReadable() const
{
    return m_problem.isEmpty() || !m_movedTo.isEmpty();
}

QString SettingsFileCheck::report() const
{
    if (m_problem.isEmpty())
        return QString();
    const QString unread = QStringLiteral("The settings file '%1' could not be read: %2.").arg(m_path, m_problem);
    if (!m_movedTo.isEmpty())
        return unread
               + QStringLiteral(" It was moved to '%1'; the program starts with default settings.").arg(m_movedTo);
    return unread
           + QStringLiteral(" It could not be moved aside (%1); the program starts with default settings and keeps "
                            "no changes to them until the file is moved away.")
                 .arg(m_moveFailure);
}

void SettingsFileCheck::judge()
{
    // Only a regular file is opened: opening a named pipe waits for a
    // writer, and a device may never end.
    const QFileInfo entry(m_path);
    if (!entry.exists())
        return;
    if (!entry.isFile()) {
        m_problem = QStringLiteral("it is not a regular file");
        return;
    }
    try {
        m_read = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
        // The toolkit parses a group when one of its keys is first asked
        // for, and every group before it writes: all of them now.
        m_read->allKeys();
    } catch (const std::bad_alloc&) {
        m_problem = QStringLiteral("the memory ran out while it was read");
    } catch (const std::exception& failure) {
        m_problem = QStringLiteral("reading it failed: ") + QString::fromLocal8Bit(failure.what());
    } catch (...) {
        m_problem = QStringLiteral("reading it failed");
    }
    if (!m_problem.isEmpty())
        m_read.reset();
}

void SettingsFileCheck::moveAside()
{
    const QString aside = asideName(m_path);
    // The entry itself moves, a link as a link: nothing is opened.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0) {
        const int error = errno;
        m_moveFailure = QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    m_movedTo = aside;
}

} // namespace krv
