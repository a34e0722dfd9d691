#include "RepositoryStaging.h"

#include "IO/FolderWalk.h"
#include "IO/LeftEntries.h"
#include "IO/TreeRemoval.h"
#include "PatientFiles.h"
#include "RepositorySteps.h"
#include "WaitingWork.h"
#include "WorkFolders.h"

#include "Base/FreeFileName.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderPath.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenPlace.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cerrno>
#include <list>

#include <unistd.h>

namespace {

const QString patientsSubfolder = QStringLiteral("patients");
const QString dataSubfolder = QStringLiteral("data");
const QString journalName = QStringLiteral("journal");
// What each staging folder records of the folders of its import, written as
// soon as the folder is made: the patient folder and the binary data
// folder, so that a later start finds the import's other half, and puts it
// in place, where the import was, whatever the settings name then.
const QString recordName = QStringLiteral("folders");
const QString patientFolderKey = QStringLiteral("patients");
const QString binaryFolderKey = QStringLiteral("binary-data");
const QString patientSuffix = QStringLiteral(".xml");
const QString dataKey = QStringLiteral("data");
const QString patientsKey = QStringLiteral("patients");
// The journal of copies put in place for a patient's change names each
// data folder with what it is.
const QString copiesKey = QStringLiteral("copies");
const QString nameKey = QStringLiteral("name");
const QString deviceKey = QStringLiteral("device");
const QString inodeKey = QStringLiteral("inode");
// Each entry below a data folder, as "<device>:<inode>".
const QString entriesKey = QStringLiteral("entries");
// The staging folders are nobody else's business.
constexpr mode_t privateFolderMode = 0700;
// A data folder becomes a folder of the repository: the usual mode less
// the umask, as the user's other folders there.
constexpr mode_t repositoryFolderMode = 0777;

// The path by which the importer writes into an opened staging folder: no
// link put under a staging name can lead a write elsewhere.
QString writePath(const krv::OpenFolder& folder)
{
    return folder.descriptorPath();
}

// A name from an export as a name of one entry: a control character or a
// backslash, which no location can carry, becomes "_".
QString entryNameFrom(QString name)
{
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    }
    return name;
}

// Makes the folder name in parent and opens it: a new, empty folder of
// this user's. Not open, with the reason, when it could not be made or
// something else took its name between the two steps.
krv::OpenFolder makeOwnFolder(const krv::OpenFolder& parent, const QString& name, mode_t mode, struct stat* status,
                              QString* reason)
{
    if (!parent.makeFolder(name, mode, reason))
        return krv::OpenFolder();
    RepositorySteps::reached("import: staging folder made");
    krv::OpenFolder folder = krv::FolderWalk::openFolder(parent, name, reason);
    if (!folder.isOpen())
        return krv::OpenFolder();
    QStringList entries;
    if (!folder.status(status) || status->st_uid != ::geteuid() || !krv::FolderWalk::list(folder, &entries)
        || !entries.isEmpty()) {
        *reason = QStringLiteral("another entry took its name as it was made");
        return krv::OpenFolder();
    }
    return folder;
}

// The names a journal of an import may hold: one entry each of a staging
// folder, and none that the start takes for one of its own.
bool isDataName(const QString& name)
{
    return krv::OpenFolder::isEntryName(name) && !RepositoryWork::isWorkName(name);
}

bool isPatientName(const QString& name)
{
    return krv::OpenFolder::isEntryName(name) && !name.startsWith(QLatin1Char('.')) && name.endsWith(patientSuffix);
}

// The names of the journal under key; false when it holds anything else
// there.
bool namesIn(const QJsonObject& journal, const QString& key, bool (*valid)(const QString&), QStringList* names)
{
    const QJsonValue value = journal.value(key);
    if (!value.isArray())
        return false;
    for (const QJsonValue& name : value.toArray()) {
        if (!name.isString() || !valid(name.toString()))
            return false;
        *names << name.toString();
    }
    return true;
}

// How the start tells what it leaves of imports.
const krv::LeftEntries::Wording otherName{
    "INFO", QStringLiteral("%1 was left as it is: %2."),
    QStringLiteral("%1 entries named like the staging of an import were left as they are, each for this reason: "
                   "%2. The first of them: %3.")};
const QString otherNameReason =
    QStringLiteral("its name is not of the form that this program gives the staging of an import");
const krv::LeftEntries::Wording stillGoingOn{
    "WARNING",
    QStringLiteral("The import staged in %1 is still going on in a running program; it was left as it is."),
    QStringLiteral("%1 imports are still going on in running programs; they were left as they are. The first of "
                   "them: %3.")};
const krv::LeftEntries::Wording othersWork{
    "INFO",
    QStringLiteral("%1 was left as it is: %2, whose program finishes or removes its import or copies."),
    QStringLiteral("%1 imports or copies of other users were left as they are, for their programs to finish or "
                   "remove: %2. The first of them: %3.")};
const krv::LeftEntries::Wording lockRefused{
    "ERROR", QStringLiteral("%1: %2; the import staged under its name was left as it is."),
    QStringLiteral("%1 lock files of imports were left as they are, and the imports staged under their names with "
                   "them, each for this reason: %2. The first of them: %3.")};
const krv::LeftEntries::Wording stagingRefused{
    "ERROR", QStringLiteral("%1: %2; the import staged under this name was left as it is."),
    QStringLiteral("%1 staging folders of imports were left as they are, each for this reason: %2. The first of "
                   "them: %3.")};
const krv::LeftEntries::Wording journalRefused{
    "ERROR", QStringLiteral("%1: %2; the import it journals was left as it is."),
    QStringLiteral("%1 journals of imports were left as they are, and the imports they journal with them, each for "
                   "this reason: %2. The first of them: %3.")};

// A regular file below a folder of a repository: its path, its path below
// that folder, and its status.
struct FileBelow
{
    QString path;
    QString below;
    struct stat status;
};

// The regular files below folder, which path and below name, links not
// followed.
void filesBelow(const krv::OpenFolder& folder, const QString& path, const QString& below,
                std::vector<FileBelow>* files)
{
    QStringList names;
    krv::FolderWalk::list(folder, &names);
    for (const QString& name : names) {
        struct stat status;
        if (!folder.entryStatus(name, &status))
            continue;
        if (S_ISREG(status.st_mode)) {
            files->push_back({path + name, below + name, status});
        } else if (S_ISDIR(status.st_mode)) {
            const krv::OpenFolder inner = krv::FolderWalk::openFolder(folder, name);
            if (inner.isOpen())
                filesBelow(inner, path + name + QLatin1Char('/'), below + name + QLatin1Char('/'), files);
        }
    }
}

