#include "Base/SettingsFiles.h"

#include "Base/LogLine.h"
#include "Base/SettingsFileCheck.h"
#include "Base/SettingsText.h"
#include "IO/AtomicFile.h"
#include "IO/ToolkitLockFile.h"
#include "IO/OpenFolder.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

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
    // A file that could neither be read nor moved aside is not used again
    // until its entry changes.
    bool unusable = false;
    bool hasUnusableEntry = false;
    struct stat unusableEntry = {};
    bool writeFailureTold = false;
};

SettingsFiles* SettingsFiles::s_current = nullptr;

SettingsFiles::SettingsFiles(const QString& organization, const QString& application)
    : m_standIns(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/krv-settings-XXXXXX"))),
      m_maker(::getpid())
{
    m_standIns->setAutoRemove(false);
    const QString group = organization.isEmpty() ? QStringLiteral("Unknown Organization") : organization;
    const QString dot = QLatin1Char('.') + QString::fromLatin1(extension);
    const QString applicationFile = group + QLatin1Char('/') + application + dot;
    const QString organizationFile = group + dot;
    // Where the stand-ins go; under a folder that cannot be made none can
    // be, and the store keeps its settings in memory.
    const QString root = m_standIns->isValid() ? m_standIns->path() : QStringLiteral("/dev/null/krv-settings");
    const QString userStandIns = root + QStringLiteral("/user/");
    const QString systemStandIns = root + QStringLiteral("/system/");
    const auto add = [this](const QString& standIn, const QStringList& paths, bool users) {
        auto file = std::make_unique<File>();
        file->standIn = QFileInfo(standIn).absoluteFilePath();
        file->paths = paths;
        file->users = users;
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

    // The store reads a stand-in only when it holds something.
    for (const auto& file : m_files) {
        QDir().mkpath(QFileInfo(file->standIn).absolutePath());
        QFile standIn(file->standIn);
        if (standIn.open(QIODevice::WriteOnly))
            standIn.write(standInText);
    }
    if (!m_standIns->isValid())
        queueReport(QStringLiteral("No private temporary folder could be made for the settings store (%1): the "
                                   "program starts with default settings and keeps them in memory only.")
                        .arg(m_standIns->errorString()));

    s_current = this;
    const QSettings::Format format = ownFormat(&SettingsFiles::readFile, &SettingsFiles::writeFile);
    QSettings::setPath(format, QSettings::UserScope, root + QStringLiteral("/user"));
    QSettings::setPath(format, QSettings::SystemScope, root + QStringLiteral("/system"));
    m_store = std::make_unique<QSettings>(format, QSettings::UserScope, organization, application);
    m_storeOpen = true;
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

void SettingsFiles::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // A child forked from this process shares the stand-ins with it.
    if (!m_standIns->isValid() || ::getpid() != m_maker)
        return;
    const QFileInfo standIns(m_standIns->path());
    QStringList left;
    if (!OpenFolder::openChosen(standIns.absolutePath()).removeTree(standIns.fileName(), &left))
        KRV_WARNING << "The stand-ins of the settings store were not all removed: " << left.join(QStringLiteral("; "));
}

bool SettingsFiles::readFile(QIODevice& device, QVariantMap& values)
{
    File* file = s_current ? s_current->fileOf(device) : nullptr;
    if (!file)
        return false;
    values = s_current->read(*file);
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
    const SettingsFileCheck::Moment moment = m_storeOpen ? SettingsFileCheck::Moment::Run
                                                         : SettingsFileCheck::Moment::Start;
    QVariantMap values;
    bool failed = false;
    // A file of an earlier folder wins over one of a later folder.
    for (int i = file.paths.size() - 1; i >= 0; --i) {
        const SettingsFileCheck check(file.paths[i], file.users ? SettingsFileCheck::Aside::Move
                                                               : SettingsFileCheck::Aside::Leave);
        if (!check.problem().isEmpty())
            queueReport(check.report(moment));
        if (!check.isReadable()) {
            markUnusable(file, check);
            failed = true;
        }
        for (auto value = check.values().cbegin(); value != check.values().cend(); ++value)
            values.insert(value.key(), *value);
    }
    // A failure while the program runs leaves the store with what it held.
    if (failed && moment == SettingsFileCheck::Moment::Run)
        return file.base;
    if (!failed)
        file.unusable = false;
    file.base = values;
    return values;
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
    const SettingsFileCheck check(folder, name, SettingsFileCheck::Aside::Move);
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
    if (!applyChanges(file.base, values, &merged) && check.wasRead()) {
        file.base = values;
        return true;
    }
    QByteArray text;
    if (!composeSettingsText(merged, &text, &reason) || !writeText(folder, name, text, &reason))
        return failedToWrite(file, reason);
    file.base = values;
    file.writeFailureTold = false;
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
