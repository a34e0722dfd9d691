#include "RepositoryStaging.h"

#include "PatientFiles.h"
#include "RepositorySteps.h"

#include "Base/FreeFileName.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "IO/DataTreeIO.h"
#include "IO/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString prefix = QStringLiteral(".patient-import-");
const QString patientsSubfolder = QStringLiteral("patients/");
const QString dataSubfolder = QStringLiteral("data/");
const QString journalName = QStringLiteral("journal");
const QString lockName = QStringLiteral("lock");
const QString patientSuffix = QStringLiteral(".xml");
const QString dataKey = QStringLiteral("data");
const QString patientsKey = QStringLiteral("patients");

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString folderOf(const krv::URI& repository)
{
    return withSlash(repository.path(QUrl::FullyDecoded));
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether anything, even a link that leads nowhere, has the name.
bool taken(const QString& path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

// Gives the file or folder from the name to, which must be free: nothing
// that took the name meanwhile is replaced.
bool renameNew(const QString& from, const QString& to, QString& reason)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system that cannot rename without replacing: a file can
        // still be linked under the new name, which fails when it is taken;
        // a folder is renamed after a look, as nothing else can.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        if (errno == EPERM && !taken(to) && ::rename(source.constData(), target.constData()) == 0)
            return true;
    }
    reason = QStringLiteral("%1 could not be moved to %2: %3").arg(from, to, systemReason());
    return false;
}

// The regular files below folder, links not followed.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator entries(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext())
        files << entries.next();
    return files;
}

QStringList namesIn(const QJsonObject& journal, const QString& key)
{
    QStringList names;
    for (const QJsonValue& name : journal.value(key).toArray())
        names << name.toString();
    return names;
}

// A name of the journal is one entry of a staging folder: never a path.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'));
}

} // namespace

// What one start of the program finds of earlier imports.
struct RepositoryStaging::Recovery
{
    QString patientFolder;
    QString binaryFolder;
    // The files that readable patients name, canonical; read once, when a
    // staging folder is to be removed.
    QSet<QString> named;
    bool namedRead = false;
};

RepositoryStaging::RepositoryStaging() = default;

RepositoryStaging::~RepositoryStaging()
{
    if (m_opened && !m_committed)
        discard();
}

const QString& RepositoryStaging::folderPrefix()
{
    return prefix;
}

bool RepositoryStaging::open(QString& reason)
{
    m_patientFolder = folderOf(DataTreeIO::patientDirUri());
    m_binaryFolder = folderOf(DataTreeIO::binaryDataDirUri());
    QTemporaryDir folder(m_patientFolder + prefix + QStringLiteral("XXXXXX"));
    if (!folder.isValid()) {
        reason = QStringLiteral("No folder could be made in %1: %2").arg(m_patientFolder, folder.errorString());
        return false;
    }
    folder.setAutoRemove(false);
    m_name = QFileInfo(folder.path()).fileName() + QLatin1Char('/');
    m_opened = true;
    m_lock = std::make_unique<QLockFile>(m_patientFolder + m_name + lockName);
    m_lock->setStaleLockTime(0);
    const QString patients = m_patientFolder + m_name + patientsSubfolder;
    const QString data = m_binaryFolder + m_name + dataSubfolder;
    // The name is new in the patient repository; in the binary-data
    // repository, unless that is the same folder, it must be new as well:
    // only what this import made is ever removed again.
    const bool shared =
        QFileInfo(m_patientFolder).canonicalFilePath() == QFileInfo(m_binaryFolder).canonicalFilePath();
    m_madeBinaryFolder = !shared && QDir().mkdir(m_binaryFolder + m_name);
    if (!m_lock->tryLock(0) || !QDir().mkdir(patients) || (!shared && !m_madeBinaryFolder) || !QDir().mkdir(data)) {
        reason = QStringLiteral("The folders %1 and %2 could not be made.").arg(patients, data);
        return false;
    }
    RepositorySteps::reached("import: staging made");
    return true;
}

RepositoryStaging::Place RepositoryStaging::addDataFolder(const QString& name, QString& reason)
{
    // A folder of that name would be taken for a staging folder.
    const QString base = name.startsWith(prefix) ? QLatin1Char('_') + name : name;
    const QString free = krv::freeName(base, [this](const QString& candidate) {
        return m_reserved.contains(m_binaryFolder + candidate) || taken(m_binaryFolder + candidate);
    });
    const Place place{m_binaryFolder + m_name + dataSubfolder + free, m_binaryFolder + free};
    if (free.isEmpty() || !QDir().mkdir(place.staged)) {
        reason = QStringLiteral("No folder could be made for %1 in %2.").arg(name, m_binaryFolder + m_name);
        return {};
    }
    m_reserved.insert(place.final);
    m_dataFolders.push_back(place);
    return place;
}

