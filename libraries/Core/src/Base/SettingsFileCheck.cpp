#include "Base/SettingsFileCheck.h"

#include "Base/LogLine.h"
#include "Base/SettingsText.h"
#include "IO/FileDescriptor.h"
#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace krv {

namespace {

constexpr int asideNameAttempts = 1000;

QString asideStem(const QString& name)
{
    return name + QStringLiteral(".damaged-")
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
}

// A file moved aside, by its place in time: the date and time, then the
// number that told apart files moved aside within one second (none for the
// first).
struct AsideFile
{
    QString name;
    QString time;
    qint64 number;
    struct stat status;

    bool isNewerThan(const AsideFile& other) const
    {
        return time != other.time ? time > other.time : number > other.number;
    }
};

} // namespace

SettingsFileCheck::SettingsFileCheck(const QString& path, Aside aside, const QString& textFolder)
    : m_path(path), m_aside(aside), m_textFolder(textFolder)
{
    const QFileInfo file(path);
    QString reason;
    const OpenFolder folder = OpenFolder::openChosen(file.absolutePath(), &reason);
    if (folder.isOpen()) {
        judge(folder, file.fileName());
        return;
    }
    // No folder, no file: the store makes both when it writes.
    if (!QFileInfo::exists(file.absolutePath()))
        return;
    m_problem = QStringLiteral("its folder could not be opened: ") + reason;
    m_moveFailure = reason;
}

SettingsFileCheck::SettingsFileCheck(const OpenFolder& folder, const QString& name, Aside aside,
                                     const QString& textFolder)
    : m_path(folder.pathOf(name)), m_aside(aside), m_textFolder(textFolder)
{
    judge(folder, name);
}

SettingsFileCheck::~SettingsFileCheck() = default;

bool SettingsFileCheck::isReadable() const
{
    return m_problem.isEmpty() || !m_movedTo.isEmpty();
}

bool SettingsFileCheck::entry(struct stat* status) const
{
    if (m_hasEntry)
        *status = m_entry;
    return m_hasEntry;
}

QString SettingsFileCheck::report(Moment moment) const
{
    if (m_problem.isEmpty())
        return QString();
    if (moment == Moment::Start) {
        const QString unread =
            QStringLiteral("The settings file '%1' could not be read: %2.").arg(m_path, m_problem);
        if (m_aside == Aside::Leave)
            return unread + QStringLiteral(" Its settings are not used.");
        if (!m_movedTo.isEmpty())
            return unread
                   + QStringLiteral(" It was moved to '%1'; the program starts with default settings.").arg(m_movedTo);
        return unread
               + QStringLiteral(" It could not be moved aside (%1); the program starts with default settings and "
                                "keeps no changes to them until the file is moved away.")
                     .arg(m_moveFailure);
    }
    const QString unread = QStringLiteral("The settings file '%1', read again while the program ran, could not be "
                                          "read: %2.")
                               .arg(m_path, m_problem);
    if (m_aside == Aside::Leave)
        return unread + QStringLiteral(" Its settings are not used.");
    if (!m_movedTo.isEmpty())
        return unread
               + QStringLiteral(" It was moved to '%1'; the program keeps its current settings and writes them to a "
                                "new file.")
                     .arg(m_movedTo);
    return unread
           + QStringLiteral(" It could not be moved aside (%1); the program keeps its current settings in memory "
                            "and writes no settings file until the file is moved away.")
                 .arg(m_moveFailure);
}

