#include "DataUtils/PatientExporter.h"

#include "AppBase/AppBase.h"
#include "Base/FreeFileName.h"
#include "Base/LockWaitDialog.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/DataTreeNode.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/ExportedUriIds.h"
#include "DataUtils/PatientItems.h"
#include "DataUtils/PatientStore.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FileCopy.h"
#include "IO/FolderPath.h"
#include "IO/FolderWalk.h"
#include "IO/MadeFolder.h"
#include "IO/OpenFolder.h"
#include "IO/OpenPlace.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "IO/SystemCall.h"
#include "IO/TreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <cerrno>
#include <optional>

namespace {

const QString placeholder = QStringLiteral("$BASE_DIR$");
// The private folder in the temporary folder where the codec works when the
// root is open to every user.
const QString workplacePrefix = QStringLiteral(".patient-export-");
constexpr int workplaceTokenLength = 6;
// The folders below the root are made with the usual mode, less the umask:
// nobody else reaches them while the root is private.
constexpr mode_t usualFolderMode = 0777;

// Whether the item names a file.
bool namesFiles(const Data& item)
{
    for (const krv::URI& location : item.getUris()) {
        if (!location.path(QUrl::FullyDecoded).isEmpty())
            return true;
    }
    return false;
}

QString describe(const CaError& error)
{
    return QString::fromStdString(error.toString());
}

// Makes the first folder of base, base_1, ... that nothing in parent has, with
// mode; its name, or empty with the reason.
QString makeNumberedFolder(const krv::OpenFolder& parent, const QString& base, mode_t mode, QString* reason)
{
    bool made = false;
    const QString name = krv::freeName(base, [&](const QString& candidate) {
        if (parent.has(candidate))
            return true;
        made = parent.makeFolder(candidate, mode, reason);
        // Taken meanwhile: the next one.
        return !made && parent.has(candidate);
    });
    if (!made && reason->isEmpty())
        *reason = krv::OpenFolder::systemReason(EEXIST);
    return made ? name : QString();
}

// The permissions that the umask takes from new files and folders. Read from
// the system: umask() tells it only by setting it, for every thread at once.
// 022, the common one, where the system does not tell.
mode_t creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (!line.startsWith("Umask:"))
                continue;
            bool valid = false;
            const uint mask = line.mid(6).trimmed().toUInt(&valid, 8);
            if (valid)
                return mode_t(mask & 0777);
        }
    }
    return 022;
}

} // namespace

