#include "PatientImporter.h"

#include "FreshGuidsTreeIO.h"
#include "PatientFiles.h"
#include "RepositoryStaging.h"
#include "RepositorySteps.h"

#include "Base/FilesByFolder.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/Patient.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/ExportedUriIds.h"
#include "DataUtils/PatientItems.h"
#include "DataUtils/PatientStore.h"
#include "IO/DataIOManager.h"
#include "IO/FileCopy.h"
#include "IO/FolderWalk.h"
#include "IO/OCTDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString placeholder = QStringLiteral("$BASE_DIR$");
const QString patientSuffix = QStringLiteral(".xml");
// The chosen folder, an export root in it, the patient folders in that.
constexpr int deepestLevel = 2;
// The largest file of an export that an import copies. The files of an
// item are images, and the program opens no image of more than 8192 pixels
// a side nor the images of a scan beyond 2^28 pixels together (README, "Image
// size limits"): even at 8 bytes a pixel, four channels of 16 bits and no
// compression, 2^28 pixels take 2 GiB. A larger file is no image the program
// would open, and is refused by its size before anything of it is read.
constexpr qint64 largestCopiedFile = (qint64(1) << 28) * 8;

QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

QString textOf(const CaError& error)
{
    return QString::fromStdString(error.toString());
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The key of an exported file among the copies: its path below the export
// folder, cleaned, so that "item//a.tif" and "./item/a.tif" find the copy
// of "item/a.tif" while "../a.tif" finds nothing.
QString exportedKey(QString relativePath)
{
    while (relativePath.startsWith(QLatin1Char('/')))
        relativePath.remove(0, 1);
    return QDir::cleanPath(relativePath);
}

// The folder of the export that holds the file of key.
QString folderOfKey(const QString& key)
{
    return key.section(QLatin1Char('/'), 0, 0);
}

bool liesOutside(const QString& key)
{
    return key.isEmpty() || key == QLatin1String("..") || key.startsWith(QLatin1String("../"));
}

// Why an entry of an export is not copied, by its kind as listed; empty for
// a regular file. A link could name any file of the system.
QString notCopiedReason(krv::FolderWalk::Kind kind)
{
    switch (kind) {
    case krv::FolderWalk::Kind::Link:
        return krv::FolderWalk::linkWords();
    case krv::FolderWalk::Kind::Folder:
        return QStringLiteral("it is a folder; the folder of an item holds files only");
    case krv::FolderWalk::Kind::Other:
        return QStringLiteral("it is no regular file");
    case krv::FolderWalk::Kind::File:
        break;
    }
    return QString();
}

// Why an entry that was to be opened was not, in the import's words.
QString refusalWords(const krv::FolderWalk::Refusal& refusal, const QString& cannot)
{
    return refusal.link ? refusal.reason : cannot + refusal.reason;
}

// The GUIDs of the patient and of every item below it.
QSet<QString> guidsOf(Patient* patient)
{
    QSet<QString> guids;
    for (DataIterator position(patient, DataIterator::ALL); position.isValid(); ++position)
        guids.insert(position->getGUID());
    return guids;
}

// What an item's stored form holds: the item, its persistent children and
// the items it writes as its members (a segmentation its scan), by GUID.
// Written into a tree in memory, the way the patient file is written.
class StoredForm : private Data
{
public:
    // The GUIDs that the stored form of the item holds other than through
    // its persistent children: of the items it holds as its members, and
    // of theirs.
    static QSet<QString> guidsOfMembers(Data* item)
    {
        QSet<QString> guids = guidsIn(item);
        guids.remove(item->getGUID());
        for (Data* child : item->getAllChildren()) {
            if (item->isChildPersistent(child))
                guids.subtract(guidsIn(child));
        }
        return guids;
    }

    StoredForm() = delete;

private:
    static QSet<QString> guidsIn(Data* item)
    {
        DataTree tree;
        QMap<QString, QString> written;
        if (DataTreeNode* node = tree.getRootNode()->insertChildNode(QStringLiteral("Item")))
            saveToNode(item, node, written);
        QSet<QString> guids;
        for (auto guid = written.keyBegin(); guid != written.keyEnd(); ++guid)
            guids.insert(*guid);
        return guids;
    }
};

// The items that the patient holds as children, their children and so on,
// the patient included.
QSet<const Data*> heldAsChildren(Patient* patient)
{
    QSet<const Data*> held;
    for (DataIterator position(patient, DataIterator::CHILD); position.isValid(); ++position)
        held.insert(position.get());
    return held;
}

// The items of the patient's tree, wherever they sit.
QSet<const Data*> itemsOf(Patient* patient)
{
    QSet<const Data*> items;
    for (const krv::PatientItem& item : krv::patientItems(patient))
        items.insert(item.item);
    return items;
}

// Removes item from every item of the patient that holds it as a child.
void removeEverywhere(Patient* patient, Data* item)
{
    for (const krv::PatientItem& holder : krv::patientItems(patient)) {
        for (Data* child : holder.item->getAllChildren()) {
            if (child == item)
                holder.item->removeChild(item);
        }
    }
}

struct ExportedPatient
{
    // Its path, for messages.
    QString file;
    DataPointer<Patient> patient;
    // The patient file as opened, which the patient was read from
    // (through "/proc/self/fd/<descriptor>") and is read again from.
    std::shared_ptr<const krv::FileDescriptor> opened;
};

// The keys of the files that the items of the patients name, as
// PatientImporter::planItem finds them: only these are copied.
QSet<QString> keysNamedBy(const std::vector<ExportedPatient>& patients)
{
    QSet<QString> keys;
    for (const ExportedPatient& exported : patients) {
        for (const krv::PatientItem& item : krv::patientItems(exported.patient.get())) {
            for (const krv::URI& location : item.item->getUris()) {
                const QString path = decodedPath(location);
                if (path.startsWith(placeholder))
                    keys.insert(exportedKey(path.mid(placeholder.size())));
            }
        }
    }
    return keys;
}

// The patients of the patient files among the entries of folder that can
// be read, each opened from the folder's descriptor; the others are entered
// in unread.
std::vector<ExportedPatient> readPatients(const krv::OpenFolder& folder, const QList<krv::FolderWalk::Entry>& entries,
                                          QStringList& unread)
{
    std::vector<ExportedPatient> patients;
    for (const krv::FolderWalk::Entry& entry : entries) {
        if (!entry.name.endsWith(patientSuffix, Qt::CaseInsensitive) || entry.kind == krv::FolderWalk::Kind::Folder)
            continue;
        const QString path = folder.pathOf(entry.name);
        const QString notCopied = notCopiedReason(entry.kind);
        if (!notCopied.isEmpty()) {
            unread << path + QStringLiteral(": ") + notCopied;
            continue;
        }
        struct stat status;
        krv::FolderWalk::Refusal refusal;
        auto opened = std::make_shared<krv::FileDescriptor>(
            krv::FolderWalk::openFile(folder, entry.name, &status, &refusal));
        if (!opened->isValid()) {
            unread << path + QStringLiteral(": ")
                          + refusalWords(refusal, QStringLiteral("the patient file could not be read: "));
            continue;
        }
        DataPointer<Patient> patient(new Patient);
        const CaError error = DataIOManager::load(
            krv::URI::createFileURI(QStringLiteral("xml"), krv::OpenFolder::descriptorPath(opened->get())),
            patient.get());
        if (error != CaError::nullError) {
            unread << path + QStringLiteral(": the patient file could not be read: ") + textOf(error);
            continue;
        }
        patients.push_back({path, patient, std::move(opened)});
    }
    return patients;
}

} // namespace

