#include "Base/SettingsFiles.h"

#include "Base/LogLine.h"
#include "Base/SettingsFileCheck.h"
#include "Base/SettingsText.h"
#include "Base/SettingsWorkFolder.h"
#include "IO/AtomicFile.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"
#include "IO/ToolkitLockFile.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace krv {

namespace {

const char* const extension = "conf";
const QByteArray standInText = "A stand-in of the settings store; the settings are in the file it names.\n";
// No link chain the user makes is longer; the system gives up at 40.
constexpr int mostLinksFollowed = 40;

// The store's format, of our own: its functions read and write the real
// files. Registered once per process.
QSettings::Format ownFormat(QSettings::ReadFunc read, QSettings::WriteFunc write)
{
    static const QSettings::Format format = QSettings::registerFormat(QString::fromLatin1(extension), read, write);
    return format;
}

// The user's folder of settings files and the system's, as the toolkit's
// store of the native format finds them.
QString userFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : folder;
}

QStringList systemFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation).mid(1);
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.userType() != b.userType())
        return false;
    // As the file holds them: values of the program's own types compare by
    // their bytes.
    QByteArray first;
    QByteArray second;
    QDataStream firstStream(&first, QIODevice::WriteOnly);
    QDataStream secondStream(&second, QIODevice::WriteOnly);
    firstStream << a;
    secondStream << b;
    return first == second;
}

// Applies to values what changed from before to after; whether anything
// did.
bool applyChanges(const QVariantMap& before, const QVariantMap& after, QVariantMap* values)
{
    bool changed = false;
    for (auto value = after.cbegin(); value != after.cend(); ++value) {
        const auto earlier = before.constFind(value.key());
        if (earlier == before.cend() || !sameValue(*earlier, *value)) {
            values->insert(value.key(), *value);
            changed = true;
        }
    }
    for (auto value = before.cbegin(); value != before.cend(); ++value) {
        if (!after.contains(value.key())) {
            values->remove(value.key());
            changed = true;
        }
    }
    return changed;
}

bool sameValues(const QVariantMap& a, const QVariantMap& b)
{
    if (a.size() != b.size())
        return false;
    for (auto value = a.cbegin(); value != a.cend(); ++value) {
        const auto other = b.constFind(value.key());
        if (other == b.cend() || !sameValue(*value, *other))
            return false;
    }
    return true;
}

// What path leads to, through every link, as the toolkit's store wrote
// through them; empty when the chain does not end.
QString finalTarget(const QString& path)
{
    QFileInfo file(path);
    for (int links = 0; file.isSymLink(); ++links) {
        if (links == mostLinksFollowed)
            return QString();
        file.setFile(file.symLinkTarget());
    }
    return file.absoluteFilePath();
}