RepositoryStaging::Place RepositoryStaging::addPatientFile(const QString& fileName)
{
    const QString base = fileName.left(fileName.size() - patientSuffix.size());
    const QString free = krv::freeName(base, [this](const QString& candidate) {
        const QString path = m_patientFolder + candidate + patientSuffix;
        return m_reserved.contains(path) || taken(path);
    });
    if (free.isEmpty())
        return {};
    const Place place{m_patientFolder + m_name + patientsSubfolder + free + patientSuffix,
                      m_patientFolder + free + patientSuffix};
    m_reserved.insert(place.final);
    m_patientFiles.push_back(place);
    return place;
}

QString RepositoryStaging::stagedPath(const QString& finalPath) const
{
    for (const std::vector<Place>* places : {&m_dataFolders, &m_patientFiles}) {
        for (const Place& place : *places) {
            if (finalPath == place.final)
                return place.staged;
            if (finalPath.startsWith(place.final + QLatin1Char('/')))
                return place.staged + finalPath.mid(place.final.size());
        }
    }
    return QString();
}

bool RepositoryStaging::commit(QString& reason)
{
    // A folder whose files no patient names brings nothing.
    std::vector<Place> dataFolders;
    for (const Place& place : m_dataFolders) {
        if (!QDir().rmdir(place.staged))
            dataFolders.push_back(place);
    }
    m_dataFolders.swap(dataFolders);

    const QString journal = m_patientFolder + m_name + journalName;
    if (!writeJournal(reason))
        return false;
    RepositorySteps::reached("import: journal written");
    bool takenBack = true;
    if (!moveInPlace(reason, takenBack)) {
        // Where something could not be taken back, the journal and the
        // staging stay, and the next start completes the import instead.
        if (!takenBack || !QFile::remove(journal))
            m_committed = true;
        return false;
    }
    m_committed = true;
    QFile::remove(journal);
    RepositorySteps::reached("import: journal removed");
    discard();
    return true;
}

bool RepositoryStaging::writeJournal(QString& reason) const
{
    QJsonArray data;
    for (const Place& place : m_dataFolders)
        data.append(QFileInfo(place.final).fileName());
    QJsonArray patients;
    for (const Place& place : m_patientFiles)
        patients.append(QFileInfo(place.final).fileName());
    const QByteArray text = QJsonDocument(QJsonObject{{dataKey, data}, {patientsKey, patients}}).toJson();
    // Written under another name and renamed: whole or not there.
    const QString journal = m_patientFolder + m_name + journalName;
    krv::AtomicFile file(journal);
    if (!file.open() || !file.write(text.constData(), text.size()) || !file.commit()) {
        reason = QStringLiteral("The journal %1 could not be written: %2").arg(journal, file.errorString());
        return false;
    }
    return true;
}

bool RepositoryStaging::moveInPlace(QString& reason, bool& takenBack)
{
    std::vector<const Place*> moved;
    const auto move = [&](const Place& place, const char* step) {
        if (!renameNew(place.staged, place.final, reason))
            return false;
        moved.push_back(&place);
        RepositorySteps::reached(step);
        return true;
    };
    bool done = true;
    for (const Place& place : m_dataFolders)
        done = done && move(place, "import: data folder moved");
    for (const Place& place : m_patientFiles)
        done = done && move(place, "import: patient file moved");
    if (done)
        return true;
    for (auto place = moved.crbegin(); place != moved.crend(); ++place) {
        QString notBack;
        if (!renameNew((*place)->final, (*place)->staged, notBack)) {
            reason += QLatin1Char('\n') + notBack;
            takenBack = false;
        }
    }
    return false;
}

void RepositoryStaging::discard()
{
    m_lock.reset();
    if (m_madeBinaryFolder)
        QDir(m_binaryFolder + m_name).removeRecursively();
    QDir(m_patientFolder + m_name).removeRecursively();
    m_opened = false;
    RepositorySteps::reached("import: staging removed");
}

// ---- the next start -----------------------------------------------------------