struct PatientImporter::Source
{
    // Ends with "/".
    QString path;
    // The folder as opened, and its entries as listed from it: every file
    // copied is opened from there.
    krv::OpenFolder folder;
    QList<krv::FolderWalk::Entry> entries;
    std::vector<ExportedPatient> patients;
    // The final path of the copy of every exported file that was copied, by
    // the file's exportedKey.
    QMap<QString, QString> copies;
    // Why a file or folder of the export was not copied, by its key.
    QMap<QString, QString> notCopied;
    // The keys and folders of the export that items name.
    QSet<QString> named;
    // The keys of the files that the items of its patients name, and their
    // folders: nothing else of the export is copied.
    QSet<QString> toCopy;
    QSet<QString> foldersToCopy;
    // "<path>: <why>" for every patient file that did not come in.
    QStringList notImported;
    // What the user is told of the items that were left out or came in
    // without a file.
    QStringList items;
    int imported = 0;
};

struct PatientImporter::Run
{
    // The chosen folder, ending with "/".
    QString chosen;
    std::vector<Source> sources;
    // The patient files of the folders without a readable one, and the
    // folders that could not be read.
    QStringList unread;
    // Why the chosen folder could not be read; empty when it was.
    QString unreadable;
    RepositoryStaging staging;
    // The final paths of every copy, and of those that imported items name.
    QStringList copies;
    QSet<QString> named;
    // The GUIDs of the stored patients and their items, and of the
    // patients imported so far.
    QSet<QString> storedGuids;
    // False when a stored patient could not be read: it may hold any GUID.
    bool allGuidsKnown = true;
    // Why a write into the repositories failed; nothing is kept then.
    QString failure;
};