bool sameState(const struct stat& a, const struct stat& b)
{
    return OpenFolder::sameEntry(a, b) && a.st_mode == b.st_mode && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

// What was under a file's name when the store last read or wrote it: the
// entry, a link as a link, and what it led to. The toolkit's store looks at
// a file's size and time to tell whether to read it again; this tells more.
struct SettingsFiles::Look
{
    // Not known: the file is read again whatever is there.
    bool known = false;
    int entryError = 0;
    struct stat entry = {};
    int targetError = 0;
    struct stat target = {};

    static Look at(const QString& path)
    {
        Look look;
        look.known = true;
        if (krv::SystemCall::linkStatus(path, &look.entry) != 0)
            look.entryError = errno;
        else if (krv::SystemCall::pathStatus(path, &look.target) != 0)
            look.targetError = errno;
        return look;
    }

    bool isSameAs(const Look& other) const
    {
        if (!known || !other.known || entryError != other.entryError || targetError != other.targetError)
            return false;
        return entryError != 0
               || (sameState(entry, other.entry) && (targetError != 0 || sameState(target, other.target)));
    }
};

// One file of the store: its stand-in, and the real files it stands for
// (one of the user's; one in each of the system's folders, read in their
// order).
struct SettingsFiles::File
{
    QString standIn;
    QStringList paths;
    bool users = false;
    // What the store holds as read from, or last written to, the file: its
    // changes since are what the store made.
    QVariantMap base;
    // For each path, what the store holds of it and what was under its name
    // when the store last read or wrote it.
    std::vector<QVariantMap> held;
    std::vector<Look> seen;
    // A file that could neither be read nor moved aside is not used again
    // until its entry changes.
    bool unusable = false;
    bool hasUnusableEntry = false;
    struct stat unusableEntry = {};
    bool writeFailureTold = false;
};

SettingsFiles* SettingsFiles::s_current = nullptr;

SettingsFiles::SettingsFiles(const QString& organization, const QString& application)
{
    makeWorkFolder();
    addFiles(organization, application);
    removeOldTemporaries();

    const QString root = standInRoot();
    // The store reads a stand-in only when it holds something.
    for (const auto& file : m_files) {
        QDir().mkpath(QFileInfo(file->standIn).absolutePath());
        QFile standIn(file->standIn);
        if (standIn.open(QIODevice::WriteOnly))
            standIn.write(standInText);
    }
    s_current = this;
    const QSettings::Format format = ownFormat(&SettingsFiles::readFile, &SettingsFiles::writeFile);
    QSettings::setPath(format, QSettings::UserScope, root + QStringLiteral("/user"));
    QSettings::setPath(format, QSettings::SystemScope, root + QStringLiteral("/system"));
    m_store = std::make_unique<QSettings>(format, QSettings::UserScope, organization, application);
    m_storeOpen = true;
}

void SettingsFiles::makeWorkFolder()
{
    const QStringList places = SettingsWorkFolder::places();
    SettingsWorkFolder::removeLeftovers(places);
    QStringList failures;
    m_work = std::make_unique<SettingsWorkFolder>(SettingsWorkFolder::make(places, &failures));
    if (!m_work->isValid()) {
        queueReport(QStringLiteral("No private folder could be made for the settings store in any of its places "
                                   "(%1): the program starts with default settings and keeps them in memory only.")
                        .arg(failures.join(QStringLiteral("; "))));
        return;
    }
    if (!failures.isEmpty())
        KRV_WARNING << "The private folder of the settings store could not be made in "
                    << failures.join(QStringLiteral("; ")) << "; it was made in '" << m_work->path() << "'.";
    m_textFolder = m_work->path() + QStringLiteral("/text");
    QDir().mkpath(m_textFolder);
}

QString SettingsFiles::standInRoot() const
{
    // Without the private folder there are no stand-ins, and the store
    // keeps its settings in memory.
    return m_work->isValid() ? m_work->path() : QStringLiteral("/dev/null/krv-settings");
}

void SettingsFiles::addFiles(const QString& organization, const QString& application)
{
    const QString group = organization.isEmpty() ? QStringLiteral("Unknown Organization") : organization;
    const QString dot = QLatin1Char('.') + QString::fromLatin1(extension);
    const QString applicationFile = group + QLatin1Char('/') + application + dot;
    const QString organizationFile = group + dot;
    const QString root = standInRoot();
    const QString userStandIns = root + QStringLiteral("/user/");
    const QString systemStandIns = root + QStringLiteral("/system/");
    const auto add = [this](const QString& standIn, const QStringList& paths, bool users) {
        auto file = std::make_unique<File>();
        file->standIn = QFileInfo(standIn).absoluteFilePath();
        file->paths = paths;
        file->users = users;
        file->held.resize(std::size_t(paths.size()));
        file->seen.resize(std::size_t(paths.size()));
        m_files.push_back(std::move(file));
    };
    const QString user = userFolder() + QLatin1Char('/');
    QStringList systemApplication;
    QStringList systemOrganization;
    for (const QString& folder : systemFolders()) {
        systemApplication << folder + QLatin1Char('/') + applicationFile;
        systemOrganization << folder + QLatin1Char('/') + organizationFile;
    }
    if (!application.isEmpty())
        add(userStandIns + applicationFile, {user + applicationFile}, true);
    add(userStandIns + organizationFile, {user + organizationFile}, true);
    if (!application.isEmpty())
        add(systemStandIns + applicationFile, systemApplication, false);
    add(systemStandIns + organizationFile, systemOrganization, false);
}

void SettingsFiles::removeOldTemporaries() const
{
    const auto removeBeside = [](const QString& path) {
        const QFileInfo file(path);
        const OpenFolder folder = OpenFolder::openChosen(file.absolutePath());
        // A folder that is not there holds nothing to remove.
        if (!folder.isOpen())
            return;
        const QString name = file.fileName();
        AtomicFile::removeOldTemporaries(
            folder, [&name](const QString& target) { return target == name; },
            QStringLiteral("a write of the settings"));
    };
    for (const auto& file : m_files) {
        if (!file->users)
            continue;
        const QString path = QFileInfo(file->paths.value(0)).absoluteFilePath();
        removeBeside(path);
        // Through the user's link, the file it leads to is written beside
        // itself.
        const QString target = finalTarget(path);
        if (!target.isEmpty() && target != path)
            removeBeside(target);
    }
}

SettingsFiles::~SettingsFiles()
{
    // The store writes what it has not written yet as it goes.
    m_store.reset();
    close();
    if (s_current == this)
        s_current = nullptr;
}

QString SettingsFiles::storeFile() const
{
    return m_files.front()->paths.value(0);
}

QString SettingsFiles::takeReport()
{
    const QMutexLocker locker(&m_reportMutex);
    const QString report = m_reports.join(QLatin1Char('\n'));
    m_reports.clear();
    m_deliveryPosted = false;
    return report;
}

void SettingsFiles::deliverReports()
{
    if (!s_current)
        return;
    const QString report = s_current->takeReport();
    if (report.isEmpty())
        return;
    KRV_WARNING << report;
    KRV_UWARNING << report;
}

bool SettingsFiles::changedSinceRead() const
{
    if (m_closed)
        return false;
    for (const auto& file : m_files) {
        for (int i = 0; i < file->paths.size(); ++i) {
            if (!Look::at(file->paths[i]).isSameAs(file->seen[std::size_t(i)]))
                return true;
        }
    }
    return false;
}

void SettingsFiles::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_work->remove();
}

