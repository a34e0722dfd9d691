#include "PatientFiles.h"

#include "IO/LeftEntries.h"
#include "RepositorySteps.h"
#include "RepositoryWork.h"
#include "WorkFolders.h"
#include "WaitingWork.h"

#include "AppBase/AppBase.h"
#include "Base/ErrorWords.h"
#include "Base/LockWaitDialog.h"
#include "Base/LogLine.h"
#include "Base/UserDialogs.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/PatientStore.h"
#include "IO/AtomicFile.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderIdentity.h"
#include "IO/FolderPath.h"
#include "IO/FolderWalk.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenFolder.h"
#include "IO/OpenPlace.h"
#include "IO/PatientListing.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "IO/StoreLock.h"
#include "IO/SystemCall.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cerrno>
#include <list>
#include <vector>

#include <unistd.h>

namespace {

// The links that make an item part of a patient; items that a result
// was only computed from may belong to anybody.
constexpr int ownItems = DataIterator::CHILD | DataIterator::STUDY | DataIterator::DATA | DataIterator::PROCESS_DATA;

const QString journalSuffix = QStringLiteral(".journal");
const QString patientKey = QStringLiteral("patient");
const QString fileKey = QStringLiteral("file");
const QString identityKey = QStringLiteral("identity");
const QString filesKey = QStringLiteral("files");
const QString repositoryKey = QStringLiteral("repository");
const QString pathKey = QStringLiteral("path");
const QString folderKey = QStringLiteral("folder");
const QString foldersKey = QStringLiteral("folders");
const QString patientRepository = QStringLiteral("patient");
const QString binaryRepository = QStringLiteral("binary-data");

QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

QString describe(const DataPointer<Patient>& patient)
{
    return PatientStore::nameOf(*patient);
}

// What a file is, beyond its path.
QPair<quint64, quint64> fileOf(const struct stat& status)
{
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

// The last step of a path.
QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The local file that uri names; empty for a location of another
// transport.
QString localPathOf(const krv::URI& uri)
{
    return uri.accessScheme() == QLatin1String("file") ? decodedPath(uri) : QString();
}

// What a file is, beyond its name: a file that took the name since, or
// this one written again, is another.
QString identityOf(const struct stat& status)
{
    return QStringLiteral("%1:%2:%3.%4:%5")
        .arg(quint64(status.st_dev))
        .arg(quint64(status.st_ino))
        .arg(qint64(status.st_mtim.tv_sec))
        .arg(qint64(status.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'))
        .arg(qint64(status.st_size));
}

// Why an entry is not this user's regular file, by kind and owner.
QString notOwnFile(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (%1)").arg(krv::OpenFolder::userWords(status.st_uid));
    return QString();
}

// How the start tells what it leaves of removals.
const krv::LeftEntries::Wording otherName{
    "INFO", QStringLiteral("%1 was left as it is: %2."),
    QStringLiteral("%1 entries named like the journal of a removal were left as they are, each for this reason: "
                   "%2. The first of them: %3.")};
const QString otherNameReason =
    QStringLiteral("its name is not of the form that this program gives the journal of a removal");
const krv::LeftEntries::Wording othersRemoval{
    "INFO", QStringLiteral("%1: %2; the removal journalled under its name is that user's program's to finish, and was "
                           "left as it is."),
    QStringLiteral("%1 journals of other users' removals were left as they are, for their programs to finish: %2. "
                   "The first of them: %3.")};
const krv::LeftEntries::Wording stillGoingOn{
    "WARNING",
    QStringLiteral("The removal of a patient journalled in %1 is still going on in a running program; it was left "
                   "as it is."),
    QStringLiteral("%1 removals of patients are still going on in running programs; they were left as they are. "
                   "The first of their journals: %3.")};
const krv::LeftEntries::Wording lockRefused{
    "ERROR", QStringLiteral("%1: %2; the removal journalled under its name was left as it is."),
    QStringLiteral("%1 lock files of removals were left as they are, and the removals journalled under their names "
                   "with them, each for this reason: %2. The first of them: %3.")};
const krv::LeftEntries::Wording partRefused{
    "ERROR", QStringLiteral("%1: %2; it was left as it is."),
    QStringLiteral("%1 entries named like the unfinished journal of a removal were left as they are, each for this "
                   "reason: %2. The first of them: %3.")};
const krv::LeftEntries::Wording journalRefused{
    "ERROR",
    QStringLiteral("%1: %2; nothing of the removal it journals was deleted, and it was left as it is."),
    QStringLiteral("%1 journals of removals were left as they are, and nothing of the removals they journal was "
                   "deleted, each for this reason: %2. The first of them: %3.")};

// Loads the patient of the opened file. It is read through the
// descriptor's own entry of the system, so that what is read is the file
// that was opened, whatever has its name by now.
bool loadOpened(int file, Patient* patient)
{
    const krv::URI uri =
        krv::URI::createFileURI(QStringLiteral("xml"), krv::OpenFolder::descriptorPath(file));
    return DataIOManager::load(uri, patient) == CaError::nullError;
}

// Whether two opened folders are one folder, by the rule that tells a
// repository's folder from another under its name.
bool isSameFolder(const krv::OpenFolder& a, const krv::OpenFolder& b)
{
    return a.isOpen() && b.isOpen()
           && krv::FolderIdentity::ofOpen(a.descriptor()).compareWithOpen(b.descriptor())
                  == krv::FolderIdentity::Comparison::Same;
}

// Whether every step of a path below a repository is the name of one
// entry, and none an entry of the program's own work.
bool isPathBelow(const QString& path)
{
    const QStringList steps = path.split(QLatin1Char('/'));
    return std::all_of(steps.cbegin(), steps.cend(), [](const QString& step) {
        return krv::OpenFolder::isEntryName(step) && !RepositoryWork::isWorkName(step);
    });
}

// The folders down to the entry at the steps of a path below repository,
// each opened once and never through a link, and the entry's status. False
// when it cannot be reached: gone tells whether it is simply not there,
// else problem says why.
bool reach(const krv::OpenFolder& repository, const QStringList& steps, std::vector<krv::OpenFolder>* folders,
           struct stat* status, bool* gone, QString* problem)
{
    folders->clear();
    // Pointers into it stay valid.
    folders->reserve(std::size_t(steps.size()));
    const krv::OpenFolder* at = &repository;
    *gone = false;
    for (int step = 0; step + 1 < steps.size(); ++step) {
        krv::OpenFolder next = krv::FolderWalk::openFolder(*at, steps.at(step), problem);
        if (!next.isOpen()) {
            *gone = !at->has(steps.at(step));
            return false;
        }
        folders->push_back(std::move(next));
        at = &folders->back();
    }
    if (!at->entryStatus(steps.last(), status)) {
        *gone = true;
        return false;
    }
    return true;
}

} // namespace

// What a removal writes before it deletes anything, and its next start
// reads.
struct PatientFiles::Journal
{
    struct File
    {
        // Its folder: an index into folders.
        int folder = 0;
        QString path;
        QString identity;
    };

    QString guid;
    // Its name in the patient repository; empty for a patient that had no
    // file there.
    QString file;
    QString fileIdentity;
    // The folders the removal worked in, the patient folder (the journal's
    // own) first. Empty in a journal of an earlier version, which named
    // each file by its repository alone: the patient folder, or the binary
    // data folder that the setting names (folder 1).
    std::vector<krv::RepositoryPlace::Folder> folders;
    std::vector<File> files;

    bool isLegacy() const { return folders.empty(); }

    QByteArray text() const
    {
        QJsonArray recorded;
        for (const krv::RepositoryPlace::Folder& folder : folders)
            recorded.append(folder.toJson());
        QJsonArray entries;
        for (const File& entry : files)
            entries.append(QJsonObject{{folderKey, entry.folder}, {pathKey, entry.path}, {identityKey, entry.identity}});
        return QJsonDocument(QJsonObject{{patientKey, guid},
                                         {fileKey, file},
                                         {identityKey, fileIdentity},
                                         {foldersKey, recorded},
                                         {filesKey, entries}})
            .toJson(QJsonDocument::Compact);
    }

    // False when bytes are not a journal of this form, or name anything
    // but plain names and paths below the folders it records.
    bool read(const QByteArray& bytes)
    {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        const QJsonObject content = document.object();
        const QJsonValue entries = content.value(filesKey);
        if (!document.isObject() || !content.value(patientKey).isString() || !content.value(fileKey).isString()
            || !content.value(identityKey).isString() || !entries.isArray())
            return false;
        guid = content.value(patientKey).toString();
        file = content.value(fileKey).toString();
        fileIdentity = content.value(identityKey).toString();
        if (guid.isEmpty() || (!file.isEmpty() && (!krv::OpenFolder::isEntryName(file) || file.startsWith('.'))))
            return false;
        if (content.contains(foldersKey)) {
            const QJsonValue recorded = content.value(foldersKey);
            if (!recorded.isArray() || recorded.toArray().isEmpty())
                return false;
            for (const QJsonValue& value : recorded.toArray()) {
                using Part = krv::RepositoryPlace::Part;
                folders.push_back(krv::RepositoryPlace::Folder::fromJson(value, folders.empty() ? Part::Tree : Part::BinaryData));
                if (!folders.back().isKnown())
                    return false;
            }
        }
        for (const QJsonValue& value : entries.toArray()) {
            const QJsonObject entry = value.toObject();
            File named{0, entry.value(pathKey).toString(), entry.value(identityKey).toString()};
            if (isLegacy()) {
                const QString repository = entry.value(repositoryKey).toString();
                if (repository != patientRepository && repository != binaryRepository)
                    return false;
                named.folder = repository == patientRepository ? 0 : 1;
            } else {
                const QJsonValue folder = entry.value(folderKey);
                named.folder = folder.toInt(-1);
                if (!folder.isDouble() || named.folder < 0 || std::size_t(named.folder) >= folders.size())
                    return false;
            }
            if (!isPathBelow(named.path) || named.identity.isEmpty())
                return false;
            files.push_back(named);
        }
        return true;
    }
};

// A removal under way: what it is to remove, and its journal and lock once
// they exist.
struct PatientFiles::Removing
{
    QString guid;
    HeldFiles files;
    Journal journal;
    RepositoryWork work;
    // Empty while no journal was written.
    QString journalName;

    // Removes the journal, then the lock.
    void abandon(const krv::OpenPlace& open);
};

bool PatientFiles::store(const DataPointer<Patient>& patient, QString* untold)
{
    if (!patient)
        return true;
    const PatientStore::Result result = PatientStore::store(patient, PatientStore::StaleCopy::Ask);
    PatientStore::tell(result);
    if (result.stored)
        return true;
    // Another program's work was kept; the copy here is gone, so there is
    // nothing left to hold on to.
    if (result.staleCopyDropped)
        return true;
    // The user chose to keep it as it is, unstored.
    if (result.staleCopyKept)
        return false;
    if (result.gaveUp != PatientStore::GaveUp::No) {
        PatientStore::tellGaveUp(result.gaveUp, result.message);
        return false;
    }
    if (untold)
        *untold = result.message;
    else
        KRV_UERROR << "The patient " << describe(patient) << " could not be stored. Reason: " << result.message;
    return false;
}

bool PatientFiles::remove(const DataPointer<Patient>& patient)
{
    if (!patient)
        return true;
    const auto refuse = [&patient](const QString& reason) {
        KRV_UERROR << "The patient " << describe(patient) << " could not be removed; nothing of it was deleted. "
                   << "Reason: " << reason;
        return false;
    };
    // Everything of the patient goes from the repository it lives in,
    // whatever the settings name by now.
    const krv::RepositoryPlace place = krv::RepositoryFolders::placeOf(*patient);
    // Nothing is read or written where the patient folder cannot be used;
    // files go from the folders as opened and compared, not from folders
    // that took their names in between.
    krv::OpenPlace open = place.open();
    const bool repositoryOpen = !open.isEmpty() && open.folders().front().folder;
    QString repositoryProblem;
    if (open.isEmpty()) {
        repositoryProblem = place.open(krv::RepositoryPlace::Part::Tree).reason();
    } else if (!repositoryOpen) {
        const krv::OpenPlace::Folder& tree = open.folders().front();
        repositoryProblem = tree.problem.isEmpty() ? tree.reason : tree.problem;
    }
    // A binary data folder that went, or was replaced as it was opened, took
    // the patient's binary data along.
    for (const krv::OpenPlace::Folder& folder : open.folders()) {
        if (repositoryOpen && folder.gone)
            return refuse(folder.problem);
    }
    Removing removing;
    krv::FilesByFolder unknown;
    const QStringList outside = filesOf(patient.get(), open, &removing.files, &unknown);
    removing.guid = patient->getGUID();
    // A binary data folder that was never there holds no file to remove.
    if (repositoryOpen)
        open.leaveOutUnusable();
    // A patient without a file is as one whose file another program removed.
    CaError error(DataIOManager::removedElsewhereError);
    if (patient->location().isValid()) {
        // Only the file compared under the store lock goes: another
        // program's store of it either ends before (and the file is then
        // changed, so nothing goes) or waits, and then finds it gone.
        LockWaitDialog wait(QStringLiteral("Removing the patient %1").arg(describe(patient)));
        const auto beforeRemoval = [&](const krv::OpenFolder& folder, int file, const struct stat& status) {
            return repositoryOpen ? beginRemoval(open, patient, folder, file, status, &removing) : CaError::nullError;
        };
        error = DataIOManager::removePatient(patient, wait.asLockWait(), beforeRemoval);
    }
    const bool fileRemoved = error == CaError::nullError;
    if (!fileRemoved && error.getId() != DataIOManager::removedElsewhereError) {
        removing.abandon(open);
        const PatientStore::GaveUp gaveUp = PatientStore::gaveUp(error);
        if (gaveUp != PatientStore::GaveUp::No) {
            PatientStore::tellGaveUp(gaveUp,
                                     PatientStore::gaveUpWords(error, *patient, PatientStore::Work::Removal));
            return false;
        }
        // Another program's version that this user may not open (another
        // member's private file) is told apart by its record alone.
        if (error.getId() == DataIOManager::changedElsewhereError
            || DataIOManager::storedFileState(patient.get()) == krv::FileIdentity::Comparison::Changed)
            return refuse(readAgainAfterChange(patient, error));
        return refuse(krv::errorWords(error));
    }
    if (fileRemoved)
        RepositorySteps::reached("removal: patient file removed");
    // What it named outside its repository is no repository's to delete:
    // it stays, and the one box of the removal says so, each folder once.
    QString left =
        outside.isEmpty()
            ? QString()
            : QStringLiteral("\n\nThese files that it named lie outside the folders of its repository and were left "
                             "as they are:\n")
                  + krv::FilesByFolder(outside).lines().join(QLatin1Char('\n'));
    if (!unknown.isEmpty()) {
        left += QStringLiteral("\n\nThese files that it named were left as they are: a folder on their path is not "
                               "there or could not be looked at, and so nothing tells whether they lie in the "
                               "folders of its repository:\n")
                + unknown.lines().join(QLatin1Char('\n'));
    }
    const auto done = [&]() {
        if (!left.isEmpty())
            KRV_UWARNING << "The patient " << describe(patient) << " was removed." << left;
        return true;
    };
    if (removing.files.empty() && !removing.work.isHeld())
        return done();
    if (!repositoryOpen) {
        // No journal could be written, and nobody can tell which files
        // other patients name: only the patient's file went.
        KRV_UWARNING << "The patient " << describe(patient)
                     << " was removed, but its binary data were kept: other patients may name them, and "
                        "these could not be read to see which:\n"
                     << place.folder() << ": the patient repository could not be "
                     << "opened: " << repositoryProblem << left;
        return true;
    }
    // A patient without a file (never stored, or removed by another program
    // meanwhile) still has its journal written before its binary data go.
    if (!removing.work.isHeld()) {
        const CaError begun = writeJournal(open, &removing);
        if (begun != CaError::nullError)
            return refuse(krv::errorWords(begun));
    }
    Removal removal = removeUnnamed(open, removing.journal);
    // Asked while the journal is held: the removal goes on as one.
    const GoneForGood goneForGood =
        removal.unread.isEmpty() || removing.files.empty() ? GoneForGood::NotAsked : askGoneForGood(patient, removal, left);
    if (goneForGood == GoneForGood::Yes)
        removal = removeUnnamed(open, removing.journal);
    removing.abandon(open);
    RepositorySteps::reached("removal: journal removed");
    // The question told what stays.
    if (goneForGood == GoneForGood::No)
        return true;
    if (goneForGood == GoneForGood::Yes)
        left.clear();
    if (!removal.unread.isEmpty()) {
        if (removing.files.empty())
            return done();
        KRV_UWARNING << "The patient " << describe(patient)
                     << " was removed, but its binary data were kept: other patients may name them, and "
                        "these could not be read to see which:\n"
                     << removal.unread.join(QLatin1Char('\n')) << left;
        return true;
    }
    if (!removal.failed.isEmpty()) {
        KRV_INFO << "Not deleted, of " << describe(patient) << ":\n"
                 << removal.failed.everyFile().join(QLatin1Char('\n'));
        KRV_UERROR << "The patient " << describe(patient)
                   << " was removed, but these files of it could not be deleted:\n"
                   << removal.failed.lines().join(QLatin1Char('\n')) << left;
        return true;
    }
    return done();
}

PatientFiles::GoneForGood PatientFiles::askGoneForGood(const DataPointer<Patient>& patient, const Removal& removal,
                                                       const QString& left)
{
    // Only where forgetting them lets the removal go on: every file that
    // could not be read is such a folder's.
    if (removal.unlisted.empty() || removal.unlisted.size() != std::size_t(removal.unread.size()))
        return GoneForGood::NotAsked;
    QStringList folders;
    QStringList lines;
    for (const Unlisted& each : removal.unlisted) {
        folders << QStringLiteral("'%1'").arg(each.folder.path);
        lines << QStringLiteral("%1, named with %2: %3.").arg(each.folder.path, each.binaryData, each.why);
    }
    const bool one = folders.size() == 1;
    const QString question =
        one ? QStringLiteral("Is the patient folder %1 gone for good?").arg(folders.front())
            : QStringLiteral("Are the patient folders %1 gone for good?").arg(folders.join(QStringLiteral(", ")));
    const QString text =
        QStringLiteral("The patient %1 was removed, but its binary data were kept: %2 that you named before "
                       "together with its binary data folder could not be read, and a patient there may name the "
                       "same files:\n%3\n\n"
                       "Yes: %4 gone for good (a test repository deleted, a patient folder moved to another drive "
                       "and named at its new path). Every set of folders you named with %5 is forgotten, and the "
                       "removal goes on: the files of %1 that no patient of a folder that can be read names are "
                       "deleted.\n"
                       "No: nothing is forgotten or deleted, and the files stay where they are; no later removal "
                       "deletes them.")
            .arg(describe(patient), one ? QStringLiteral("this patient folder") : QStringLiteral("these patient folders"),
                 lines.join(QLatin1Char('\n')), one ? QStringLiteral("it is") : QStringLiteral("they are"),
                 one ? QStringLiteral("it") : QStringLiteral("them"))
        + left;
    const krv::UserDialogs::Question box{AppBase::instance() ? AppBase::instance()->getMainWindow() : nullptr,
                                         QMessageBox::Warning,
                                         QStringLiteral("Remove Patient"),
                                         question,
                                         QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No,
                                         text};
    if (krv::UserDialogs::ask(box) != QMessageBox::Yes)
        return GoneForGood::No;
    for (const Unlisted& each : removal.unlisted)
        krv::NamedRepositories::instance().forgetPatientFolder(each.folder);
    return GoneForGood::Yes;
}

QString PatientFiles::readAgainAfterChange(const DataPointer<Patient>& patient, const CaError& error)
{
    const QString file = decodedPath(patient->location());
    const bool current = AppBase::getCurrentPatient() == patient;
    // The user removed what this program had read: the other program's
    // version is shown instead, to be removed again if that is still
    // wanted.
    const PatientStore::Result refreshed = PatientStore::refresh(patient, PatientStore::StaleCopy::Drop);
    const QString changed = QStringLiteral("The file %1 was changed by another program after this program read or "
                                           "wrote it; nothing was removed.")
                                .arg(file);
    if (refreshed.fresh) {
        return changed
               + QStringLiteral(" The patient was read again from its file; remove it again if it should still go.");
    }
    if (refreshed.notReadAgain) {
        QString reason = refreshed.notReadAgainReason;
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        return changed + QStringLiteral(" It could not be read again from its file: ") + reason
               + (current ? QStringLiteral(" The patient has been closed.") : QString())
               + QStringLiteral(" Its file is left as it is, on the list of patients: choose it again once the file "
                                "can be read, and remove it again if it should still go.")
               + (current ? PatientStore::openedInstead(patient) : QString());
    }
    // Removed meanwhile: taken off the list.
    if (refreshed.elsewhere == PatientStore::Elsewhere::Removed)
        return refreshed.message;
    // Nothing was read again: the file is as this program knows it after
    // all, or no regular file.
    return krv::errorWords(error);
}

CaError PatientFiles::beginRemoval(const krv::OpenPlace& open, const DataPointer<Patient>& patient,
                                   const krv::OpenFolder& folder, int file, const struct stat& status,
                                   Removing* removing)
{
    // What the file holds is what goes with it: its patient's GUID and the
    // binary data its items name, beside those of the copy in memory.
    const DataPointer<Patient> storedPatient(new Patient);
    if (loadOpened(file, storedPatient.get())) {
        removing->guid = storedPatient->getGUID();
        filesOf(storedPatient.get(), open, &removing->files, nullptr);
    }
    // The journal names the file where it goes from the folder that the
    // journal is written in.
    const QString path = decodedPath(patient->location());
    if (isSameFolder(folder, open.patients())) {
        removing->journal.file = QFileInfo(path).fileName();
        removing->journal.fileIdentity = identityOf(status);
    }
    return writeJournal(open, removing);
}

CaError PatientFiles::writeJournal(const krv::OpenPlace& open, Removing* removing)
{
    Journal& journal = removing->journal;
    journal.guid = removing->guid;
    // The folders as they are now, opened and compared: a later start
    // finishes the removal in these, whatever the settings name then.
    journal.folders = open.place().folders();
    QString reason;
    for (const auto& [path, below] : removing->files) {
        const auto folder = std::find_if(open.folders().cbegin(), open.folders().cend(),
                                         [&path](const krv::OpenPlace::Folder& each) { return each.path == path; });
        if (folder == open.folders().cend() || !folder->folder)
            continue;
        std::vector<krv::OpenFolder> steps;
        struct stat status;
        bool gone = false;
        if (isPathBelow(below)
            && reach(*folder->folder, below.split(QLatin1Char('/')), &steps, &status, &gone, &reason)
            && S_ISREG(status.st_mode))
            journal.files.push_back({int(folder - open.folders().cbegin()), below, identityOf(status)});
    }
    removing->work = RepositoryWork::begin(open.patients(), RepositoryWork::removalPrefix(), &reason);
    if (!removing->work.isHeld()) {
        return CaError(DataIOManager::ioError, QStringLiteral("no lock for the removal could be made in %1: %2")
                                                   .arg(open.patients().path(), reason)
                                                   .toStdString());
    }
    // A name of its own, and written whole or not at all: the next start
    // only ever reads a journal that was written whole.
    removing->journalName = removing->work.name() + journalSuffix;
    if (!RepositoryWork::writeJournal(open.patients(), removing->journalName, journal.text(), &reason)) {
        const QString journalPath = open.patients().pathOf(removing->journalName);
        removing->journalName.clear();
        removing->work.end();
        return CaError(DataIOManager::ioError, QStringLiteral("The journal %1 of the removal could not be written: %2")
                                                   .arg(journalPath, reason)
                                                   .toStdString());
    }
    RepositorySteps::reached("removal: journal written");
    return CaError::nullError;
}

void PatientFiles::Removing::abandon(const krv::OpenPlace& open)
{
    struct stat status;
    if (!journalName.isEmpty() && open.patients().entryStatus(journalName, &status))
        open.patients().removeEntry(journalName, status);
    journalName.clear();
    work.end();
}

void PatientFiles::finishInterruptedRemovals(WaitingWork::Found* waiting)
{
    // The journals that an ended program left in the patient folder the
    // settings name, and in every patient folder the user named before:
    // each is finished in the folders it records.
    using Part = krv::RepositoryPlace::Part;
    std::vector<krv::RepositoryFolder> folders;
    krv::RepositoryFolder named = krv::RepositoryFolders::placeNamed(krv::RepositoryFolders::Repository::Patients).open(Part::Tree);
    if (named.isUsable())
        folders.push_back(std::move(named));
    else
        KRV_ERROR << "The repositories could not be opened to finish removals of patients that were ended: "
                  << named.refusalWords();
    for (const krv::RepositoryPlace& before : krv::NamedRepositories::placesNamedBefore(krv::RepositoryFolders::Repository::Patients)) {
        // Only where work was begun; a folder that is not there now is
        // looked in at a start that finds it back.
        if (!WorkFolders::has(before.folders().front().path))
            continue;
        krv::RepositoryFolder folder = before.open(Part::Tree);
        const bool lookedAt = std::any_of(folders.begin(), folders.end(), [&folder](const krv::RepositoryFolder& other) {
            return isSameFolder(other.folder(), folder.folder());
        });
        if (folder.isUsable() && !lookedAt)
            folders.push_back(std::move(folder));
        else if (krv::OpenPlace::cannotTell(folder))
            tellWaitingIn(folder, waiting);
    }
    for (krv::RepositoryFolder& each : folders) {
        const QString path = each.path();
        finishRemovalsIn(each.takeFolder(), path, waiting);
    }
}

void PatientFiles::tellWaitingIn(const krv::RepositoryFolder& folder, WaitingWork::Found* waiting)
{
    const QStringList journals = WaitingWork::in(folder, [](const krv::OpenFolder&, const QString& name) {
        QString token;
        QString rest;
        return RepositoryWork::split(name, RepositoryWork::removalPrefix(), &token, &rest) && rest == journalSuffix;
    });
    for (const QString& journal : journals) {
        const QString told = QStringLiteral("The removal of a patient journalled in %1 waits for a later start, and "
                                            "nothing more of it is deleted until then: %2")
                                 .arg(journal, krv::OpenPlace::waitingWords(folder));
        KRV_WARNING << told;
        if (waiting)
            waiting->waiting << told;
    }
}

void PatientFiles::finishRemovalsIn(const krv::OpenFolder& folder, const QString& path, WaitingWork::Found* waiting)
{
    QStringList names;
    QString reason;
    if (!krv::FolderWalk::list(folder, &names, &reason))
        KRV_ERROR << folder.path() << " could not be listed whole to look for removals that were ended: " << reason;
    // The journals, their locks and what a write of a journal that was cut
    // short left beside it, by token.
    QMap<QString, QStringList> parts;
    krv::LeftEntries left;
    for (const QString& name : names) {
        if (!name.startsWith(RepositoryWork::removalPrefix()))
            continue;
        QString token;
        QString rest;
        if (RepositoryWork::split(name, RepositoryWork::removalPrefix(), &token, &rest)) {
            const QString journal = RepositoryWork::removalPrefix() + token + journalSuffix;
            if (rest == journalSuffix || rest == RepositoryWork::lockSuffix()) {
                parts[token];
                continue;
            }
            if (krv::AtomicFile::isTemporaryOf(name, journal)) {
                parts[token] << name;
                continue;
            }
        }
        left.add(otherName, folder.pathOf(name), otherNameReason);
    }
    for (auto token = parts.cbegin(); token != parts.cend(); ++token) {
        // Another member's removal in a patient folder the group shares:
        // that member's program finishes it.
        const QString journal = RepositoryWork::removalPrefix() + token.key() + journalSuffix;
        const QString lock = RepositoryWork::removalPrefix() + token.key() + RepositoryWork::lockSuffix();
        QString others;
        for (const QString& name : {journal, lock}) {
            struct stat status;
            if (others.isEmpty() && folder.entryStatus(name, &status) && S_ISREG(status.st_mode)
                && status.st_uid != ::geteuid())
                others = name;
        }
        if (others.isEmpty()) {
            finishRemoval(folder, path, token.key(), token.value(), left, waiting);
        } else {
            struct stat status;
            folder.entryStatus(others, &status);
            left.add(othersRemoval, folder.pathOf(others), notOwnFile(status));
        }
    }
}

QString PatientFiles::openJournalled(const krv::OpenFolder& folder, const QString& path, const Journal& journal,
                                     krv::OpenPlace* repositories, krv::RepositoryPlace::Folder* forGood,
                                     krv::FolderIdentity::Comparison* foundThere)
{
    if (journal.isLegacy()) {
        // Written by an earlier version, which recorded no folders: the
        // binary data folder is the one the setting names, as it was then.
        krv::RepositoryFolder named =
            krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::BinaryData, krv::RepositoryFolders::Teller::Caller);
        const bool namesBinary = std::any_of(journal.files.cbegin(), journal.files.cend(),
                                             [](const Journal::File& file) { return file.folder == 1; });
        if (!named.isUsable() && namesBinary)
            return named.refusalWords();
        const QString binaryPath = named.path();
        repositories->add(folder, path);
        if (named.isUsable())
            repositories->keep(named.takeFolder(), binaryPath);
        return QString();
    }
    // The journal lies in the folder it was written in, unless this is a
    // copy of it: the folder listed, known by what the removal recorded (a
    // folder moved and named anew is the same).
    krv::RepositoryPlace::Folder own = journal.folders.front();
    own.path = path;
    using Comparison = krv::FolderIdentity::Comparison;
    Comparison found = Comparison::Same;
    const QString whyNot = repositories->openRecorded(own, &found);
    // Another folder than the one it was written in, under another path:
    // the journal was carried there (the folder copied, or moved from
    // another drive), and no start finishes the removal through it.
    if (!whyNot.isEmpty() && journal.folders.front().path != path
        && (found == Comparison::OtherFolder || found == Comparison::OtherFileSystem)) {
        return QStringLiteral("its journal lies in the folder '%1', which is not the folder '%2' that the removal "
                              "was begun in but a copy of it, or a folder moved here from another drive. Nothing "
                              "is removed through a journal that lies elsewhere than it was written: the removal is "
                              "finished by its journal in '%2', at a start that finds that folder as it was among "
                              "the folders named now or before.")
            .arg(path, journal.folders.front().path);
    }
    if (!whyNot.isEmpty())
        return whyNot;
    // Replaced in the moment since the start listed it.
    if (!isSameFolder(repositories->patients(), folder))
        return QStringLiteral("the folder '%1' was replaced while the start looked at it").arg(path);
    for (std::size_t i = 1; i < journal.folders.size(); ++i) {
        Comparison there = Comparison::Same;
        const QString whyNot = repositories->openRecorded(journal.folders[i], &there);
        if (!whyNot.isEmpty() && forGood && WaitingWork::cannotBeFinished(journal.folders[i], there)) {
            *forGood = journal.folders[i];
            if (foundThere)
                *foundThere = there;
        }
        if (!whyNot.isEmpty())
            return whyNot;
    }
    return QString();
}

QString PatientFiles::whatWasDeleted(const krv::OpenFolder& folder, const QString& path, const Journal& journal)
{
    // The journal is written before the patient file goes: a file that is
    // not there any more went with the removal, its binary files not yet.
    // A journal carried into a copy of its folder tells nothing of the
    // folder it was written in.
    if (journal.file.isEmpty() || journal.isLegacy() || journal.folders.front().path != path
        || folder.has(journal.file))
        return QStringLiteral("nothing of it was deleted");
    return QStringLiteral("its patient file was deleted already, but none of its binary files");
}

void PatientFiles::finishRemoval(const krv::OpenFolder& folder, const QString& path, const QString& token,
                                 const QStringList& parts, krv::LeftEntries& left, WaitingWork::Found* waiting)
{
    RepositoryWork::Outcome outcome;
    QString reason;
    RepositoryWork work = RepositoryWork::take(folder, RepositoryWork::removalPrefix(), token, &outcome, &reason);
    const QString journalName = RepositoryWork::removalPrefix() + token + journalSuffix;
    const QString journalPath = folder.pathOf(journalName);
    if (outcome == RepositoryWork::Outcome::Busy) {
        left.add(stillGoingOn, journalPath, QString());
        return;
    }
    if (outcome == RepositoryWork::Outcome::Refused) {
        left.add(lockRefused, folder.pathOf(RepositoryWork::removalPrefix() + token + RepositoryWork::lockSuffix()),
                 reason);
        return;
    }
    for (const QString& part : parts) {
        // A journal that was not written whole: its removal never began.
        struct stat status;
        if (!folder.entryStatus(part, &status))
            continue;
        const QString problem = work.entryProblem(status);
        if (problem.isEmpty() && folder.removeEntry(part, status, &reason))
            KRV_WARNING << "Removed " << folder.pathOf(part) << ", the unfinished journal of a patient's removal "
                        << "that never began.";
        else
            left.add(partRefused, folder.pathOf(part), problem.isEmpty() ? reason : problem);
    }
    if (!folder.has(journalName)) {
        work.end();
        return;
    }

    QByteArray bytes;
    struct stat journalStatus;
    QString problem;
    if (RepositoryWork::readJournal(folder, journalName, &bytes, &journalStatus, &problem))
        problem = work.entryProblem(journalStatus);
    Journal journal;
    if (problem.isEmpty() && !journal.read(bytes))
        problem = QStringLiteral("it is no journal of a patient's removal that this program wrote");
    if (!problem.isEmpty()) {
        left.add(journalRefused, journalPath, problem);
        work.end();
        return;
    }
    const QString what = journal.file.isEmpty() ? QStringLiteral("a patient that had no file")
                                                : QStringLiteral("the patient file ") + folder.pathOf(journal.file);
    // Finished in the folders it was begun in, or not yet: where one of
    // them is not there, or is another folder now, nothing of it is done
    // until a start finds it back.
    krv::OpenPlace repositories;
    krv::RepositoryPlace::Folder forGood;
    krv::FolderIdentity::Comparison foundThere = krv::FolderIdentity::Comparison::Same;
    const QString wait = openJournalled(folder, path, journal, &repositories, &forGood, &foundThere);
    if (!wait.isEmpty() && forGood.isKnown()) {
        WaitingWork::tellUnfinishable(
            waiting, journalPath,
            QStringLiteral("The removal of %1 journalled in %2 cannot be finished, and %3: the folder '%4' it was "
                           "to delete files in is named by no setting now, and %5. Its files that lay there stay "
                           "where they lie (where the folder was copied to a new disk, in the copy, named by no "
                           "patient). The journal is left as it lies and told only this once: a start finishes the "
                           "removal should the folder come back under its name; otherwise it may be deleted.")
                .arg(what, journalPath, whatWasDeleted(folder, path, journal), forGood.path,
                     krv::RepositoryFolders::whatBecameOf(foundThere)));
        work.end();
        return;
    }
    if (!wait.isEmpty()) {
        // The file as the removal was begun on it: a journal carried into a
        // copy of its folder names no file of the copy.
        const QString begunOn = journal.file.isEmpty() || journal.isLegacy()
                                    ? what
                                    : QStringLiteral("the patient file ")
                                          + QDir(journal.folders.front().path).filePath(journal.file);
        const QString told = QStringLiteral("The removal of %1 journalled in %2 waits for a later start, and %3: %4")
                                 .arg(begunOn, journalPath, whatWasDeleted(folder, path, journal), wait);
        KRV_WARNING << told;
        if (waiting)
            waiting->waiting << told;
        work.end();
        return;
    }
    RepositorySteps::reached("clean-up: journal checked");

    // A running program's store of the same patient file compares and
    // writes under the store lock: the file is looked at and removed
    // under it too, so that no store lands between the two.
    const krv::StoreLock storeLock(folder, {});
    const CaError busy = storeLock.refusal(folder.pathOf(journal.file), "nothing was removed");
    if (busy != CaError::nullError) {
        KRV_WARNING << "The removal of a patient journalled in " << journalPath << " was left for the next start: "
                    << busy.getMessage();
        work.end();
        return;
    }
    if (!journal.file.isEmpty() && folder.has(journal.file)) {
        // Only the file that held the patient when its removal began: a
        // patient that took the freed name since is someone else.
        struct stat status;
        const krv::FileDescriptor file = krv::FolderWalk::openFile(folder, journal.file, &status, &problem);
        if (file.isValid())
            problem = notOwnFile(status);
        if (problem.isEmpty() && identityOf(status) != journal.fileIdentity)
            problem = QStringLiteral("it is not the file whose removal was ended: it was written or replaced since");
        const DataPointer<Patient> stored(new Patient);
        if (problem.isEmpty() && (!loadOpened(file.get(), stored.get()) || stored->getGUID() != journal.guid))
            problem = QStringLiteral("it does not hold the patient %1 whose removal was ended").arg(journal.guid);
        if (!problem.isEmpty()) {
            KRV_WARNING << "The patient file " << folder.pathOf(journal.file) << " was kept: " << problem << ".";
        } else if (!folder.removeEntry(journal.file, status, &reason)) {
            KRV_ERROR << "The removal of the patient file " << folder.pathOf(journal.file)
                      << " that was ended before it was complete could not be finished: the file could not be "
                         "removed: "
                      << reason;
            work.end();
            return;
        }
    }
    const Removal removal = removeUnnamed(repositories, journal);
    folder.removeEntry(journalName, journalStatus);
    work.end();
    storeLock.workDone();
    RepositorySteps::reached("clean-up: removal finished");
    if (!removal.unread.isEmpty()) {
        KRV_WARNING << "The removal of " << what << " that was ended before it was complete was finished, but its "
                    << "binary data were kept: other patients may name them, and these could not be read to see "
                       "which:\n"
                    << removal.unread.join(QLatin1Char('\n'));
        return;
    }
    // Where it looked, when nothing was left: the folders it records.
    QStringList looked;
    for (const krv::OpenPlace::Folder& each : repositories.folders())
        looked << each.path;
    const QString deleted =
        removal.removed.isEmpty()
            ? QStringLiteral("; none of the binary files it named was left to delete in ")
                  + looked.join(QStringLiteral(" and "))
                  + QStringLiteral(" (they were deleted before the program was ended, or by this start as copies "
                                   "that no stored patient names).")
            : QStringLiteral(". Deleted:\n") + removal.removed.join(QLatin1Char('\n'));
    KRV_WARNING << "The removal of " << what << " that was ended before it was complete was finished" << deleted;
    if (!removal.failed.isEmpty())
        KRV_ERROR << "These files of " << what << " were not deleted:\n"
                  << removal.failed.everyFile().join(QLatin1Char('\n'));
}

QStringList PatientFiles::filesOf(Patient* patient, const krv::OpenPlace& place, HeldFiles* held,
                                  krv::FilesByFolder* unknown)
{
    QStringList outside;
    for (DataIterator position(patient, ownItems); position.isValid(); ++position) {
        if (position.get() == patient)
            continue;
        for (const krv::URI& uri : position->getUris()) {
            const QString path = localPathOf(uri);
            if (path.isEmpty())
                continue;
            const krv::HoldingFolders::Held file = place.holding(QFileInfo(path).absoluteFilePath());
            if (file.isHeld())
                held->insert({place.folders()[std::size_t(file.folder)].path, file.below});
            else if (!file.unknown.isEmpty() && unknown)
                unknown->add(path, file.unknown);
            else if (file.unknown.isEmpty() && !outside.contains(path))
                outside << path;
        }
    }
    return outside;
}

std::vector<DataPointer<Patient>> PatientFiles::storedPatients(QStringList& unread)
{
    return storedPatients(krv::RepositoryFolders::placeNamed(krv::RepositoryFolders::Repository::Patients), unread);
}

std::vector<DataPointer<Patient>> PatientFiles::storedPatients(const krv::RepositoryPlace& place, QStringList& unread,
                                                               QString* unlisted)
{
    std::vector<DataPointer<Patient>> patients;
    CaError listed;
    const krv::PatientListing listing = krv::PatientListing::list(place, &listed);
    if (listed != CaError::nullError) {
        // A removal says what became of a folder that went, not how a store
        // gets it back.
        const krv::RepositoryFolder& folder = listing.folder();
        const QString why = unlisted && folder.hasGone()
                                ? QStringLiteral("it is gone: ") + krv::RepositoryFolders::whatBecameOf(folder.found())
                                : krv::errorWords(listed);
        if (unlisted)
            *unlisted = why;
        unread << place.folder() + QStringLiteral(": the patient repository could not be listed: ") + why;
    }
    for (const krv::URI& uri : listing.files()) {
        const DataPointer<Patient> patient(new Patient);
        const CaError error = DataIOManager::load(uri, patient.get());
        if (error == CaError::nullError)
            patients.push_back(patient);
        else
            unread << krv::fileErrorLine(error, decodedPath(uri));
    }
    return patients;
}

bool PatientFiles::NamedFiles::names(const struct stat& status, const QString& below) const
{
    if (files.contains(fileOf(status)))
        return true;
    const QString end = QLatin1Char('/') + below;
    const QStringList paths = unresolved.values(nameOf(below));
    return std::any_of(paths.cbegin(), paths.cend(), [&end](const QString& path) { return path.endsWith(end); });
}

PatientFiles::NamedFiles PatientFiles::filesOfStoredPatients(const krv::RepositoryPlace& place, QStringList& unread)
{
    NamedFiles named;
    // Whether each folder of a missing file is there, looked at once.
    QHash<QString, bool> folders;
    // Each file by what it is, whichever path the patient file names it by:
    // a link followed, a bind mount or another mount point of the share.
    const auto add = [&named, &folders](const QString& path) {
        struct stat status;
        if (krv::SystemCall::pathStatus(path, &status) == 0) {
            named.files.insert(fileOf(status));
            return;
        }
        // A file missing from its folder names nothing; a path whose folder
        // cannot be reached may lead to any file.
        bool reached = false;
        if (errno == ENOENT) {
            const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
            auto known = folders.constFind(folder);
            if (known == folders.constEnd()) {
                struct stat there;
                known = folders.insert(folder, krv::SystemCall::pathStatus(folder, &there) == 0);
            }
            reached = known.value();
        }
        if (!reached)
            named.unresolved.insert(nameOf(path), path);
    };
    // The patients of every patient folder named together with one of its
    // binary data folders may name their files.
    const std::vector<krv::RepositoryPlace> sharing = krv::NamedRepositories::placesSharing(place);
    for (std::size_t each = 0; each < sharing.size(); ++each) {
        // Another patient folder than its own may have gone for good.
        QString unlisted;
        const std::vector<DataPointer<Patient>> patients =
            storedPatients(sharing[each], unread, each > 0 ? &unlisted : nullptr);
        if (!unlisted.isEmpty()) {
            const std::vector<krv::RepositoryPlace::Folder>& with = sharing[each].binaryData();
            named.unlisted.push_back(
                {sharing[each].folders().front(), with.empty() ? QString() : with.front().path, unlisted});
        }
        for (const DataPointer<Patient>& other : patients) {
            add(decodedPath(other->location()));
            for (DataIterator position(other.get(), ownItems); position.isValid(); ++position) {
                if (position.get() == other.get())
                    continue;
                for (const krv::URI& uri : position->getUris()) {
                    const QString path = localPathOf(uri);
                    if (!path.isEmpty())
                        add(path);
                }
            }
        }
    }
    return named;
}

PatientFiles::Removal PatientFiles::removeUnnamed(const krv::OpenPlace& repositories, const Journal& journal)
{
    Removal removal;
    NamedFiles named = filesOfStoredPatients(repositories.place(), removal.unread);
    removal.unlisted = std::move(named.unlisted);
    if (!removal.unread.isEmpty())
        return removal;
    for (const Journal::File& entry : journal.files) {
        if (entry.folder < 0 || std::size_t(entry.folder) >= repositories.folders().size())
            continue;
        const krv::OpenPlace::Folder& folder = repositories.folders()[std::size_t(entry.folder)];
        const krv::OpenFolder* repository = folder.folder;
        const QString path = krv::withSlash(folder.path) + entry.path;
        const QStringList steps = entry.path.split(QLatin1Char('/'));
        std::vector<krv::OpenFolder> folders;
        struct stat status;
        bool gone = false;
        QString problem;
        if (!reach(*repository, steps, &folders, &status, &gone, &problem) && gone)
            continue;
        // Another patient names it, by whatever path.
        if (problem.isEmpty() && named.names(status, entry.path))
            continue;
        const krv::OpenFolder& holder = folders.empty() ? *repository : folders.back();
        if (problem.isEmpty())
            problem = notOwnFile(status);
        if (problem.isEmpty() && identityOf(status) != entry.identity)
            problem = QStringLiteral("it is not the file that the removal named: it was written or replaced since");
        if (problem.isEmpty())
            holder.removeEntry(steps.last(), status, &problem);
        if (!problem.isEmpty()) {
            removal.failed.add(path, problem);
            continue;
        }
        removal.removed << path;
        RepositorySteps::reached("removal: binary file removed");
        // Its folders that are empty now go too, up to the repository.
        for (int step = int(folders.size()) - 1; step >= 0; --step) {
            const krv::OpenFolder& parent = step == 0 ? *repository : folders[std::size_t(step) - 1];
            struct stat opened;
            struct stat named;
            if (!folders[std::size_t(step)].status(&opened) || !parent.entryStatus(steps.at(step), &named)
                || !krv::OpenFolder::sameEntry(opened, named) || named.st_uid != ::geteuid()
                || !parent.removeEntry(steps.at(step), named))
                break;
        }
    }
    return removal;
}