struct PatientImporter::ItemPlan
{
    enum Verdict { Whole, WithoutLocalizer, LeftOut };

    struct Location
    {
        QString id;
        krv::URI exported;
        // Where the copy will be; empty when the file does not come in.
        QString final;
        // How the user knows the file, and why it does not come in.
        QString file;
        QString problem;
    };

    DataPointer<Data> item;
    // Its ids from the patient down; empty for the patient.
    QString path;
    std::vector<Location> locations;
    Verdict verdict = Whole;
    // Why it was left out, when not for its files.
    QString why;

    QString name() const { return quoted(path); }
    bool missesFiles() const
    {
        for (const Location& location : locations) {
            if (location.final.isEmpty())
                return true;
        }
        return false;
    }
    // Why the files that do not come in do not, each folder once for each
    // reason: a folder that did not come in is one line for all its files.
    QStringList missing() const
    {
        krv::FilesByFolder files;
        for (const Location& location : locations) {
            if (location.final.isEmpty())
                files.add(location.file, location.problem);
        }
        return files.lines();
    }
};

void PatientImporter::import(const QString& folder)
{
    if (folder.isEmpty())
        return;
    Run run;
    run.chosen = fixDirPath(folder);
    // The folder the user chose, a link to it followed; nothing below it
    // is reached through a link.
    krv::OpenFolder chosen = krv::OpenFolder::openChosen(run.chosen, &run.unreadable);
    if (chosen.isOpen())
        findSources(run, std::move(chosen), 0);
    if (!run.unreadable.isEmpty()) {
        report(run);
        return;
    }
    if (run.sources.empty()) {
        report(run);
        return;
    }
    for (const Source& source : run.sources)
        std::cout << "File path : " << source.path.toStdString() << std::endl;

    QString reason;
    if (!run.staging.open(reason)) {
        run.failure = QStringLiteral("The import could not begin: ") + reason;
        report(run);
        return;
    }
    QStringList unread;
    for (const DataPointer<Patient>& stored : PatientFiles::storedPatients(unread))
        run.storedGuids.unite(guidsOf(stored.get()));
    run.allGuidsKnown = unread.isEmpty();

    for (Source& source : run.sources) {
        copyBinaryData(run, source);
        for (const ExportedPatient& exported : source.patients) {
            if (!run.failure.isEmpty())
                break;
            importPatient(run, source, exported.file, exported.patient);
        }
        if (!run.failure.isEmpty())
            break;
    }
    if (run.failure.isEmpty()) {
        removeUnnamedCopies(run);
        if (!run.staging.commit(reason))
            run.failure = QStringLiteral("The import could not be put in place in the repositories: ") + reason;
    }
    report(run);
}

QString PatientImporter::fixDirPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void PatientImporter::findSources(Run& run, krv::OpenFolder folder, int depth)
{
    QList<krv::FolderWalk::Entry> entries;
    QString reason;
    if (!krv::FolderWalk::list(folder, &entries, &reason)) {
        if (depth == 0)
            run.unreadable = reason;
        else
            run.unread << folder.path() + QStringLiteral(": the folder could not be read: ") + reason;
        return;
    }
    QStringList unread;
    std::vector<ExportedPatient> patients = readPatients(folder, entries, unread);
    if (!patients.empty()) {
        Source source;
        source.path = fixDirPath(folder.path());
        source.folder = std::move(folder);
        source.entries = entries;
        source.patients = std::move(patients);
        source.notImported = unread;
        run.sources.push_back(std::move(source));
        return;
    }
    run.unread << unread;
    if (depth == deepestLevel)
        return;
    for (const krv::FolderWalk::Entry& entry : qAsConst(entries)) {
        if (entry.kind != krv::FolderWalk::Kind::Folder) {
            if (entry.kind == krv::FolderWalk::Kind::Link)
                KRV_ERROR << "PatientImporter::import(): the link " << folder.pathOf(entry.name)
                          << " is not followed.";
            continue;
        }
        krv::FolderWalk::Refusal refusal;
        krv::OpenFolder below = krv::FolderWalk::openFolder(folder, entry.name, &refusal);
        if (below.isOpen())
            findSources(run, std::move(below), depth + 1);
        else if (refusal.link)
            KRV_ERROR << "PatientImporter::import(): the linked folder " << folder.pathOf(entry.name)
                      << " is not followed.";
        else if (!refusal.missing)
            run.unread << folder.pathOf(entry.name) + QStringLiteral(": the folder could not be read: ")
                              + refusal.reason;
    }
}