// Writes the record of an import's folders into its staging folder.
bool writeRecord(const krv::OpenFolder& staging, const QJsonObject& record, QString* reason)
{
    if (RepositoryWork::writeJournal(staging, recordName, QJsonDocument(record).toJson(QJsonDocument::Compact),
                                     reason))
        return true;
    *reason = QStringLiteral("%1 could not be written: %2").arg(staging.pathOf(recordName), *reason);
    return false;
}

// Whether the folder open as folder is the folder recorded, by what it is.
bool isFolder(const krv::RepositoryPlace::Folder& recorded, const krv::OpenFolder& folder)
{
    return recorded.isKnown() && folder.isOpen()
           && recorded.identity.compareWithOpen(folder.descriptor()) == krv::FolderIdentity::Comparison::Same;
}

} // namespace

// What one start of the program finds of earlier imports.
struct RepositoryStaging::Recovery
{
    // The folders the settings name at this start, as opened and compared;
    // the binary data folder is not open where it could not be.
    krv::OpenFolder patients;
    QString patientFolder;
    krv::OpenFolder binaryData;
    QString binaryFolder;
    QString binaryProblem;
    // Whether the file system of the import at hand keeps modes
    // (RepositoryWork::modesKept).
    bool modesKept = true;
    // What this start leaves, told when it is done.
    krv::LeftEntries left;
    // Why imports wait for a later start, or can never be finished, for
    // the start to tell the user.
    WaitingWork::Found* waiting = nullptr;
    // What the program made and left that could not be removed safely,
    // for the start to tell the user.
    QStringList* leftBehind = nullptr;
    // The names of the stagings told so far at this start: an import is
    // found by either of its staging folders, or by one folder named as
    // both, and told once.
    QSet<QString>* toldNames = nullptr;

    void wait(const QString& staged, const QString& why)
    {
        if (!firstTime(staged))
            return;
        const QString told =
            QStringLiteral("The import staged in %1 waits for a later start, as it is: %2").arg(staged, why);
        KRV_WARNING << told;
        if (waiting)
            waiting->waiting << told;
    }
    // An import whose folder went for good (WaitingWork::cannotBeFinished).
    void leave(const QString& staged, const krv::RepositoryPlace::Folder& folder, krv::FolderIdentity::Comparison found)
    {
        if (!firstTime(staged))
            return;
        WaitingWork::tellUnfinishable(
            waiting, staged,
            QStringLiteral("The import staged in %1 cannot be finished: the folder '%2' it was in is named by no "
                           "setting now, and %3. This start did nothing of it: what it put in place stays where it "
                           "lies (where the folder was copied to a new disk, in the copy), and no file that a "
                           "stored patient names lies in %1. It is left as it lies and told only this once: a start "
                           "finishes it should the folder come back under its name; otherwise it may be deleted.")
                .arg(staged, folder.path, krv::RepositoryFolders::whatBecameOf(found)));
    }
    // Whether the import of staged is told for the first time at this
    // start: it is found by either of its staging folders, or by one folder
    // named as both.
    bool firstTime(const QString& staged)
    {
        const QString name = QFileInfo(staged).fileName();
        if (toldNames && toldNames->contains(name))
            return false;
        if (toldNames)
            toldNames->insert(name);
        return true;
    }

    // Why an entry of folder is not one this user made.
    QString problemWithin(const struct stat& status, const struct stat& folder) const
    {
        return modesKept ? krv::OpenFolder::entryProblemWithin(status, folder)
                         : krv::OpenFolder::kindOrOwnerProblem(status);
    }
    QString problemOf(const struct stat& status) const
    {
        return modesKept ? krv::OpenFolder::ownEntryProblem(status) : krv::OpenFolder::kindOrOwnerProblem(status);
    }
};

// One staging folder of an ended import, opened once.
struct RepositoryStaging::Side
{
    const krv::OpenFolder* repository = nullptr;
    krv::OpenFolder folder;
    struct stat status = {};
    bool present = false;
    // Its path, ending with "/".
    QString path;
};

RepositoryStaging::RepositoryStaging() = default;

RepositoryStaging::~RepositoryStaging()
{
    // Copies put in place for a patient not stored yet stay with their
    // journal: the next start keeps what a stored patient names.
    if (m_opened && !m_committed && !m_placed)
        discard();
}

const QString& RepositoryStaging::folderPrefix()
{
    return RepositoryWork::importPrefix();
}

bool RepositoryStaging::open(QString& reason)
{
    const krv::RepositoryFolders::Repository repositories[] = {krv::RepositoryFolders::Repository::Patients,
                                                   krv::RepositoryFolders::Repository::BinaryData};
    return openIn([&repositories](int i) {
        return krv::RepositoryFolders::open(repositories[i], krv::RepositoryFolders::Teller::Caller);
    }, reason);
}

bool RepositoryStaging::open(const krv::RepositoryPlace& place, QString& reason)
{
    const krv::RepositoryPlace::Part parts[] = {krv::RepositoryPlace::Part::Tree,
                                                krv::RepositoryPlace::Part::BinaryData};
    return openIn([&place, &parts](int i) { return place.open(parts[i]); }, reason);
}