void RepositoryStaging::recover()
{
    Recovery recovery;
    recovery.patientFolder = folderOf(DataTreeIO::patientDirUri());
    recovery.binaryFolder = folderOf(DataTreeIO::binaryDataDirUri());
    QStringList names;
    for (const QString& folder : {recovery.patientFolder, recovery.binaryFolder}) {
        const QStringList entries = QDir(folder).entryList({prefix + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (!names.contains(entry) && !QFileInfo(folder + entry).isSymLink())
                names << entry;
        }
    }
    for (const QString& name : names)
        recoverStaging(recovery, name);
}

void RepositoryStaging::recoverStaging(Recovery& recovery, const QString& name)
{
    const QString patientStaging = recovery.patientFolder + name + QLatin1Char('/');
    const QString binaryStaging = recovery.binaryFolder + name + QLatin1Char('/');
    QLockFile lock(patientStaging + lockName);
    lock.setStaleLockTime(0);
    if (QFileInfo(patientStaging).isDir() && !lock.tryLock(0)) {
        KRV_WARNING << "The import staged in " << patientStaging << " is still going on in a running program; "
                    << "it was left as it is.";
        return;
    }
    const bool completed = QFileInfo::exists(patientStaging + journalName);
    if (completed && !completeStaging(recovery, patientStaging, binaryStaging))
        return;
    lock.unlock();
    QStringList folders;
    for (const QString& folder : {binaryStaging, patientStaging}) {
        if (!folders.contains(folder) && QFileInfo(folder).isDir())
            folders << folder;
    }
    const int files = [&folders] {
        int count = 0;
        for (const QString& folder : folders)
            count += filesBelow(folder).size();
        return count;
    }();
    if (!removeStaging(recovery, folders))
        return;
    if (!completed) {
        KRV_WARNING << "An import that was ended before it was complete was removed: nothing of it was in the "
                       "repositories. Removed "
                    << folders.join(QStringLiteral(" and ")) << " with " << files << " files.";
    }
}

bool RepositoryStaging::completeStaging(Recovery& recovery, const QString& patientStaging,
                                        const QString& binaryStaging)
{
    QFile file(patientStaging + journalName);
    const QJsonDocument document =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
    if (!document.isObject()) {
        KRV_ERROR << "The journal " << file.fileName() << " of an import that was ended cannot be read; "
                  << "the import was left as it is in " << patientStaging << " and " << binaryStaging << ".";
        return false;
    }
    const QJsonObject journal = document.object();
    struct Move
    {
        QString from;
        QString to;
    };
    std::vector<Move> moves;
    for (const QString& name : namesIn(journal, dataKey))
        moves.push_back({binaryStaging + dataSubfolder + name, recovery.binaryFolder + name});
    for (const QString& name : namesIn(journal, patientsKey))
        moves.push_back({patientStaging + patientsSubfolder + name, recovery.patientFolder + name});
    QStringList placed;
    for (const Move& move : moves) {
        const QString name = QFileInfo(move.to).fileName();
        // What is not in the staging any more was put in place before the
        // program ended.
        if (!isPlainName(name) || !taken(move.from))
            continue;
        QString reason;
        if (!renameNew(move.from, move.to, reason)) {
            KRV_ERROR << "An import that was ended could not be completed, and was left as it is in "
                      << patientStaging << " and " << binaryStaging << ": " << reason;
            return false;
        }
        placed << move.to;
    }
    QFile::remove(file.fileName());
    KRV_WARNING << "An import that was ended while its files were put in place was completed. Put in place:\n"
                << placed.join(QLatin1Char('\n'));
    return true;
}

bool RepositoryStaging::removeStaging(Recovery& recovery, const QStringList& folders)
{
    if (!recovery.namedRead) {
        QStringList unread;
        recovery.named = PatientFiles::filesOfStoredPatients(PatientFiles::repositories(), unread);
        recovery.namedRead = true;
    }
    QStringList namedFiles;
    for (const QString& folder : folders) {
        for (const QString& file : filesBelow(folder)) {
            if (recovery.named.contains(QFileInfo(file).canonicalFilePath()))
                namedFiles << file;
        }
    }
    if (!namedFiles.isEmpty()) {
        KRV_ERROR << "The staging folders " << folders.join(QStringLiteral(" and ")) << " of an import were kept: "
                  << "these files in them are named by patients:\n"
                  << namedFiles.join(QLatin1Char('\n'));
        return false;
    }
    for (const QString& folder : folders)
        QDir(folder).removeRecursively();
    return true;
}