void PatientImporter::copyBinaryData(Run& run, Source& source)
{
    source.toCopy = keysNamedBy(source.patients);
    for (const QString& key : qAsConst(source.toCopy))
        source.foldersToCopy.insert(folderOfKey(key));
    for (const krv::FolderWalk::Entry& entry : qAsConst(source.entries)) {
        // An import of a folder of the repository never takes in its own
        // staging.
        if (entry.name.startsWith(RepositoryStaging::folderPrefix()))
            continue;
        const bool named = source.foldersToCopy.contains(entry.name);
        if (entry.kind == krv::FolderWalk::Kind::Link) {
            struct stat target;
            // Where it leads only chooses the words; nothing is opened
            // through it.
            if (named || (source.folder.targetStatus(entry.name, &target) && S_ISDIR(target.st_mode)))
                source.notCopied.insert(entry.name, QStringLiteral("it is a link to a folder, which is not followed"));
            continue;
        }
        if (entry.kind != krv::FolderWalk::Kind::Folder)
            continue;
        krv::FolderWalk::Refusal refusal;
        const krv::OpenFolder from = krv::FolderWalk::openFolder(source.folder, entry.name, &refusal);
        if (!from.isOpen()) {
            // Put in its place since it was listed.
            source.notCopied.insert(entry.name,
                                    refusal.link ? QStringLiteral("it is a link to a folder, which is not followed")
                                                 : QStringLiteral("the folder could not be read: ") + refusal.reason);
            continue;
        }
        if (!named)
            continue;
        QString reason;
        const RepositoryStaging::Place folder = run.staging.addDataFolder(entry.name, reason);
        if (folder.staged.isEmpty()) {
            run.failure = reason;
            return;
        }
        copyFiles(run, source, from, folder.staged, folder.final + QLatin1Char('/'), entry.name);
        if (!run.failure.isEmpty())
            return;
    }
}

void PatientImporter::copyFiles(Run& run, Source& source, const krv::OpenFolder& from, const QString& staged,
                                const QString& final, const QString& exportedFolder)
{
    QList<krv::FolderWalk::Entry> entries;
    QString reason;
    if (!krv::FolderWalk::list(from, &entries, &reason)) {
        source.notCopied.insert(exportedFolder, QStringLiteral("the folder could not be read: ") + reason);
        return;
    }
    // The staged folder is new, and the import's own.
    const krv::OpenFolder target = krv::OpenFolder::open(staged, &reason);
    if (!target.isOpen()) {
        run.failure = QStringLiteral("The folder %1 made for the import could not be opened: %2").arg(staged, reason);
        return;
    }
    for (const krv::FolderWalk::Entry& entry : qAsConst(entries)) {
        const QString key = exportedKey(exportedFolder + QLatin1Char('/') + entry.name);
        const QString notCopied = notCopiedReason(entry.kind);
        if (!notCopied.isEmpty()) {
            source.notCopied.insert(key, notCopied);
            continue;
        }
        // A file that no item names is neither copied nor read: it may be
        // anything, of any size.
        if (!source.toCopy.contains(key))
            continue;
        // The names come from one folder, and the staged folder is new.
        bool linked = false;
        const krv::FileCopy::Result copied =
            krv::FileCopy::copyNew(from, entry.name, target, entry.name, largestCopiedFile, reason, &linked);
        if (copied == krv::FileCopy::Unreadable) {
            source.notCopied.insert(key, linked ? reason : QStringLiteral("it could not be read: ") + reason);
        } else if (copied == krv::FileCopy::TooLarge) {
            source.notCopied.insert(key, QStringLiteral("it is larger than %1 bytes (2 GiB), more than any image "
                                                        "that the program opens")
                                             .arg(largestCopiedFile));
        } else if (copied == krv::FileCopy::Unwritable) {
            run.failure = from.pathOf(entry.name)
                          + QStringLiteral(" could not be copied into the binary-data repository: ") + reason;
            return;
        } else {
            source.copies.insert(key, final + entry.name);
            run.copies << final + entry.name;
            RepositorySteps::reached("import: file copied");
        }
    }
}