bool RepositoryStaging::openIn(const std::function<krv::RepositoryFolder(int)>& open, QString& reason)
{
    // Nothing is staged where a setting names no folder that is used, or
    // one that has gone; staged in the folders as opened and compared:
    // those the uses found, not folders that took their names in between.
    krv::RepositoryFolder folders[2];
    for (int i = 0; i < 2; ++i) {
        folders[i] = open(i);
        const krv::RepositoryFolder& folder = folders[i];
        if (!folder.problem().isEmpty()) {
            reason = folder.problem();
            return false;
        }
        // A location that could not even be derived names no folder at all.
        if (folder.path().isEmpty()) {
            reason = QStringLiteral("The patient repository or the binary data repository has no folder.");
            return false;
        }
        if (!folder.isUsable()) {
            reason = QStringLiteral("No folder could be made in %1: %2").arg(folder.path(), folder.reason());
            return false;
        }
    }
    m_patientFolder = krv::withSlash(folders[0].path());
    m_binaryFolder = krv::withSlash(folders[1].path());
    m_patientRepository = folders[0].takeFolder();
    m_binaryRepository = folders[1].takeFolder();
    QString error;
    struct stat patients;
    struct stat binaryData;
    const bool shared = m_patientRepository.status(&patients) && m_binaryRepository.status(&binaryData)
                        && krv::OpenFolder::sameEntry(patients, binaryData);
    // The lock comes first: from the moment a staging folder exists, no
    // other program's start may take it for one that an ended program left.
    m_work = RepositoryWork::begin(m_patientRepository, folderPrefix(), &error);
    if (!m_work.isHeld()) {
        reason = QStringLiteral("No folder could be made in %1: %2").arg(m_patientFolder, error);
        return false;
    }
    m_opened = true;
    RepositorySteps::reached("import: lock taken");
    m_name = m_work.name();
    struct stat inner;
    using Part = krv::RepositoryPlace::Part;
    const auto patientFolder = krv::RepositoryPlace::Folder::ofOpen(Part::Tree, m_patientFolder, m_patientRepository);
    const auto binaryFolder = krv::RepositoryPlace::Folder::ofOpen(Part::BinaryData, m_binaryFolder, m_binaryRepository);
    m_patientStaging = makeOwnFolder(m_patientRepository, m_name, privateFolderMode, &m_patientStagingStatus, &error);
    // Before anything is staged in the binary data folder.
    if (m_patientStaging.isOpen()
        && writeRecord(m_patientStaging, {{patientFolderKey, patientFolder.toJson()},
                                          {binaryFolderKey, binaryFolder.toJson()}}, &error))
        m_patients = makeOwnFolder(m_patientStaging, patientsSubfolder, privateFolderMode, &inner, &error);
    if (m_patients.isOpen() && !shared) {
        WorkFolders::add(m_binaryFolder);
        m_binaryStaging =
            makeOwnFolder(m_binaryRepository, m_name, privateFolderMode, &m_binaryStagingStatus, &error);
        m_madeBinaryFolder = m_binaryStaging.isOpen();
        if (m_madeBinaryFolder && !writeRecord(m_binaryStaging, {{patientFolderKey, patientFolder.toJson()}}, &error))
            m_binaryStaging = krv::OpenFolder();
    }
    const krv::OpenFolder& dataParent = shared ? m_patientStaging : m_binaryStaging;
    if (m_patients.isOpen() && dataParent.isOpen())
        m_data = makeOwnFolder(dataParent, dataSubfolder, privateFolderMode, &inner, &error);
    if (!m_data.isOpen()) {
        reason = QStringLiteral("The staging folders %1 and %2 could not be made: %3")
                     .arg(m_patientFolder + m_name, m_binaryFolder + m_name, error);
        return false;
    }
    RepositorySteps::reached("import: staging made");
    return true;
}

RepositoryStaging::Place RepositoryStaging::addDataFolder(const QString& name, QString& reason)
{
    // A folder of such a name would be taken for an entry of the program's
    // own.
    const QString plain = entryNameFrom(name);
    const QString base = RepositoryWork::isWorkName(plain) ? QLatin1Char('_') + plain : plain;
    const QString free = krv::freeName(base, [this](const QString& candidate) {
        return m_reserved.contains(m_binaryFolder + candidate) || m_binaryRepository.has(candidate);
    });
    const QString staging = m_binaryFolder + m_name + QLatin1Char('/') + dataSubfolder;
    QString error;
    if (free.isEmpty() || !krv::OpenFolder::isEntryName(free)
        || !m_data.makeFolder(free, repositoryFolderMode, &error)) {
        reason = QStringLiteral("No folder could be made for %1 in %2: %3").arg(name, staging, error);
        return {};
    }
    const Place place{writePath(m_data) + QLatin1Char('/') + free, m_binaryFolder + free};
    m_reserved.insert(place.final);
    m_dataFolders.push_back(place);
    return place;
}

RepositoryStaging::Place RepositoryStaging::addNumberedDataFolder(const QString& base, int last, QString& reason)
{
    for (int number = 1; number <= last; ++number) {
        const QString name = base + QLatin1Char('_') + QString::number(number);
        if (m_reserved.contains(m_binaryFolder + name) || m_binaryRepository.has(name))
            continue;
        return addDataFolder(name, reason);
    }
    reason = QStringLiteral("No free folder name %1_1 to %1_%2 in %3").arg(base, QString::number(last), m_binaryFolder);
    return {};
}