bool SettingsFiles::readFile(QIODevice& device, QVariantMap& values)
{
    File* file = s_current ? s_current->fileOf(device) : nullptr;
    if (!file)
        return false;
    values = s_current->read(*file);
    s_current->markStandInsChanged();
    return true;
}

bool SettingsFiles::writeFile(QIODevice& device, const QVariantMap& values)
{
    File* file = s_current ? s_current->fileOf(device) : nullptr;
    if (!file || !s_current->write(*file, values))
        return false;
    // What the stand-in holds only keeps the store from taking it for empty.
    return device.write(standInText) == standInText.size();
}

SettingsFiles::File* SettingsFiles::fileOf(QIODevice& device)
{
    const auto* opened = qobject_cast<QFileDevice*>(&device);
    if (!opened)
        return nullptr;
    const QString standIn = QFileInfo(opened->fileName()).absoluteFilePath();
    for (const auto& file : m_files) {
        if (file->standIn == standIn)
            return file.get();
    }
    return nullptr;
}

QVariantMap SettingsFiles::read(File& file)
{
    if (m_closed)
        return file.base;
    // While the program runs, only files that changed are read again.
    const bool running = m_storeOpen;
    bool changed = !running;
    for (int i = 0; i < file.paths.size() && !changed; ++i)
        changed = !Look::at(file.paths[i]).isSameAs(file.seen[std::size_t(i)]);
    if (!changed)
        return file.base;
    QVariantMap values;
    bool movedAside = false;
    // A file of an earlier folder wins over one of a later folder.
    for (int i = file.paths.size() - 1; i >= 0; --i) {
        movedAside = readPath(file, i, running) || movedAside;
        const QVariantMap& held = file.held[std::size_t(i)];
        for (auto value = held.cbegin(); value != held.cend(); ++value)
            values.insert(value.key(), *value);
    }
    file.base = values;
    // As the user is told: what the store holds goes into a new file, also
    // when nothing changes later.
    if (movedAside)
        write(file, values);
    return values;
}

bool SettingsFiles::readPath(File& file, int index, bool running)
{
    const QString& path = file.paths[index];
    const Look look = Look::at(path);
    Look& seen = file.seen[std::size_t(index)];
    if (running && look.isSameAs(seen))
        return false;
    seen = look;
    const SettingsFileCheck check(path, file.users ? SettingsFileCheck::Aside::Move : SettingsFileCheck::Aside::Leave,
                                  m_textFolder);
    // Told once while the user's file stays unusable; every file moved
    // aside is told.
    if (!check.problem().isEmpty() && (check.isReadable() || !file.users || !file.unusable))
        queueReport(check.report(running ? SettingsFileCheck::Moment::Run : SettingsFileCheck::Moment::Start));
    // The store keeps what it holds of the user's file while the program
    // runs when the file went, was moved aside or cannot be read: the next
    // write puts it into a new file.
    if (check.wasRead() || !running || !file.users)
        file.held[std::size_t(index)] = check.values();
    if (file.users && !check.isReadable())
        markUnusable(file, check);
    else if (file.users)
        file.unusable = false;
    return running && !check.movedTo().isEmpty();
}