void PatientImporter::importPatient(Run& run, Source& source, const QString& file,
                                    const DataPointer<Patient>& exported)
{
    DataPointer<Patient> patient = exported;
    // Two patients of one GUID would be taken for one another wherever
    // patients and items are found by GUID.
    if (!run.allGuidsKnown || guidsOf(patient.get()).intersects(run.storedGuids)) {
        patient = DataPointer<Patient>(new Patient);
        const CaError error = FreshGuidsTreeIO::load(exported->location(), patient.get());
        if (error != CaError::nullError) {
            source.notImported << file
                                      + QStringLiteral(": the patient file could not be read again to give it new "
                                                       "GUIDs: ")
                                      + textOf(error);
            return;
        }
    }
    const QString patientName = patient->getName();
    // Every item of the tree, the patient first: a picture kept with the
    // patient and an item nested below another bring their files as the
    // items of a study do.
    std::vector<ItemPlan> plans;
    for (const krv::PatientItem& item : krv::patientItems(patient.get()))
        plans.push_back(planItem(source, item));
    for (ItemPlan& plan : plans) {
        if (plan.missesFiles())
            plan.verdict = needsOnlyPresentFiles(run, plan) ? ItemPlan::WithoutLocalizer : ItemPlan::LeftOut;
        if (plan.verdict == ItemPlan::LeftOut)
            continue;
        QStringList notSet;
        krv::moveLocations(
            plan.item.get(),
            [&plan](const krv::URI& location) -> std::optional<QString> {
                for (const ItemPlan::Location& known : plan.locations) {
                    if (known.exported == location && !known.final.isEmpty())
                        return known.final;
                }
                return std::nullopt;
            },
            [&notSet](const QString& id, const CaError& error) {
                notSet << id + QStringLiteral(": ") + textOf(error);
            });
        if (!notSet.isEmpty()) {
            plan.verdict = ItemPlan::LeftOut;
            plan.why = QStringLiteral("its locations could not be set:\n") + notSet.join(QLatin1Char('\n'));
        }
    }
    // The patient is not left out of itself: without its own files it does
    // not come in at all.
    if (plans.front().verdict == ItemPlan::LeftOut) {
        const ItemPlan& own = plans.front();
        source.notImported << file
                                  + (own.why.isEmpty() ? QStringLiteral(": these of the patient's own files could not "
                                                                        "be imported:\n")
                                                             + own.missing().join(QLatin1Char('\n'))
                                                       : QStringLiteral(": ") + own.why);
        return;
    }
    leaveOut(patient.get(), plans, patientName);
    // What went with an item left out is told with that item.
    const QSet<const Data*> kept = itemsOf(patient.get());
    for (const ItemPlan& plan : plans) {
        if (plan.verdict == ItemPlan::LeftOut || kept.contains(plan.item.get()))
            place(source, plan, patientName);
    }

    const RepositoryStaging::Place place = run.staging.addPatientFile(QFileInfo(file).fileName());
    if (place.staged.isEmpty()) {
        source.notImported << file + QStringLiteral(": no free name for it in the patient repository");
        return;
    }
    patient->setLocation(krv::URI::createFileURI(QStringLiteral("xml"), place.staged));
    const CaError error = DataIOManager::store(patient.get());
    if (error != CaError::nullError) {
        run.failure = QStringLiteral("The patient file %1 could not be stored in the repository and was not "
                                     "imported:\n")
                          .arg(file)
                      + PatientStore::failureWords(error);
        return;
    }
    RepositorySteps::reached("import: patient staged");
    for (const ItemPlan& plan : plans) {
        if (plan.verdict == ItemPlan::LeftOut || !kept.contains(plan.item.get()))
            continue;
        for (const ItemPlan::Location& location : plan.locations)
            run.named.insert(location.final);
    }
    run.storedGuids.unite(guidsOf(patient.get()));
    ++source.imported;
}