RepositoryStaging::Place RepositoryStaging::addPatientFile(const QString& fileName)
{
    QString base = entryNameFrom(fileName.left(fileName.size() - patientSuffix.size()));
    // The repository lists no hidden file, and every entry that the start
    // cleans up is hidden.
    if (base.isEmpty() || base.startsWith(QLatin1Char('.')))
        base.prepend(QLatin1Char('_'));
    const QString free = krv::freeName(base, [this](const QString& candidate) {
        return m_reserved.contains(m_patientFolder + candidate + patientSuffix)
               || m_patientRepository.has(candidate + patientSuffix);
    });
    if (free.isEmpty() || !isPatientName(free + patientSuffix))
        return {};
    const Place place{writePath(m_patients) + QLatin1Char('/') + free + patientSuffix,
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

void RepositoryStaging::dropEmptyDataFolders()
{
    // A folder whose files no patient names brings nothing; only an empty
    // folder can be removed this way.
    std::vector<Place> dataFolders;
    for (const Place& place : m_dataFolders) {
        const QString name = QFileInfo(place.final).fileName();
        struct stat status;
        if (!m_data.entryStatus(name, &status) || !m_data.removeEntry(name, status))
            dataFolders.push_back(place);
    }
    m_dataFolders.swap(dataFolders);
}

bool RepositoryStaging::commit(QString& reason)
{
    dropEmptyDataFolders();
    if (!writeJournal(reason))
        return false;
    RepositorySteps::reached("import: journal written");
    const auto removeJournal = [this] {
        struct stat journal;
        return m_patientStaging.entryStatus(journalName, &journal)
               && m_patientStaging.removeEntry(journalName, journal);
    };
    bool takenBack = true;
    if (!moveInPlace(reason, takenBack)) {
        // Where something could not be taken back, the journal and the
        // staging stay, and the next start completes the import instead.
        if (!takenBack || !removeJournal())
            m_committed = true;
        return false;
    }
    m_committed = true;
    removeJournal();
    RepositorySteps::reached("import: journal removed");
    discard();
    return true;
}

bool RepositoryStaging::placeCopies(QString& reason)
{
    dropEmptyDataFolders();
    m_copies = true;
    if (!writeJournal(reason))
        return false;
    RepositorySteps::reached("copies: journal written");
    bool takenBack = true;
    if (!moveInPlace(reason, takenBack)) {
        // What could not be taken back stays with the journal, for the next
        // start to remove what no patient names.
        struct stat journal;
        if (!takenBack || !m_patientStaging.entryStatus(journalName, &journal)
            || !m_patientStaging.removeEntry(journalName, journal))
            m_committed = true;
        return false;
    }
    m_placed = true;
    RepositorySteps::reached("copies: placed");
    // The binary data folder keeps nothing of the staging while the copies
    // wait for their patient's store: the journal and the record in the
    // patient folder's staging are all that the next start needs.
    QStringList left;
    if (m_madeBinaryFolder
        && krv::TreeRemoval::removeTree(m_binaryRepository, m_name, m_binaryStagingStatus, &left, m_work.modesKept()))
        m_madeBinaryFolder = false;
    return true;
}

void RepositoryStaging::settle()
{
    // A placement that failed left what it could not take back to the
    // next start.
    if (!m_opened || m_committed)
        return;
    struct stat journal;
    if (m_patientStaging.entryStatus(journalName, &journal))
        m_patientStaging.removeEntry(journalName, journal);
    RepositorySteps::reached("copies: journal removed");
    m_committed = true;
    discard();
}

void RepositoryStaging::end()
{
    if (!m_opened || m_committed)
        return;
    RepositorySteps::reached("copies: ended by the store");
    if (m_placed) {
        QByteArray journal;
        struct stat status;
        QString problem;
        if (!RepositoryWork::readJournal(m_patientStaging, journalName, &journal, &status, &problem)) {
            KRV_ERROR << m_patientStaging.pathOf(journalName) << " could not be read: " << problem
                      << "; the copies it journals are left to the next start.";
            return;
        }
        krv::OpenPlace folders;
        folders.add(m_patientRepository, m_patientFolder);
        struct stat patients;
        if (!m_binaryRepository.status(&status) || !m_patientRepository.status(&patients)
            || !krv::OpenFolder::sameEntry(status, patients))
            folders.add(m_binaryRepository, m_binaryFolder);
        QString leftBehind;
        if (!removeUnnamedCopies(folders, journal, m_work.modesKept(), m_patientStaging.pathOf(journalName),
                                 &leftBehind))
            return;
    }
    settle();
}

bool RepositoryStaging::writeJournal(QString& reason) const
{
    QJsonArray data;
    for (const Place& place : m_dataFolders)
        data.append(QFileInfo(place.final).fileName());
    QJsonArray patients;
    for (const Place& place : m_patientFiles)
        patients.append(QFileInfo(place.final).fileName());
    QJsonObject object{{dataKey, data}, {patientsKey, patients}};
    if (m_copies) {
        // What each folder is, so that the start removes only that folder
        // under its name.
        QJsonArray copies;
        for (const Place& place : m_dataFolders) {
            const QString name = QFileInfo(place.final).fileName();
            struct stat status;
            if (!m_data.entryStatus(name, &status)) {
                reason = QStringLiteral("%1 could not be looked at: %2")
                             .arg(m_data.pathOf(name), krv::OpenFolder::systemReason(errno));
                return false;
            }
            // Every entry below as well: in a folder that the group may
            // write into, only the record tells the program's own entries
            // from what a member put there or moved in.
            krv::TreeRemoval::Entries below;
            QString problem;
            const krv::OpenFolder folder = krv::FolderWalk::openFolder(m_data, name, &problem);
            if (!folder.isOpen() || !krv::TreeRemoval::recordBelow(folder, &below, &problem)) {
                reason = QStringLiteral("%1 could not be looked at: %2").arg(m_data.pathOf(name), problem);
                return false;
            }
            QJsonArray entries;
            for (const QPair<quint64, quint64>& entry : below)
                entries.append(QStringLiteral("%1:%2").arg(entry.first).arg(entry.second));
            copies.append(QJsonObject{{nameKey, name},
                                      {deviceKey, QString::number(status.st_dev)},
                                      {inodeKey, QString::number(status.st_ino)},
                                      {entriesKey, entries}});
        }
        object.insert(copiesKey, copies);
    }
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QString journal = m_patientStaging.pathOf(journalName);
    // Written under another name and renamed: whole or not there.
    QString failure;
    if (!RepositoryWork::writeJournal(m_patientStaging, journalName, text, &failure)) {
        reason = QStringLiteral("The journal %1 could not be written: %2").arg(journal, failure);
        return false;
    }
    return true;
}

bool RepositoryStaging::moveInPlace(QString& reason, bool& takenBack)
{
    struct Moved
    {
        const krv::OpenFolder* from;
        const krv::OpenFolder* to;
        QString name;
        struct stat status;
    };
    std::vector<Moved> moved;
    const auto move = [&](const krv::OpenFolder& from, const krv::OpenFolder& to, const Place& place,
                          const char* step) {
        const QString name = QFileInfo(place.final).fileName();
        Moved entry{&from, &to, name, {}};
        QString error;
        if (!from.entryStatus(name, &entry.status))
            error = krv::OpenFolder::systemReason(errno);
        if (!error.isEmpty() || !from.renameNoReplace(name, to, name, &error)) {
            reason = QStringLiteral("%1 could not be moved to %2: %3").arg(from.pathOf(name), place.final, error);
            return false;
        }
        moved.push_back(entry);
        RepositorySteps::reached(step);
        return true;
    };
    bool done = true;
    for (const Place& place : m_dataFolders)
        done = done && move(m_data, m_binaryRepository, place, "import: data folder moved");
    for (const Place& place : m_patientFiles)
        done = done && move(m_patients, m_patientRepository, place, "import: patient file moved");
    if (done)
        return true;
    for (auto entry = moved.crbegin(); entry != moved.crend(); ++entry) {
        // Only what this import put there goes back.
        struct stat now;
        QString notBack;
        if (!entry->to->entryStatus(entry->name, &now) || !krv::OpenFolder::sameEntry(now, entry->status))
            notBack = QStringLiteral("it was moved or replaced meanwhile");
        else
            entry->to->renameNoReplace(entry->name, *entry->from, entry->name, &notBack);
        if (!notBack.isEmpty()) {
            reason += QLatin1Char('\n')
                      + QStringLiteral("%1 could not be taken back: %2").arg(entry->to->pathOf(entry->name), notBack);
            takenBack = false;
        }
    }
    return false;
}

void RepositoryStaging::discard()
{
    // Removed by the descriptors of the folders this import made: whatever
    // has taken their names since is left alone.
    QStringList left;
    if (m_madeBinaryFolder)
        krv::TreeRemoval::removeTree(m_binaryRepository, m_name, m_binaryStagingStatus, &left, m_work.modesKept());
    if (m_patientStaging.isOpen())
        krv::TreeRemoval::removeTree(m_patientRepository, m_name, m_patientStagingStatus, &left, m_work.modesKept());
    if (left.isEmpty()) {
        m_work.end();
    } else {
        KRV_WARNING << "The staging folders of an import could not be removed entirely; the next start tries "
                       "again. Left:\n"
                    << left.join(QLatin1Char('\n'));
    }
    m_opened = false;
    RepositorySteps::reached("import: staging removed");
}

// ---- the next start -----------------------------------------------------------

void RepositoryStaging::recover(WaitingWork::Found* waiting, QStringList* leftBehind)
{
    using Repository = krv::RepositoryFolders::Repository;
    using Part = krv::RepositoryPlace::Part;
    // The repositories the settings name at the start, as opened and
    // compared: nothing is completed or removed in a folder that took the
    // name of one of them. An import is found in them, and in the folders
    // the user named before, and then completed or removed in the folders
    // it records, whatever the settings name now.
    QSet<QString> toldNames;
    krv::RepositoryFolder patientRepository = krv::RepositoryFolders::open(Repository::Patients, krv::RepositoryFolders::Teller::Caller);
    krv::RepositoryFolder binaryRepository = krv::RepositoryFolders::open(Repository::BinaryData, krv::RepositoryFolders::Teller::Caller);
    {
        Recovery recovery;
        recovery.waiting = waiting;
        recovery.leftBehind = leftBehind;
        recovery.toldNames = &toldNames;
        recovery.patientFolder = patientRepository.path();
        recovery.binaryFolder = binaryRepository.path();
        recovery.binaryProblem = binaryRepository.refusalWords();
        const QString reason = patientRepository.refusalWords();
        recovery.patients = patientRepository.takeFolder();
        recovery.binaryData = binaryRepository.takeFolder();
        if (!recovery.patients.isOpen()) {
            KRV_ERROR << "The repositories " << recovery.patientFolder << " and " << recovery.binaryFolder
                      << " could not be opened to complete or remove imports that were ended: " << reason;
        }
        recoverIn(recovery);
    }
    // Imports staged in folders that the settings no longer name: each
    // folder that is there as it was named.
    for (const Repository repository : {Repository::Patients, Repository::BinaryData}) {
        for (const krv::RepositoryPlace& before : krv::NamedRepositories::placesNamedBefore(repository)) {
            if (!WorkFolders::has(before.folders().front().path))
                continue;
            krv::RepositoryFolder folder = before.open(Part::Tree);
            Recovery recovery;
            recovery.waiting = waiting;
            recovery.leftBehind = leftBehind;
            recovery.toldNames = &toldNames;
            if (krv::OpenPlace::cannotTell(folder))
                tellWaitingIn(recovery, folder);
            if (!folder.isUsable())
                continue;
            if (repository == Repository::Patients) {
                recovery.patientFolder = folder.path();
                recovery.patients = folder.takeFolder();
                // For an import that records no folders: the binary data
                // folder named together with its patient folder last.
                krv::RepositoryFolder binary = before.open(Part::BinaryData);
                recovery.binaryFolder = binary.path();
                recovery.binaryProblem = binary.refusalWords();
                recovery.binaryData = binary.takeFolder();
            } else {
                recovery.binaryFolder = folder.path();
                recovery.binaryData = folder.takeFolder();
            }
            recoverIn(recovery);
        }
    }
}

void RepositoryStaging::tellWaitingIn(Recovery& recovery, const krv::RepositoryFolder& folder)
{
    const QStringList staged = WaitingWork::in(folder, [](const krv::OpenFolder& listed, const QString& name) {
        QString token;
        QString rest;
        struct stat status;
        return RepositoryWork::split(name, folderPrefix(), &token, &rest) && rest.isEmpty()
               && listed.entryStatus(name, &status) && S_ISDIR(status.st_mode);
    });
    for (const QString& path : staged)
        recovery.wait(path, krv::OpenPlace::waitingWords(folder));
}

void RepositoryStaging::recoverIn(Recovery& recovery)
{
    struct stat patients;
    struct stat binaryData;
    const bool shared = recovery.binaryData.isOpen() && recovery.patients.isOpen()
                        && recovery.patients.status(&patients) && recovery.binaryData.status(&binaryData)
                        && krv::OpenFolder::sameEntry(patients, binaryData);

    // By token: whether the patient folder has an entry of it.
    QMap<QString, bool> tokens;
    // By token, where an entry of it is another user's: that entry's path
    // and why, one line apart.
    QMap<QString, QString> others;
    for (const krv::OpenFolder* folder : {&recovery.patients, &recovery.binaryData}) {
        if (!folder->isOpen() || (folder == &recovery.binaryData && shared))
            continue;
        QStringList names;
        QString problem;
        if (!krv::FolderWalk::list(*folder, &names, &problem))
            KRV_ERROR << folder->path() << " could not be listed whole to look for imports that were ended: " << problem;
        for (const QString& name : names) {
            if (!name.startsWith(folderPrefix()))
                continue;
            // The staging folders, and in the patient repository the lock.
            QString token;
            QString rest;
            const bool inPatients = folder == &recovery.patients;
            if (RepositoryWork::split(name, folderPrefix(), &token, &rest)
                && (rest.isEmpty() || (inPatients && rest == RepositoryWork::lockSuffix()))) {
                tokens[token] = tokens.value(token) || inPatients;
                // Another member's import or copies in a folder the group
                // shares: that member's program finishes or removes them.
                struct stat status;
                if (!others.contains(token) && folder->entryStatus(name, &status)
                    && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) && status.st_uid != ::geteuid())
                    others.insert(token, folder->pathOf(name) + QLatin1Char('\n')
                                             + krv::OpenFolder::kindOrOwnerProblem(status));
                continue;
            }
            recovery.left.add(otherName, folder->pathOf(name), otherNameReason);
        }
    }
    for (auto token = tokens.cbegin(); token != tokens.cend(); ++token) {
        const QString other = others.value(token.key());
        if (other.isEmpty())
            recoverStaging(recovery, token.key(), token.value());
        else
            recovery.left.add(othersWork, other.section(QLatin1Char('\n'), 0, 0),
                              other.section(QLatin1Char('\n'), 1));
    }
}

QString RepositoryStaging::readRecord(Recovery& recovery, const krv::OpenFolder& staging, QJsonObject* record,
                                      bool* present)
{
    *present = staging.has(recordName);
    if (!*present)
        return QString();
    QByteArray bytes;
    struct stat status;
    QString problem;
    if (RepositoryWork::readJournal(staging, recordName, &bytes, &status, &problem))
        problem = recovery.problemOf(status);
    if (!problem.isEmpty())
        return problem;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject() || !krv::RepositoryPlace::Folder::fromJson(document.object().value(patientFolderKey), krv::RepositoryPlace::Part::Tree).isKnown())
        return QStringLiteral("it is no record of the folders of an import that this program wrote");
    *record = document.object();
    return QString();
}