bool SettingsFiles::write(File& file, const QVariantMap& values)
{
    if (m_closed || !file.users || file.paths.size() != 1)
        return false;
    const QFileInfo path(file.paths.first());
    const QString name = path.fileName();
    QString reason;
    // The toolkit's store made the folder as well.
    QDir().mkpath(path.absolutePath());
    const OpenFolder folder = OpenFolder::openChosen(path.absolutePath(), &reason);
    if (!folder.isOpen())
        return failedToWrite(file, QStringLiteral("its folder could not be opened: ") + reason);
    if (file.unusable) {
        struct stat now;
        if (folder.entryStatus(name, &now) && file.hasUnusableEntry && sameState(now, file.unusableEntry))
            return false;
    }

    ToolkitLockFile lock(folder, name + QStringLiteral(".lock"));
    if (!lock.lock(lockWaitMilliseconds, &reason) && !m_lockTroubleLogged) {
        m_lockTroubleLogged = true;
        KRV_WARNING << "The settings file '" << path.filePath() << "' is written without its lock file: " << reason;
    }
    const Look look = Look::at(path.filePath());
    const SettingsFileCheck check(folder, name, SettingsFileCheck::Aside::Move, m_textFolder);
    if (!check.problem().isEmpty()) {
        // Told once while the file stays unusable; every file moved aside
        // is told.
        if (check.isReadable() || !file.unusable)
            queueReport(check.report(SettingsFileCheck::Moment::Run));
        if (!check.isReadable()) {
            markUnusable(file, check);
            return false;
        }
    }
    file.unusable = false;

    // The changes the store made since it last read or wrote the file go
    // into what the file holds now; a file that is not there gets all.
    QVariantMap merged = check.wasRead() ? check.values() : file.base;
    const bool wrote = applyChanges(file.base, values, &merged) || !check.wasRead();
    if (wrote) {
        QByteArray text;
        if (!composeSettingsText(merged, &text, &reason, m_textFolder))
            return failedToWrite(file, reason);
        // The check reads no larger file: the next start would move it
        // aside, and its settings with it.
        if (text.size() > SettingsFileCheck::largestFile)
            return failedToWrite(file, QStringLiteral("they would take %1 bytes, more than the %2 that a settings "
                                                      "file may hold, so the file keeps what it held")
                                           .arg(text.size())
                                           .arg(SettingsFileCheck::largestFile));
        if (!writeText(folder, name, text, &reason))
            return failedToWrite(file, reason);
        file.writeFailureTold = false;
    }
    file.base = values;
    file.held.front() = values;
    // What another program changed since the store last read the file is
    // in the file but not yet in the store: the next look reads it.
    file.seen.front() = !sameValues(merged, values) ? Look() : wrote ? Look::at(path.filePath()) : look;
    return true;
}

bool SettingsFiles::writeText(const OpenFolder& folder, const QString& name, const QByteArray& text,
                              QString* reason) const
{
    struct stat entry;
    if (folder.entryStatus(name, &entry) && S_ISLNK(entry.st_mode)) {
        // The user's own link: the file it leads to is written.
        const QString target = finalTarget(folder.pathOf(name));
        if (target.isEmpty()) {
            *reason = QStringLiteral("it is a link that leads through more than %1 links").arg(mostLinksFollowed);
            return false;
        }
        const OpenFolder targetFolder = OpenFolder::openChosen(QFileInfo(target).absolutePath(), reason);
        return targetFolder.isOpen() && writeText(targetFolder, QFileInfo(target).fileName(), text, reason);
    }
    AtomicFile file(folder, name);
    if (file.open() && file.write(text.constData(), text.size()) && file.commit())
        return true;
    *reason = file.errorString();
    return false;
}

bool SettingsFiles::failedToWrite(File& file, const QString& reason)
{
    if (!file.writeFailureTold) {
        file.writeFailureTold = true;
        queueReport(QStringLiteral("The settings could not be written to '%1': %2. The program keeps them in memory "
                                   "and tries again with its next change of a setting.")
                        .arg(file.paths.value(0), reason));
    }
    return false;
}

void SettingsFiles::markUnusable(File& file, const SettingsFileCheck& check)
{
    file.unusable = true;
    file.hasUnusableEntry = check.entry(&file.unusableEntry);
}

void SettingsFiles::markStandInsChanged()
{
    // The toolkit's store reads a file again only when its size or time
    // changed since it last read or wrote it: at a time no file is written
    // at, every stand-in looks changed, and every sync reaches read().
    ++m_standInTime;
    const struct timespec times[2] = {{time_t(m_standInTime), 0}, {time_t(m_standInTime), 0}};
    for (const auto& file : m_files) {
        const QByteArray standIn = QFile::encodeName(file->standIn);
        krv::SystemCall::uninterrupted("utimensat", [&] {
            return ::utimensat(AT_FDCWD, standIn.constData(), times, AT_SYMLINK_NOFOLLOW);
        });
    }
}

void SettingsFiles::queueReport(const QString& report)
{
    const QMutexLocker locker(&m_reportMutex);
    m_reports << report;
    // A store that writes from the event loop is told after that turn.
    QCoreApplication* application = QCoreApplication::instance();
    if (m_storeOpen && !m_deliveryPosted && application && !QCoreApplication::closingDown()) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(
            application, [] { SettingsFiles::deliverReports(); }, Qt::QueuedConnection);
    }
}

} // namespace krv