PatientImporter::ItemPlan PatientImporter::planItem(const Source& source, const krv::PatientItem& entry)
{
    Data* item = entry.item;
    ItemPlan plan;
    plan.item = DataPointer<Data>(item);
    plan.path = entry.name;
    std::vector<QString> ids;
    item->getAvailableUriIds(ids);
    const std::vector<krv::URI> uris = item->getUris();
    for (std::size_t i = 0; i < uris.size() && i < ids.size(); ++i) {
        ItemPlan::Location location{ids[i], uris[i], QString(), QString(), QString()};
        const QString path = decodedPath(uris[i]);
        const QString key = path.startsWith(placeholder) ? exportedKey(path.mid(placeholder.size())) : QString();
        if (path.isEmpty()) {
            // The export wizard writes such a location for a file that it
            // could not copy: only the id is left to tell which one it was.
            location.file = QStringLiteral("the location %1").arg(quoted(ids[i]));
            location.problem = QStringLiteral("the export names no file for it");
        } else if (!path.startsWith(placeholder) || liesOutside(key)) {
            // Only a file that this import copied: any other path, even one
            // inside the repository, could be another patient's file.
            location.file = path;
            location.problem = QStringLiteral("it lies outside the export");
        } else if (source.copies.contains(key)) {
            location.final = source.copies.value(key);
        } else {
            location.file = source.path + key;
            if (source.notCopied.contains(key)) {
                location.problem = source.notCopied.value(key);
            } else if (source.notCopied.contains(folderOfKey(key))) {
                // The folder is the one cause for all its files: named once.
                location.file = QStringLiteral("the folder ") + source.path + folderOfKey(key);
                location.problem = source.notCopied.value(folderOfKey(key));
            } else if (!QFileInfo(location.file).exists() && !QFileInfo(location.file).isSymLink()) {
                location.problem = QString::fromLocal8Bit(std::strerror(ENOENT));
            } else {
                location.problem = QStringLiteral("it is not directly in a folder of the export");
            }
        }
        plan.locations.push_back(location);
    }
    return plan;
}

bool PatientImporter::needsOnlyPresentFiles(const Run& run, const ItemPlan& plan)
{
    // The first location is the one the decoder reads the export from.
    if (plan.locations.empty() || plan.locations.front().final.isEmpty())
        return false;
    const std::unique_ptr<OCTDecoder> decoder =
        OCTDecoder::getOCTDecoder(plan.locations.front().exported.codecScheme());
    if (!decoder)
        return false;
    std::vector<krv::URI> staged;
    for (const ItemPlan::Location& location : plan.locations) {
        if (location.final.isEmpty())
            continue;
        staged.emplace_back(location.exported.scheme(), QString(), QString(), QString(),
                            run.staging.stagedPath(location.final), location.exported.query(QUrl::FullyEncoded),
                            QString());
    }
    decoder->setUris(staged);
    try {
        if (!decoder->decode() || decoder->getNumberOfBscans() == 0)
            return false;
    } catch (const std::exception& error) {
        KRV_WARNING << "The scan " << plan.name() << " could not be decoded from its imported files: " << error.what();
        return false;
    }
    for (unsigned int i = 0; i < decoder->getNumberOfBscans(); ++i) {
        if (decoder->getBScanImage(i).isNull())
            return false;
    }
    return !decoder->hasLocalizer();
}

void PatientImporter::leaveOut(Patient* patient, std::vector<ItemPlan>& plans, const QString& patientName)
{
    const QSet<const Data*> heldAtFirst = heldAsChildren(patient);
    for (bool changed = true; changed;) {
        changed = false;
        for (const ItemPlan& plan : plans) {
            if (plan.verdict == ItemPlan::LeftOut)
                removeEverywhere(patient, plan.item.get());
        }
        // What no longer comes in: the items left out and what they held
        // as children.
        const QSet<const Data*> held = heldAsChildren(patient);
        QMap<QString, QString> gone;
        for (const ItemPlan& plan : plans) {
            if (plan.verdict == ItemPlan::LeftOut
                || (heldAtFirst.contains(plan.item.get()) && !held.contains(plan.item.get())))
                gone.insert(plan.item->getGUID(), plan.name());
        }
        if (gone.isEmpty())
            return;
        // An item that holds one of them as its member (a segmentation its
        // scan) would write it back into the patient file with locations
        // that name no file of the repository: it is left out too.
        for (ItemPlan& plan : plans) {
            if (plan.verdict == ItemPlan::LeftOut || !held.contains(plan.item.get()))
                continue;
            for (const QString& guid : StoredForm::guidsOfMembers(plan.item.get())) {
                if (!gone.contains(guid))
                    continue;
                plan.verdict = ItemPlan::LeftOut;
                plan.why = QStringLiteral("it holds the item %1 of the patient %2, which was not imported")
                               .arg(gone.value(guid), quoted(patientName));
                changed = true;
                break;
            }
        }
    }
}