void RepositoryStaging::recoverStaging(Recovery& recovery, const QString& token, bool inPatients)
{
    const QString name = folderPrefix() + token;
    // Where it was staged, and where its entries go: the patient folder
    // first, then the binary data folder.
    krv::OpenPlace folders;
    // Staged only in the binary data folder: its record names the patient
    // folder of the import, which holds its lock.
    if (inPatients) {
        folders.add(recovery.patients, recovery.patientFolder);
    } else {
        const krv::OpenFolder staging = krv::FolderWalk::openFolder(recovery.binaryData, name);
        QJsonObject record;
        bool recorded = false;
        const QString problem = staging.isOpen() ? readRecord(recovery, staging, &record, &recorded) : QString();
        if (!problem.isEmpty()) {
            recovery.left.add(journalRefused, staging.pathOf(recordName), problem);
            return;
        }
        const auto patientFolder = krv::RepositoryPlace::Folder::fromJson(record.value(patientFolderKey), krv::RepositoryPlace::Part::Tree);
        if (recorded && isFolder(patientFolder, recovery.patients)) {
            folders.add(recovery.patients, recovery.patientFolder);
        } else if (!recorded && recovery.patients.isOpen()) {
            // One of an earlier version, which records no folders, is the
            // patient folder's the settings name, as it was then.
            folders.add(recovery.patients, recovery.patientFolder);
        } else if (!recorded) {
            recovery.wait(recovery.binaryData.pathOf(name), QStringLiteral("it records no patient folder, and the "
                                                                          "settings name none that can be used"));
            return;
        } else {
            krv::FolderIdentity::Comparison found;
            const QString whyNot = folders.openRecorded(patientFolder, &found);
            if (!whyNot.isEmpty() && WaitingWork::cannotBeFinished(patientFolder, found)) {
                recovery.leave(recovery.binaryData.pathOf(name), patientFolder, found);
                return;
            }
            if (!whyNot.isEmpty()) {
                recovery.wait(recovery.binaryData.pathOf(name), QStringLiteral("its patient folder: ") + whyNot);
                return;
            }
        }
        folders.add(recovery.binaryData, recovery.binaryFolder);
    }
    const krv::OpenFolder& patientRepository = folders.patients();

    RepositoryWork::Outcome outcome;
    QString reason;
    RepositoryWork work = RepositoryWork::take(patientRepository, folderPrefix(), token, &outcome, &reason);
    const QString lockPath = patientRepository.pathOf(name + RepositoryWork::lockSuffix());
    if (outcome == RepositoryWork::Outcome::Busy) {
        recovery.left.add(stillGoingOn, patientRepository.pathOf(name), QString());
        return;
    }
    if (outcome == RepositoryWork::Outcome::Refused) {
        recovery.left.add(lockRefused, lockPath, reason);
        return;
    }
    recovery.modesKept = work.modesKept();

    // Each staging folder is looked at once, and then reached only through
    // the descriptor that was looked at.
    bool refused = false;
    const auto open = [&](const krv::OpenFolder& repository, const QString& path, Side& side) {
        side.repository = &repository;
        if (!repository.has(name))
            return;
        side.present = true;
        side.path = path + name + QLatin1Char('/');
        QString problem;
        side.folder = krv::FolderWalk::openFolder(repository, name, &problem);
        if (side.folder.isOpen() && !side.folder.status(&side.status))
            problem = krv::OpenFolder::systemReason(errno);
        else if (side.folder.isOpen())
            problem = recovery.problemOf(side.status);
        if (!problem.isEmpty()) {
            recovery.left.add(stagingRefused, repository.pathOf(name), problem);
            refused = true;
        }
    };
    Side patientSide;
    Side binarySide;
    open(patientRepository, krv::withSlash(folders.folders().front().path), patientSide);
    if (refused) {
        work.end();
        return;
    }
    if (folders.folders().size() < 2) {
        // The binary data folder is the one the patient side records, where
        // it records one; else the one the settings name, as an import of
        // an earlier version, or one ended before it staged anything there,
        // had.
        QJsonObject record;
        bool recorded = false;
        QString problem;
        if (patientSide.present)
            problem = readRecord(recovery, patientSide.folder, &record, &recorded);
        if (!problem.isEmpty()) {
            recovery.left.add(journalRefused, patientSide.folder.pathOf(recordName), problem);
            work.end();
            return;
        }
        const auto binaryFolder = krv::RepositoryPlace::Folder::fromJson(record.value(binaryFolderKey), krv::RepositoryPlace::Part::BinaryData);
        QString waiting;
        if (recorded && !binaryFolder.isKnown()) {
            waiting = QStringLiteral("its record %1 names no binary data folder").arg(patientSide.folder.pathOf(recordName));
        } else if (recorded && isFolder(binaryFolder, patientRepository)) {
            folders.add(patientRepository, folders.folders().front().path);
        } else if (recorded && isFolder(binaryFolder, recovery.binaryData)) {
            folders.add(recovery.binaryData, recovery.binaryFolder);
        } else if (recorded) {
            krv::FolderIdentity::Comparison found;
            const QString whyNot = folders.openRecorded(binaryFolder, &found);
            if (!whyNot.isEmpty() && WaitingWork::cannotBeFinished(binaryFolder, found)) {
                recovery.leave(patientRepository.pathOf(name), binaryFolder, found);
                work.end();
                return;
            }
            if (!whyNot.isEmpty())
                waiting = QStringLiteral("its binary data folder: ") + whyNot;
        } else if (recovery.binaryData.isOpen()) {
            folders.add(recovery.binaryData, recovery.binaryFolder);
        } else {
            waiting = QStringLiteral("the binary data folder could not be opened: ") + recovery.binaryProblem;
        }
        if (!waiting.isEmpty()) {
            recovery.wait(patientRepository.pathOf(name), waiting);
            work.end();
            return;
        }
    }
    if (!folders.isShared())
        open(*folders.binaryData().folder, krv::withSlash(folders.binaryData().path), binarySide);
    if (refused) {
        work.end();
        return;
    }
    if (!patientSide.present && !binarySide.present) {
        work.end();
        KRV_WARNING << "An import that was ended before it made its staging folders left its lock file " << lockPath
                    << ", which was removed.";
        return;
    }

    const bool journalled = patientSide.present && patientSide.folder.has(journalName);
    QByteArray journal;
    struct stat journalStatus = {};
    if (journalled) {
        QString problem;
        if (RepositoryWork::readJournal(patientSide.folder, journalName, &journal, &journalStatus, &problem))
            problem = recovery.problemOf(journalStatus);
        if (!problem.isEmpty()) {
            recovery.left.add(journalRefused, patientSide.folder.pathOf(journalName), problem);
            work.end();
            return;
        }
        const bool ended = QJsonDocument::fromJson(journal).object().contains(copiesKey)
                               ? endCopies(recovery, folders, patientSide, journal, journalStatus)
                               : completeStaging(recovery, folders, patientSide, binarySide, journal, journalStatus);
        if (!ended) {
            work.end();
            return;
        }
    } else {
        RepositorySteps::reached("clean-up: staging checked");
    }
    removeStaging(recovery, folders, name, patientSide, binarySide, journalled);
    work.end();
}