void SettingsFileCheck::judge(const OpenFolder& folder, const QString& name)
{
    m_hasEntry = folder.entryStatus(name, &m_entry);
    if (!m_hasEntry) {
        if (errno != ENOENT)
            m_problem = QStringLiteral("it could not be looked at: ") + OpenFolder::systemReason(errno);
        return;
    }
    // Only a regular file is opened: opening a named pipe waits for a
    // writer, and a device may never end. What a link leads to is looked at
    // before anything is opened.
    struct stat target;
    if (!folder.targetStatus(name, &target)) {
        if (errno != ENOENT || !S_ISLNK(m_entry.st_mode))
            m_problem = QStringLiteral("it could not be looked at: ") + OpenFolder::systemReason(errno);
        return;
    }
    if (!S_ISREG(target.st_mode)) {
        m_problem = QStringLiteral("it is not a regular file");
    } else {
        QString reason;
        struct stat status;
        const FileDescriptor file = FolderWalk::openFileThroughLink(folder, name, &status, &reason);
        QByteArray bytes;
        if (!file.isValid())
            m_problem = QStringLiteral("it could not be opened: ") + reason;
        else if (status.st_size > largestFile)
            m_problem = QStringLiteral("it holds more than %1 bytes, the most a settings file may hold")
                            .arg(largestFile);
        else if (!FolderWalk::readOpenFile(file.get(), status, largestFile, &bytes, &reason))
            m_problem = QStringLiteral("reading it failed: ") + reason;
        else
            m_read = parseSettingsText(bytes, &m_values, &m_problem, m_textFolder);
    }
    if (m_problem.isEmpty())
        return;
    m_values.clear();
    if (m_aside == Aside::Move)
        moveAside(folder, name);
}

void SettingsFileCheck::moveAside(const OpenFolder& folder, const QString& name)
{
    // Beside the file, under a name no other entry has and that comes after
    // every file moved aside in the same second: a name freed by one that
    // went would make the newest file look the oldest. The entry itself
    // moves, a link as a link, and nothing that took the name meanwhile is
    // replaced.
    const QString stem = asideStem(name);
    QStringList names;
    FolderWalk::list(folder, &names);
    qint64 number = 1;
    for (const QString& taken : names) {
        if (taken == stem)
            number = qMax<qint64>(number, 2);
        else if (taken.startsWith(stem + QLatin1Char('-')))
            number = qMax(number, taken.mid(stem.size() + 1).toLongLong() + 1);
    }
    QString reason;
    for (int attempt = 0; attempt < asideNameAttempts; ++attempt, ++number) {
        const QString aside = number == 1 ? stem : stem + QLatin1Char('-') + QString::number(number);
        if (folder.has(aside))
            continue;
        if (folder.renameNoReplace(name, folder, aside, &reason)) {
            m_movedTo = folder.pathOf(aside);
            keepFewAside(folder, name, aside);
            return;
        }
        if (!folder.has(aside))
            break;
    }
    m_moveFailure = reason.isEmpty() ? OpenFolder::systemReason(EEXIST) : reason;
}

void SettingsFileCheck::keepFewAside(const OpenFolder& folder, const QString& name, const QString& moved) const
{
    const QRegularExpression form(QLatin1Char('^') + QRegularExpression::escape(name)
                                  + QStringLiteral("\\.damaged-(\\d{8}-\\d{6})(?:-([1-9]\\d{0,8}))?$"));
    QStringList names;
    if (!FolderWalk::list(folder, &names))
        return;
    std::vector<AsideFile> kept;
    int keep = keptAside;
    for (const QString& entry : names) {
        const QRegularExpressionMatch match = form.match(entry);
        struct stat status;
        // Only what this user may have made here and alone may change:
        // anything else of the name is no file moved aside by the program.
        if (!match.hasMatch() || !folder.entryStatus(entry, &status) || !S_ISREG(status.st_mode)
            || !OpenFolder::ownEntryProblem(status).isEmpty())
            continue;
        // The file just moved is the newest whatever its name says (the
        // clock may have been set back).
        if (entry == moved) {
            --keep;
            continue;
        }
        const QString number = match.captured(2);
        kept.push_back({entry, match.captured(1), number.isEmpty() ? 1 : number.toLongLong(), status});
    }
    if (int(kept.size()) <= keep)
        return;
    std::sort(kept.begin(), kept.end(), [](const AsideFile& a, const AsideFile& b) { return a.isNewerThan(b); });
    for (auto old = kept.begin() + keep; old != kept.end(); ++old) {
        QString reason;
        if (folder.removeEntry(old->name, old->status, &reason))
            KRV_INFO << "Removed the settings file moved aside longest ago: '" << folder.pathOf(old->name) << "'";
        else
            KRV_WARNING << "The settings file moved aside '" << folder.pathOf(old->name)
                        << "' could not be removed: " << reason;
    }
}

} // namespace krv