void PatientImporter::place(Source& source, const ItemPlan& plan, const QString& patientName)
{
    for (const ItemPlan::Location& location : plan.locations) {
        const QString path = decodedPath(location.exported);
        if (path.startsWith(placeholder)) {
            const QString key = exportedKey(path.mid(placeholder.size()));
            source.named << key << folderOfKey(key);
        }
    }
    const QStringList missing = plan.missing();
    const QString item = QStringLiteral("%1 of the patient %2").arg(plan.name(), quoted(patientName));
    if (plan.verdict == ItemPlan::WithoutLocalizer) {
        source.items << QStringLiteral("The scan %1 was imported without its localizer image, because these of its "
                                       "files could not be imported:")
                            .arg(item)
                     << missing;
        return;
    }
    if (plan.verdict != ItemPlan::LeftOut)
        return;
    if (!plan.why.isEmpty()) {
        source.items << QStringLiteral("The item %1 was not imported either: %2.").arg(item, plan.why);
        return;
    }
    source.items << QStringLiteral("The item %1 was not imported, because these of its files could not be "
                                   "imported:")
                        .arg(item)
                 << missing;
}

void PatientImporter::removeUnnamedCopies(Run& run)
{
    for (const QString& copy : run.copies) {
        if (!run.named.contains(copy))
            QFile::remove(run.staging.stagedPath(copy));
    }
}

void PatientImporter::report(const Run& run)
{
    if (!run.failure.isEmpty()) {
        KRV_UERROR << run.failure << "\nThe import of " << run.chosen << " was undone: nothing of it was kept.";
        return;
    }
    if (!run.unreadable.isEmpty()) {
        KRV_UERROR << QStringLiteral("The folder %1 could not be read: %2.\nNothing was imported.")
                          .arg(QDir::cleanPath(run.chosen), run.unreadable);
        return;
    }
    if (run.sources.empty()) {
        QStringList text = {QStringLiteral("No exported patients were found in %1.\nChoose the folder that the "
                                           "export wizard wrote to, or a folder in it.")
                                .arg(QDir::cleanPath(run.chosen))};
        if (!run.unread.isEmpty())
            text << QStringLiteral("These files could not be read as patients:") << run.unread;
        KRV_UERROR << text.join(QLatin1Char('\n'));
        return;
    }
    QStringList sections;
    int imported = 0;
    for (const Source& source : run.sources) {
        imported += source.imported;
        QStringList notImported = source.notImported;
        krv::FilesByFolder notCopied;
        for (auto entry = source.notCopied.cbegin(); entry != source.notCopied.cend(); ++entry) {
            // What an item names is told with the item.
            if (source.named.contains(entry.key()))
                continue;
            // A folder of the export on a line of its own; the files of one
            // of its folders once for each reason.
            if (entry.key().contains(QLatin1Char('/')))
                notCopied.add(source.path + entry.key(), entry.value());
            else
                notImported << source.path + entry.key() + QStringLiteral(": ") + entry.value();
        }
        notImported << notCopied.lines();
        if (notImported.isEmpty() && source.items.isEmpty())
            continue;
        QStringList text;
        text << (source.imported > 0 ? QStringLiteral("The export %1 was imported, but not all of it.")
                                     : QStringLiteral("Nothing of the export %1 was imported."))
                    .arg(source.path);
        if (!notImported.isEmpty())
            text << QStringLiteral("These files were not imported:") << notImported;
        text << source.items;
        sections << text.join(QLatin1Char('\n'));
    }
    if (sections.isEmpty())
        return;
    if (imported > 0)
        KRV_UWARNING << sections.join(QStringLiteral("\n\n"));
    else
        KRV_UERROR << sections.join(QStringLiteral("\n\n"));
}