bool RepositoryStaging::completeStaging(Recovery& recovery, const krv::OpenPlace& folders, const Side& patientSide,
                                        const Side& binarySide, const QByteArray& journal,
                                        const struct stat& journalStatus)
{
    const QString journalPath = patientSide.folder.pathOf(journalName);
    const QString where = binarySide.present ? patientSide.folder.path() + QStringLiteral(" and ")
                                                   + binarySide.folder.path()
                                             : patientSide.folder.path();
    const QJsonDocument document = QJsonDocument::fromJson(journal);
    QStringList dataNames;
    QStringList patientNames;
    if (!document.isObject() || !namesIn(document.object(), dataKey, isDataName, &dataNames)
        || !namesIn(document.object(), patientsKey, isPatientName, &patientNames)) {
        KRV_ERROR << journalPath << ": it is no journal of an import, or it names entries outside its staging; "
                  << "the import was left as it is in " << where << ".";
        return false;
    }

    // The entries still to put in place, each this user's own, in folders
    // opened once without following links. What is not in the staging any
    // more was put in place before the program ended.
    QStringList problems;
    struct Move
    {
        const krv::OpenFolder* from;
        const krv::OpenFolder* to;
        QString name;
    };
    std::vector<Move> moves;
    const auto plan = [&](const Side& side, const QString& subfolder, krv::OpenFolder& folder,
                          const QStringList& names, bool areFolders, const krv::OpenFolder& target) {
        // What is not in the staging any more was put in place before the
        // program ended; a data folder that is in neither place is not where
        // this start looks, and no patient file that names it is put in
        // place.
        const auto notStaged = [&](const QString& entry) {
            if (areFolders && !target.has(entry))
                problems << target.pathOf(entry) + QStringLiteral(": it is neither in place nor staged");
        };
        if (names.isEmpty())
            return;
        if (!side.present || !side.folder.has(subfolder)) {
            // A staging stays until its journal goes: without it, this is
            // not the import's folder (one of an earlier version, which
            // records none, is looked for where the settings name), and a
            // folder there of a data folder's name is not its data folder.
            for (const QString& entry : names) {
                if (areFolders && target.has(entry)) {
                    problems << target.pathOf(entry)
                                    + QStringLiteral(": the import's staging is not in this folder, and nothing "
                                                     "tells that this is its data folder put in place");
                }
                notStaged(entry);
            }
            return;
        }
        QString problem;
        struct stat status;
        folder = krv::FolderWalk::openFolder(side.folder, subfolder, &problem);
        if (folder.isOpen() && !folder.status(&status))
            problem = krv::OpenFolder::systemReason(errno);
        else if (folder.isOpen())
            problem = recovery.problemWithin(status, side.status);
        if (!problem.isEmpty()) {
            problems << side.folder.pathOf(subfolder) + QStringLiteral(": ") + problem;
            return;
        }
        for (const QString& entry : names) {
            struct stat staged;
            if (!folder.entryStatus(entry, &staged)) {
                notStaged(entry);
                continue;
            }
            problem = recovery.problemWithin(staged, status);
            if (problem.isEmpty() && S_ISDIR(staged.st_mode) != areFolders)
                problem = areFolders ? QStringLiteral("it is not a folder") : QStringLiteral("it is not a regular file");
            if (problem.isEmpty())
                moves.push_back({&folder, &target, entry});
            else
                problems << folder.pathOf(entry) + QStringLiteral(": ") + problem;
        }
    };
    krv::OpenFolder data;
    krv::OpenFolder patients;
    plan(folders.isShared() ? patientSide : binarySide, dataSubfolder, data, dataNames, true,
         *folders.binaryData().folder);
    plan(patientSide, patientsSubfolder, patients, patientNames, false, folders.patients());
    if (!problems.isEmpty()) {
        for (const QString& problem : problems)
            KRV_ERROR << problem << "; the import that was ended was left as it is in " << where << ".";
        return false;
    }
    RepositorySteps::reached("clean-up: staging checked");

    QStringList placed;
    for (const Move& move : moves) {
        QString reason;
        if (!move.from->renameNoReplace(move.name, *move.to, move.name, &reason)) {
            KRV_ERROR << "An import that was ended could not be completed, and was left as it is in " << where
                      << ": " << move.from->pathOf(move.name) << " could not be moved to "
                      << move.to->pathOf(move.name) << ": " << reason;
            return false;
        }
        placed << move.to->pathOf(move.name);
        RepositorySteps::reached("clean-up: entry put in place");
    }
    patientSide.folder.removeEntry(journalName, journalStatus);
    KRV_WARNING << "An import that was ended while its files were put in place was completed. Put in place:\n"
                << placed.join(QLatin1Char('\n'));
    return true;
}