PatientExporter::PatientExporter(const QString& targetFolder, Seams seams)
    : m_seams(std::move(seams))
{
    const QString target = krv::withSlash(QString(targetFolder).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const auto cannotMake = [this, &target](const QString& reason) {
        fail(QStringLiteral("The export folder could not be created in %1: %2").arg(target, reason));
    };
    QString reason;
    m_target = krv::OpenFolder::openChosen(target, &reason);
    if (!m_target.isOpen()) {
        cannotMake(reason);
        return;
    }
    // An export of the same second (the user went back and on again) gets
    // a root of its own instead of mixing with the earlier one.
    const QString name =
        makeNumberedFolder(m_target, DataIOManager::generateUniqueName(QStringLiteral("Export_")), 0700, &reason);
    if (name.isEmpty()) {
        cannotMake(reason);
        return;
    }
    step(Step::Made, m_target.pathOf(name));

    krv::MadeFolder made(m_target, name, [this](const QString& probe) { step(Step::Probed, probe); });
    switch (made.verdict()) {
    case krv::MadeFolder::Verdict::Failed:
        // Empty, and still under its name, it goes; anything else stays.
        if (made.folder().isOpen())
            m_target.removeEntry(name, made.status());
        cannotMake(made.error());
        return;
    case krv::MadeFolder::Verdict::Replaced:
        fail(QStringLiteral("The export folder %1 was replaced as it was made, possibly by another user: nothing "
                            "was exported.")
                 .arg(target + name));
        return;
    case krv::MadeFolder::Verdict::OpenToOthers:
        if (!openWorkplace(&reason)) {
            m_target.removeEntry(name, made.status());
            cannotMake(QStringLiteral("every user may write into it, and no private folder to prepare the patient "
                                      "files in could be made in the temporary folder %1: %2")
                           .arg(krv::MadeFolder::temporaryFolderPath(), reason));
            return;
        }
        break;
    case krv::MadeFolder::Verdict::Closed:
        break;
    }
    m_rootName = name;
    m_rootStatus = made.status();
    m_rootFolder = made.takeFolder();
    m_root = target + name + QLatin1Char('/');
}

PatientExporter::~PatientExporter()
{
    if (m_workplace.isOpen()) {
        QStringList left;
        krv::TreeRemoval::removeTree(m_temporary, m_workplaceName, m_workplaceStatus, &left);
        for (const QString& entry : left)
            KRV_WARNING << "Left after the export: " << entry;
    }
    // Private only while it was written: the export is for others to carry
    // or import. A mount that fixes the mode keeps its own.
    if (m_rootFolder.isOpen() && (m_rootStatus.st_mode & 077) == 0)
        krv::SystemCall::changeMode(m_rootFolder.descriptor(), usualFolderMode & ~creationMask());
}

bool PatientExporter::openWorkplace(QString* error)
{
    m_temporary = krv::OpenFolder::openChosen(krv::MadeFolder::temporaryFolderPath(), error);
    if (!m_temporary.isOpen())
        return false;
    krv::MadeFolder made = krv::MadeFolder::makeUnique(m_temporary, workplacePrefix, workplaceTokenLength);
    if (made.verdict() != krv::MadeFolder::Verdict::Closed) {
        *error = made.verdict() == krv::MadeFolder::Verdict::Failed
                     ? made.error()
                     : QStringLiteral("the folder %1 made for it was replaced meanwhile")
                           .arg(m_temporary.pathOf(made.name()));
        if (made.folder().isOpen())
            m_temporary.removeEntry(made.name(), made.status());
        return false;
    }
    m_workplaceName = made.name();
    m_workplaceStatus = made.status();
    m_workplace = made.takeFolder();
    return true;
}

void PatientExporter::fail(const QString& text)
{
    KRV_ERROR << text;
    m_errors << text;
}

void PatientExporter::step(Step step, const QString& path) const
{
    if (m_seams.step)
        m_seams.step(step, path);
}

bool PatientExporter::rootInPlace()
{
    if (m_stopped)
        return false;
    struct stat named;
    if (m_target.entryStatus(m_rootName, &named) && krv::OpenFolder::sameEntry(named, m_rootStatus))
        return true;
    m_stopped = true;
    fail(QStringLiteral("The export folder %1 was moved or replaced meanwhile, possibly by another user: the export "
                        "stopped. Nothing was written outside the folder it made, wherever that is now.")
             .arg(m_root));
    return false;
}

bool PatientExporter::exportPatient(const DataPointer<Patient>& patient, const QString& repositoryFile)
{
    if (!m_rootFolder.isOpen() || !patient || !rootInPlace())
        return false;
    const int failures = m_errors.size();
    const int skipped = m_skipped.size();
    const QString name = patient->getName();
    // Its files are those of the repository it lives in, whatever the
    // settings name by now.
    m_place = krv::RepositoryFolders::placeOf(*patient);
    m_open.reset();
    m_toldFolders.clear();
    // Why the store before the export wrote nothing, told with what became
    // of the export: the export holds the patient as last stored only where
    // its file could be copied.
    QString notStored;
    bool gaveUp = false;
    if (patient == AppBase::getCurrentPatient()) {
        LockWaitDialog wait(QStringLiteral("Storing the patient \"%1\" before its export").arg(name));
        const CaError stored = DataIOManager::storePatient(patient, wait.asLockWait());
        notStored = PatientStore::gaveUpWords(stored, *patient, PatientStore::Work::StoreCurrent);
        gaveUp = !notStored.isEmpty();
        if (!gaveUp && stored != CaError::nullError)
            notStored = PatientStore::failureWords(stored);
        if (stored.getId() == DataTreeIO::folderUnusableError) {
            // Its file lies in that folder: there is nothing as last stored
            // to export either.
            fail(QStringLiteral("The patient %1 was neither stored nor exported: %2").arg(name, notStored));
            return false;
        }
    }
    // A patient whose file cannot be copied is not exported: one line says
    // why (reason, or line where that says it whole). Where its store failed
    // as well, that failure is the one cause (its file went, is a link or
    // cannot be read), in the store's words; a wait given up is the user's
    // own and told beside it.
    const auto notExported = [&](const QString& reason, const QString& line = QString()) {
        const QString told =
            line.isEmpty() ? QStringLiteral("The patient %1 was not exported: %2").arg(name, reason) : line;
        if (notStored.isEmpty()) {
            fail(told);
        } else if (gaveUp) {
            fail(QStringLiteral("The patient %1 was not stored before the export. %2").arg(name, notStored));
            fail(told);
        } else {
            fail(QStringLiteral("The patient %1 was neither stored nor exported: %2").arg(name, notStored));
        }
        return false;
    };

    // The file is opened before anything of the patient is made in the
    // export: a patient that is not exported leaves no folder there.
    const QString fileName = QFileInfo(repositoryFile).fileName();
    QString reason = QStringLiteral("it has no file name");
    struct stat status;
    QString refusal;
    const krv::FileDescriptor source = krv::OpenFolder::isEntryName(fileName)
                                           ? openPatientFile(repositoryFile, name, &status, &reason, &refusal)
                                           : krv::FileDescriptor();
    if (!source.isValid())
        return notExported(QStringLiteral("its file %1 could not be read: %2").arg(repositoryFile, reason), refusal);
    QString folderName;
    const krv::OpenFolder patientFolder =
        makeFolder(m_rootFolder, DataIOManager::generateUniqueName(QStringLiteral("Patient_")), &folderName);
    if (!patientFolder.isOpen())
        return false;
    // The codec replaces the file it writes by renaming a new one over it,
    // and a link under that name it follows: it works only where nobody else
    // can put one.
    const krv::OpenFolder& workplace = m_workplace.isOpen() ? m_workplace : patientFolder;
    const QString copyPath = patientFolder.pathOf(fileName);
    if (krv::FileCopy::copyInto(source.get(), workplace, fileName, status.st_mode & 0777, &reason)
        != krv::FileCopy::Done) {
        return notExported(
            QStringLiteral("its file %1 could not be copied to %2: %3").arg(repositoryFile, copyPath, reason));
    }
    if (gaveUp) {
        fail(QStringLiteral("The patient %1 was not stored before the export, and the export holds the patient as "
                            "last stored. %2")
                 .arg(name, notStored));
    } else if (!notStored.isEmpty()) {
        fail(QStringLiteral("The patient %1 could not be stored before the export; the export holds the patient as "
                            "last stored: %2")
                 .arg(name, notStored));
    }

    bool written = exportItems(workplace, patientFolder, fileName, copyPath, name);
    if (&workplace != &patientFolder) {
        written = written && publishPatientFile(workplace, patientFolder, fileName, name);
        if (workplace.entryStatus(fileName, &status))
            workplace.removeEntry(fileName, status);
    }
    if (written)
        ++m_patientsInExport;
    return rootInPlace() && m_errors.size() == failures && m_skipped.size() == skipped;
}

bool PatientExporter::exportItems(const krv::OpenFolder& workplace, const krv::OpenFolder& patientFolder,
                                  const QString& fileName, const QString& copyPath, const QString& name)
{
    // The items are taken from the copy, not from the patient in memory: the
    // export holds exactly the files that its patient file names.
    DataPointer<Patient> copy(new Patient);
    const krv::URI location =
        krv::URI::createFileURI(QStringLiteral("xml"), workplace.descriptorPath() + QLatin1Char('/') + fileName);
    const CaError loaded = DataIOManager::load(location, copy.get());
    if (loaded != CaError::nullError) {
        fail(QStringLiteral("The copy %1 of the patient %2 could not be read, so its locations were not "
                            "rewritten: %3")
                 .arg(copyPath, name, describe(loaded)));
        return false;
    }
    for (const krv::PatientItem& item : krv::patientItems(copy.get()))
        exportItem(item, patientFolder);
    const CaError stored = DataIOManager::store(copy.get());
    if (stored != CaError::nullError) {
        fail(QStringLiteral("The copy %1 of the patient %2 could not be written: %3")
                 .arg(copyPath, name, describe(stored)));
        return false;
    }
    step(Step::Copied, copyPath);
    return true;
}

bool PatientExporter::publishPatientFile(const krv::OpenFolder& workplace, const krv::OpenFolder& patientFolder,
                                         const QString& fileName, const QString& name)
{
    // A new file of the export, which nothing there can redirect.
    QString reason;
    struct stat status;
    const krv::FileDescriptor prepared = krv::FolderWalk::openFile(workplace, fileName, &status, &reason);
    if (prepared.isValid()
        && krv::FileCopy::copyInto(prepared.get(), patientFolder, fileName, status.st_mode & 0777, &reason)
               == krv::FileCopy::Done) {
        step(Step::Copied, patientFolder.pathOf(fileName));
        return true;
    }
    fail(QStringLiteral("The copy %1 of the patient %2 could not be written: %3")
             .arg(patientFolder.pathOf(fileName), name, reason));
    return false;
}

krv::OpenFolder PatientExporter::makeFolder(const krv::OpenFolder& parent, const QString& base, QString* name)
{
    QString reason;
    *name = makeNumberedFolder(parent, base, usualFolderMode, &reason);
    if (name->isEmpty()) {
        fail(QStringLiteral("The folder %1 could not be created: %2").arg(parent.pathOf(base), reason));
        return krv::OpenFolder();
    }
    step(Step::Made, parent.pathOf(*name));
    // Whatever took the name between the two steps is not written into.
    krv::OpenFolder folder = krv::FolderWalk::openFolder(parent, *name, &reason);
    QStringList entries;
    if (folder.isOpen() && !krv::FolderWalk::list(folder, &entries, &reason)) {
        fail(QStringLiteral("The folder %1 could not be read: %2").arg(folder.path(), reason));
        return krv::OpenFolder();
    }
    if (folder.isOpen() && entries.isEmpty())
        return folder;
    struct stat named;
    if (!folder.isOpen() && parent.entryStatus(*name, &named) && S_ISDIR(named.st_mode))
        fail(QStringLiteral("The folder %1 could not be opened: %2").arg(parent.pathOf(*name), reason));
    else
        fail(QStringLiteral("The folder %1 made for the export was replaced meanwhile, possibly by another user.")
                 .arg(parent.pathOf(*name)));
    return krv::OpenFolder();
}

void PatientExporter::exportItem(const krv::PatientItem& entry, const krv::OpenFolder& patientFolder)
{
    Data* item = entry.item;
    // Every item of a study has a folder, whether it names files or not;
    // any other item only when it does.
    const bool inStudy = entry.parent && entry.parent->isA(Study::classId());
    krv::OpenFolder itemFolder;
    QString folderName;
    if (inStudy || namesFiles(*item)) {
        // Ids and GUIDs come from stored files: cleaned, neither can name a
        // folder elsewhere.
        const QString base = DataTreeNode::makeIdValid(item->getId() + QLatin1Char('_') + item->getGUID());
        if (krv::OpenFolder::isEntryName(base))
            itemFolder = makeFolder(patientFolder, base, &folderName);
        else
            fail(QStringLiteral("The files of %1 were not exported: their folder would lie outside the export.")
                     .arg(item->getId()));
    }
    // The exported location of each file copied, by its path in the
    // repository: a file that two locations name is copied, or told, once.
    QMap<QString, QString> copies;
    QSet<QString> seen;
    for (const krv::URI& uri : item->getUris()) {
        const QString source = uri.path(QUrl::FullyDecoded);
        if (source.isEmpty() || seen.contains(source))
            continue;
        seen.insert(source);
        // Which folder of its repository the file lies in is decided by what
        // the folders are, whichever path the item names it by.
        const krv::HoldingFolders::Held held = openPlace().holding(QFileInfo(source).absoluteFilePath());
        if (!held.isHeld() && !held.unknown.isEmpty()) {
            fail(QStringLiteral("%1 of %2 was not copied: a folder on its path is not there or could not be looked "
                                "at, and so nothing tells whether it lies in the folders of its repository (%3).")
                     .arg(source, item->getId(), held.unknown));
            continue;
        }
        if (!held.isHeld()) {
            if (!m_skipped.contains(source))
                m_skipped << source;
            continue;
        }
        const krv::OpenPlace::Folder& holder = openPlace().folders()[std::size_t(held.folder)];
        // A folder that went is one cause, told once for all its files.
        if (!holder.folder) {
            if (!m_toldFolders.contains(holder.path)) {
                m_toldFolders.insert(holder.path);
                fail(QStringLiteral("The files of the patient's items in %1 were not copied: %2")
                         .arg(holder.path, holder.refusal));
            }
            continue;
        }
        // Without its folder, whose failure was told, nothing of the item
        // is copied.
        if (!itemFolder.isOpen())
            continue;
        struct stat status = {};
        krv::FolderWalk::Refusal refusal;
        const QString& below = held.below;
        const krv::FileDescriptor from = krv::FolderWalk::openBelow(*holder.folder, below, &status, &refusal);
        const QString refused = krv::withSlash(holder.path) + refusal.entry;
        // A folder on the way that is no folder to go through is one cause,
        // told once for all the files below it.
        if (!from.isValid() && refusal.entry != below && (refusal.link || refusal.missing)) {
            if (!m_toldFolders.contains(refused)) {
                m_toldFolders.insert(refused);
                fail(QStringLiteral("The files of the patient's items in %1 were not copied: %2")
                         .arg(refused, refusal.missing ? QStringLiteral("there is no such folder") : refusal.reason));
            }
            continue;
        }
        if (!from.isValid() && (refusal.link || refusal.missing)) {
            fail(QStringLiteral("%1 of %2 was not copied: %3.")
                     .arg(source, item->getId(), refusal.missing ? QStringLiteral("there is no such file")
                                                                  : refusal.reason));
            continue;
        }
        const QString fileName =
            copyFile(source, from, status, refusal.reason, itemFolder, QFileInfo(source).fileName());
        if (!fileName.isEmpty())
            copies.insert(source, placeholder + folderName + QLatin1Char('/') + fileName);
    }
    // A location whose file was not copied names no file at all: never one
    // of the repository on this computer.
    krv::moveLocations(
        item,
        [&copies](const krv::URI& former) {
            return std::optional<QString>(copies.value(former.path(QUrl::FullyDecoded)));
        },
        [this, item](const QString& id, const CaError& error) {
            fail(QStringLiteral("The location %1 of %2 could not be written: %3")
                     .arg(id, item->getId(), describe(error)));
        });
}

QString PatientExporter::copyFile(const QString& source, const krv::FileDescriptor& from, const struct stat& status,
                                  const QString& unread, const krv::OpenFolder& folder, const QString& fileName)
{
    const QString name = krv::freeName(fileName, [&folder](const QString& candidate) { return folder.has(candidate); });
    if (name.isEmpty() || !krv::OpenFolder::isEntryName(name)) {
        fail(QStringLiteral("%1 was not copied: no free name for it in %2.").arg(source, folder.path()));
        return QString();
    }
    QString reason = unread;
    if (!from.isValid()
        || krv::FileCopy::copyInto(from.get(), folder, name, status.st_mode & 0777, &reason) != krv::FileCopy::Done) {
        fail(QStringLiteral("%1 could not be copied to %2: %3").arg(source, folder.pathOf(name), reason));
        return QString();
    }
    step(Step::Copied, folder.pathOf(name));
    return name;
}

const krv::OpenPlace& PatientExporter::openPlace()
{
    if (!m_open)
        m_open = std::make_unique<krv::OpenPlace>(m_place.open());
    return *m_open;
}

krv::FileDescriptor PatientExporter::openPatientFile(const QString& path, const QString& name, struct stat* status,
                                                     QString* reason, QString* refusal)
{
    // Opened as its store opens it: in the patient repository's folder as
    // compared, where it lives there, and never through a link.
    krv::OpenFolder named;
    const krv::OpenFolder* folder = nullptr;
    const krv::HoldingFolders::Held held = m_place.isValid()
                                               ? openPlace().holding(QFileInfo(path).absoluteFilePath())
                                               : krv::HoldingFolders::Held();
    if (held.isHeld() && !held.below.contains(QLatin1Char('/'))) {
        const krv::OpenPlace::Folder& opened = openPlace().folders()[std::size_t(held.folder)];
        if (!opened.folder) {
            *reason = opened.refusal;
            return krv::FileDescriptor();
        }
        folder = opened.folder;
    } else {
        named = krv::OpenFolder::openChosen(QFileInfo(path).absolutePath(), reason);
        if (!named.isOpen())
            return krv::FileDescriptor();
        folder = &named;
    }
    krv::FileDescriptor file;
    krv::FolderWalk::reached(*folder, QFileInfo(path).fileName());
    const CaError refused = DataIOManager::openStoredFile(
        *folder, path, QStringLiteral("the patient %1 was not exported").arg(name).toStdString(), &file, status);
    if (refused.getId() == DataIOManager::notRegularError) {
        *refusal = QString::fromStdString(refused.getMessage());
    } else if (refused != CaError::nullError) {
        // "<path>: <reason>"
        const QString message = QString::fromStdString(refused.getMessage());
        *reason = message.startsWith(path + QStringLiteral(": ")) ? message.mid(path.size() + 2) : message;
    }
    return file;
}