PatientFiles::NamedFiles RepositoryStaging::filesOfStoredPatients(const krv::OpenPlace& repositories, QStringList& unread)
{
    return PatientFiles::filesOfStoredPatients(repositories.place(), unread);
}

bool RepositoryStaging::endCopies(Recovery& recovery, const krv::OpenPlace& folders, const Side& patientSide,
                                  const QByteArray& journal, const struct stat& journalStatus)
{
    const QString journalPath = patientSide.folder.pathOf(journalName);
    QString leftBehind;
    if (!removeUnnamedCopies(folders, journal, recovery.modesKept, journalPath, &leftBehind)) {
        // Told at every start, as the journal stays for the next one.
        if (!leftBehind.isEmpty() && recovery.leftBehind)
            *recovery.leftBehind << leftBehind;
        return false;
    }
    patientSide.folder.removeEntry(journalName, journalStatus);
    RepositorySteps::reached("clean-up: copies ended");
    return true;
}

bool RepositoryStaging::removeUnnamedCopies(const krv::OpenPlace& folders, const QByteArray& journal,
                                            bool modesKept, const QString& journalPath, QString* leftBehind)
{
    struct Copy
    {
        QString name;
        QString device;
        QString inode;
        // The entries below it that the program made, where the journal
        // records them.
        bool recorded = false;
        krv::TreeRemoval::Entries entries;
    };
    std::vector<Copy> copies;
    const QJsonValue listed = QJsonDocument::fromJson(journal).object().value(copiesKey);
    bool valid = listed.isArray();
    for (const QJsonValue& entry : listed.toArray()) {
        const QJsonObject copy = entry.toObject();
        Copy read{copy.value(nameKey).toString(), copy.value(deviceKey).toString(), copy.value(inodeKey).toString()};
        valid = valid && isDataName(read.name) && !read.device.isEmpty() && !read.inode.isEmpty();
        read.recorded = copy.contains(entriesKey);
        valid = valid && (!read.recorded || copy.value(entriesKey).isArray());
        read.entries.insert({read.device.toULongLong(), read.inode.toULongLong()});
        for (const QJsonValue& below : copy.value(entriesKey).toArray()) {
            const QStringList parts = below.toString().split(QLatin1Char(':'));
            bool device = false;
            bool inode = false;
            if (parts.size() == 2)
                read.entries.insert({parts[0].toULongLong(&device), parts[1].toULongLong(&inode)});
            valid = valid && device && inode;
        }
        copies.push_back(read);
    }
    if (!valid) {
        KRV_ERROR << journalPath << ": it is no journal of copies, or it names entries outside its binary data "
                  << "folder; the copies it journals were left as they are.";
        return false;
    }
    RepositorySteps::reached("clean-up: staging checked");

    // A copy that a stored patient names stays: its patient was stored
    // with it. Any other went with a change that was not.
    QStringList unread;
    const PatientFiles::NamedFiles named = PatientFiles::filesOfStoredPatients(folders.place(), unread);
    const krv::OpenFolder& binaryData = *folders.binaryData().folder;
    QStringList removed;
    QStringList kept;
    QStringList left;
    for (const Copy& copy : copies) {
        struct stat status;
        // One that is not in place was never put there and goes with the
        // staging; another entry under its name is not the copy.
        if (!binaryData.entryStatus(copy.name, &status) || QString::number(status.st_dev) != copy.device
            || QString::number(status.st_ino) != copy.inode)
            continue;
        std::vector<FileBelow> files;
        const krv::OpenFolder folder = krv::FolderWalk::openFolder(binaryData, copy.name);
        if (folder.isOpen())
            filesBelow(folder, krv::withSlash(folders.binaryData().path) + copy.name + QLatin1Char('/'),
                       copy.name + QLatin1Char('/'), &files);
        if (std::any_of(files.cbegin(), files.cend(),
                        [&named](const FileBelow& file) { return named.names(file.status, file.below); }))
            continue;
        if (!unread.isEmpty()) {
            kept << binaryData.pathOf(copy.name);
            continue;
        }
        const int before = left.size();
        // Recorded entry by entry, the copy goes whatever mode its entries
        // have (a folder the group shares gives them the group's write);
        // a journal of an earlier version records the folder alone, and
        // only entries that nobody else may write go then.
        if (copy.recorded)
            krv::TreeRemoval::removeRecorded(binaryData, copy.name, status, copy.entries, &left);
        else
            krv::TreeRemoval::removeTree(binaryData, copy.name, status, &left, modesKept);
        if (left.size() == before)
            removed << QStringLiteral("%1 with %2 files").arg(binaryData.pathOf(copy.name)).arg(files.size());
    }
    if (!kept.isEmpty()) {
        KRV_ERROR << "These copies of exports, made for a patient whose store a program that was ended may not have "
                  << "done, were kept with their journal " << journalPath << ": patients may name them, and these "
                  << "patient files could not be read to see which:\n"
                  << unread.join(QLatin1Char('\n')) << "\nThe copies lie in:\n"
                  << kept.join(QLatin1Char('\n'));
        return false;
    }
    if (!removed.isEmpty()) {
        KRV_WARNING << "Copies of exports that no patient names were removed: Add Data or the batch import made "
                       "them for a patient that was not stored with them. Removed:\n"
                    << removed.join(QLatin1Char('\n'));
    }
    if (!left.isEmpty()) {
        *leftBehind =
            QStringLiteral("Copies of exports that Add Data or the batch import made, and that no patient names, "
                           "could not be removed whole: these entries in them are not the program's own, or could "
                           "not be removed safely, and were left with the folders that hold them:\n%1\nMove each "
                           "entry named out of the folder (or have its owner do so); the next start then removes "
                           "what is left of the copies. Until then they are kept with their journal %2, and each "
                           "start says so.")
                .arg(left.join(QLatin1Char('\n')), journalPath);
        KRV_ERROR << *leftBehind;
        return false;
    }
    return true;
}

bool RepositoryStaging::removeStaging(Recovery& recovery, const krv::OpenPlace& repositories, const QString& name,
                                      const Side& patientSide,
                                      const Side& binarySide, bool completed)
{
    // The files that the patients of the import's own patient folder name
    // in its folders, staged ones included (a patient that an earlier
    // version put in place before its data): none of them goes.
    QStringList unread;
    const PatientFiles::NamedFiles named = filesOfStoredPatients(repositories, unread);
    QStringList folders;
    QStringList files;
    QStringList namedFiles;
    for (const Side* side : {&binarySide, &patientSide}) {
        if (!side->present)
            continue;
        folders << side->folder.path();
        std::vector<FileBelow> below;
        filesBelow(side->folder, side->path, name + QLatin1Char('/'), &below);
        for (const FileBelow& file : below) {
            // The staging's own record is no file of the import.
            if (file.path != side->path + recordName)
                files << file.path;
            if (named.names(file.status, file.below))
                namedFiles << file.path;
        }
    }
    if (!unread.isEmpty() && !files.isEmpty()) {
        KRV_ERROR << "The staging folders " << folders.join(QStringLiteral(" and ")) << " of an import were kept: "
                  << "patients may name files in them, and these could not be read to see which:\n"
                  << unread.join(QLatin1Char('\n'));
        return false;
    }
    if (!namedFiles.isEmpty()) {
        KRV_ERROR << "The staging folders " << folders.join(QStringLiteral(" and ")) << " of an import were kept: "
                  << "these files in them are named by patients:\n"
                  << namedFiles.join(QLatin1Char('\n'));
        return false;
    }
    QStringList left;
    for (const Side* side : {&binarySide, &patientSide}) {
        if (side->present)
            krv::TreeRemoval::removeTree(*side->repository, name, side->status, &left, recovery.modesKept);
    }
    RepositorySteps::reached("clean-up: staging removed");
    if (!left.isEmpty()) {
        KRV_ERROR << "The staging folders " << folders.join(QStringLiteral(" and ")) << " of an import that was "
                  << "ended were not removed whole; these entries were left:\n"
                  << left.join(QLatin1Char('\n'));
        return false;
    }
    if (!completed) {
        KRV_WARNING << "An import that was ended before it was complete was removed: nothing of it was in the "
                       "repositories. Removed "
                    << folders.join(QStringLiteral(" and ")) << " with " << files.size() << " files.";
    }
    return true;
}
