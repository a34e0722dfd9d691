#include "OCTBatchImport.h"

#include "BatchLogView.h"

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScanLoadingUtils.h"

#include "Base/Exception.h"
#include "Base/URI.h"
#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderWalk.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "RepositorySteps.h"
#include "krvBase/QtStreamOperators.h"

#include <QDomDocument>
#include <QFileInfo>

#include <algorithm>
#include <iostream>
#include <new>
#include <utility>

#include <sys/stat.h>

namespace krv::oct {

namespace {

const QString exportFolderPrefix = QStringLiteral("HRA_XML_");

// The text of a failure for the log; std::bad_alloc's own text does not
// tell the user that memory ran out.
QString reason(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Not enough memory.");
    return QString::fromUtf8(error.what());
}

// A reason of the system or of FolderWalk ("it is a symbolic link, which
// is not followed") as a sentence of the log.
QString sentence(const QString& clause)
{
    if (clause.isEmpty())
        return clause;
    QString text = clause.at(0).toUpper() + clause.mid(1);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// Why an entry named like an export is not read, by its kind as listed;
// empty for a regular file. Opening a FIFO blocks until a writer comes, and
// a device such as /dev/zero never ends. An export's files are copied as
// they are, never through a link (which another user may point at a file of
// the user's or swap in at any moment), whatever it leads to.
QString whyNotAnExportFile(krv::FolderWalk::Kind kind)
{
    switch (kind) {
    case krv::FolderWalk::Kind::File:
        return QString();
    case krv::FolderWalk::Kind::Link:
        return sentence(krv::FolderWalk::linkWords());
    default:
        return QStringLiteral("Not a regular file (a FIFO, a device or a socket).");
    }
}

// The way below a folder as its steps joined by "/".
QString below(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// The walk over the tree below the chosen folder: the export files met so
// far, and the folders still to list, the next one last, so that taking it
// and queueing its sub-folders costs no copy of the others. Each folder is
// reached again from the chosen one, step by step, never through a link,
// and listed from its own descriptor: a name is never taken by its path
// again after a look, and no more folders are held open than a walk down
// one branch.
class ExportWalk
{
public:
    ExportWalk(const krv::OpenFolder& chosen, const std::function<void(const QString&)>& skipped)
        : m_chosen(chosen), m_skipped(skipped)
    {
    }

    // Takes the export files of the folder at relative below the chosen
    // one and queues its sub-folders.
    void visit(const QString& relative)
    {
        krv::OpenFolder opened;
        if (!relative.isEmpty()) {
            krv::FolderWalk::Refusal refusal;
            opened = krv::FolderWalk::openFolderBelow(m_chosen, relative, &refusal);
            if (!opened.isOpen()) {
                skip(QStringLiteral("Skipped folder %1 and everything below it. Reason: %2")
                         .arg(pathOf(relative), sentence(refusal.reason)));
                return;
            }
        }
        const krv::OpenFolder& folder = relative.isEmpty() ? m_chosen : opened;
        QList<krv::FolderWalk::Entry> entries;
        QString error;
        if (!krv::FolderWalk::list(folder, &entries, &error)) {
            skip(QStringLiteral("Skipped folder %1 and everything below it. Reason: The folder cannot be read: %2")
                     .arg(pathOf(relative), sentence(error)));
            return;
        }
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
        });
        addFilesOf(folder, relative, entries);
        queueSubFoldersOf(relative, entries);
    }

    bool hasPending() const { return !m_pending.isEmpty(); }
    QString takeNext() { return m_pending.takeLast(); }
    const QList<OCTBatchImport::ExportFile>& files() const { return m_files; }

private:
    QString pathOf(const QString& relative) const
    {
        return relative.isEmpty() ? m_chosen.path() : m_chosen.pathOf(relative);
    }

    void addFilesOf(const krv::OpenFolder& folder, const QString& relative,
                    const QList<krv::FolderWalk::Entry>& entries)
    {
        for (const krv::FolderWalk::Entry& entry : entries) {
            const QString path = pathOf(below(relative, entry.name));
            const bool named = entry.name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
            // A link to a folder (an export's, say) is not followed, as no
            // link is, and is told as the folder it would have been; where
            // it leads only chooses the words, nothing is opened through it.
            struct stat target;
            if (!named && entry.kind == krv::FolderWalk::Kind::Link && folder.targetStatus(entry.name, &target)
                && S_ISDIR(target.st_mode)) {
                skip(QStringLiteral("Skipped folder %1 and everything below it. Reason: %2")
                         .arg(path, sentence(krv::FolderWalk::linkWords())));
                continue;
            }
            // A real folder of that name is walked as a folder.
            if (!named || entry.kind == krv::FolderWalk::Kind::Folder)
                continue;
            const QString whyNot = whyNotAnExportFile(entry.kind);
            if (whyNot.isEmpty())
                m_files.append({relative, entry.name, path});
            else
                skip(QStringLiteral("Skipped %1. Reason: %2").arg(path, whyNot));
        }
    }

    void queueSubFoldersOf(const QString& relative, const QList<krv::FolderWalk::Entry>& entries)
    {
        for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
            if (entry->kind == krv::FolderWalk::Kind::Folder)
                m_pending.append(below(relative, entry->name));
        }
    }

    void skip(const QString& message) const
    {
        if (m_skipped)
            m_skipped(message);
    }

    const krv::OpenFolder& m_chosen;
    const std::function<void(const QString&)>& m_skipped;
    QList<OCTBatchImport::ExportFile> m_files;
    QStringList m_pending;
};

bool isValidIdStart(const QChar c)
{
    return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetter());
}

} // namespace

OCTBatchImport::OCTBatchImport(BatchLogView& log)
    : OCTBatchImport(log, &RepositoryPatients::load)
{
}

OCTBatchImport::OCTBatchImport(BatchLogView& log, PatientLoader loadPatients)
    : m_log(log), m_loadPatients(std::move(loadPatients))
{
}

QList<OCTBatchImport::ExportFile> OCTBatchImport::collectExportFiles(
    const krv::OpenFolder& chosen, const std::function<bool()>& isCancelled, bool& cancelled,
    const std::function<void(const QString&)>& skipped)
{
    cancelled = false;
    ExportWalk walk(chosen, skipped);
    walk.visit(QString());
    while (walk.hasPending()) {
        if (isCancelled()) {
            cancelled = true;
            return {};
        }
        walk.visit(walk.takeNext());
    }
    return walk.files();
}

QString OCTBatchImport::validId(const QString& text)
{
    if (text.isEmpty() || isValidIdStart(text.at(0)))
        return DataTreeNode::makeIdValid(text);
    return DataTreeNode::makeIdValid(QLatin1Char('_') + text);
}

// Every exception is caught as std::exception, krv::Exception among them:
// a file that cannot be read, or that runs the program out of memory, is
// that file's failure and the import goes on with the next one.
void OCTBatchImport::importFile(const krv::OpenFolder& chosen, const ExportFile& file, const QString& studyId)
{
    if (file.folder.isEmpty()) {
        importExport(chosen, file.name, file.path, studyId);
        return;
    }
    // Reached again from the chosen folder as the walk reached it: whatever
    // took a folder's name since is met as what it is, never followed.
    krv::FolderWalk::Refusal refusal;
    const krv::OpenFolder folder = krv::FolderWalk::openFolderBelow(chosen, file.folder, &refusal);
    if (!folder.isOpen()) {
        m_log.error(QStringLiteral("Could not import XML file %1. Reason: its folder %2 cannot be opened: %3")
                        .arg(file.path, chosen.pathOf(refusal.entry), sentence(refusal.reason)));
        return;
    }
    importExport(folder, file.name, file.path, studyId);
}

void OCTBatchImport::importFile(const QString& xmlPath, const QString& studyId)
{
    const QFileInfo xml(xmlPath);
    krv::FolderWalk::Refusal refusal;
    const krv::OpenFolder folder = krv::FolderWalk::openChosen(xml.absolutePath(), &refusal);
    if (!folder.isOpen()) {
        m_log.error(QStringLiteral("Could not import XML file %1. Reason: its folder cannot be opened: %2")
                        .arg(xmlPath, sentence(refusal.reason)));
        return;
    }
    importExport(folder, xml.fileName(), xmlPath, studyId);
}

void OCTBatchImport::importExport(const krv::OpenFolder& folder, const QString& xmlName, const QString& xmlPath,
                                  const QString& studyId)
{
    QString name;
    QDate birthDate;
    // Read and parsed once, here, from the export's folder as opened, and
    // handed on: each reading of an outside file is another chance for it
    // to cost time and memory, or to be another file.
    QDomDocument document;
    try {
        OCTScanLoadingUtils::GetPatientInfoFromXML(folder, xmlName, name, birthDate, &document);
    } catch (const std::exception& error) {
        m_log.error(QStringLiteral("Could not get patient information from XML file %1. Reason: %2")
                        .arg(xmlPath, reason(error)));
        return;
    }

    QList<QDomElement> series;
    try {
        series = scanSeriesOf(document, xmlPath);
    } catch (const std::exception& error) {
        m_log.error(QStringLiteral("Could not import XML file %1. Reason: %2").arg(xmlPath, reason(error)));
        return;
    }
    // Nothing to add: a patient found or made for it would only gain an
    // empty study.
    if (series.isEmpty())
        return;

    // Copies for a patient that no store can take would only be removed
    // again.
    const QString problem =
        krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients, krv::RepositoryFolders::Teller::Caller).problem();
    if (!problem.isEmpty()) {
        // Told whole once: every later export of the run meets the same
        // folder, and the log would repeat it for each.
        if (problem == m_toldFolderProblem) {
            m_log.error(QStringLiteral("Could not store patient %1: the patient repository cannot be used, as said "
                                       "above.")
                            .arg(name));
        } else {
            m_log.error(QStringLiteral("Could not store patient %1. Reason: %2").arg(name, problem));
            m_toldFolderProblem = problem;
        }
        QStringList ids;
        for (const QDomElement& element : series)
            ids << scanIdOf(element);
        logNotAdded(ids, name);
        return;
    }

    DataPointer<Patient> patient;
    try {
        patient = findOrCreatePatient(name, birthDate);
    } catch (const std::exception& error) {
        m_log.error(QStringLiteral("Could not get patient with name %1. Reason: %2").arg(name, reason(error)));
        return;
    }
    if (!patient) {
        m_log.error(QStringLiteral("The scans of %1 were not added.").arg(xmlPath));
        return;
    }

    Added added;
    try {
        importScans(series, {folder, xmlName, xmlPath}, *patient, studyId, added);
        // A study is made with its first scan; a patient without it has
        // not changed, or is new and stays unstored.
        if (!patient->getStudy(studyId))
            return;
        storePatient(patient, added);
    } catch (const std::exception& error) {
        takeBack(*patient, added);
        m_log.error(QStringLiteral("Could not import XML file %1. Reason: %2").arg(xmlPath, reason(error)));
        dropCopies(patient->getName(), added);
    }
}

void OCTBatchImport::storePatient(const DataPointer<Patient>& patient, Added& added)
{
    // In place before the store that names them; should the program end
    // in between, the next start removes them again.
    if (!placeCopies(added)) {
        takeBack(*patient, added);
        dropCopies(patient->getName(), added);
        return;
    }
    // The step between the copies and the store (RepositorySteps).
    RepositorySteps::reached("batch import: scans added");
    // The scans would name copies in a folder that is no longer the
    // repository's.
    const QString moved = added.copies ? added.copies->whyNotInPlace() : QString();
    if (!moved.isEmpty()) {
        takeBack(*patient, added);
        m_log.error(QStringLiteral("Could not store patient %1. Reason: %2").arg(patient->getName(), moved));
        dropCopies(patient->getName(), added);
        return;
    }
    const bool isNew = !patient->location().isValid();
    // The import asks nothing (it shows no boxes): the current patient's
    // copy that holds changes made here is kept as it is.
    const PatientStore::Result result = PatientStore::store(patient);
    RepositorySteps::reached("batch import: patient stored");
    if (result.stored) {
        // Named by the stored patient now: nothing of it may go.
        const QList<OCTScanPtr> stored = std::exchange(added.scans, {});
        added.copies.reset();
        if (added.staging)
            added.staging->settle();
        added.staging.reset();
        for (const OCTScanPtr& scan : stored) {
            m_log.success(
                QStringLiteral("OCT with id %1 added to patient %2.\n").arg(scan->getId(), patient->getName()));
        }
        return;
    }
    // Taken out before the words are found: what a copy kept here holds
    // then is what the user changed in it.
    takeBack(*patient, added);
    m_log.error(whyNotStored(patient, result));
    dropCopies(patient->getName(), added);
    // The failed first store of a new patient gave up the file name it had
    // taken, which another program may take now: a later file of the import
    // makes the patient anew, under a name of its own, rather than write
    // there.
    if (isNew)
        m_repository->patients.removeAll(patient);
    else if (result.staleCopyDropped)
        replaceListed(patient, result.fresh);
}

QString OCTBatchImport::whyNotStored(const DataPointer<Patient>& patient, const PatientStore::Result& result)
{
    if (result.staleCopyKept) {
        // Without the scans it may hold nothing changed here any more, and
        // is then read again like any copy of that kind.
        const PatientStore::Result kept = PatientStore::refresh(patient);
        if (kept.staleCopyDropped) {
            replaceListed(patient, kept.fresh);
            return kept.message;
        }
        return (kept.staleCopyKept ? kept.message : result.message)
               + QStringLiteral("\nWhether to keep it or to read the other program's version is asked at its next "
                                "store: %1.")
                     .arg(PatientStore::nextStores());
    }
    if (result.staleCopyDropped || result.gaveUp != PatientStore::GaveUp::No)
        return result.message;
    return QStringLiteral("Could not store patient %1. Reason: %2").arg(patient->getName(), result.message);
}

void OCTBatchImport::takeBack(Patient& patient, const Added& added)
{
    if (!added.study)
        return;
    for (const OCTScanPtr& scan : added.scans)
        added.study->removeData(scan.get());
    if (added.madeStudy)
        patient.removeStudy(added.study.get());
}

void OCTBatchImport::dropCopies(const QString& patientName, Added& added)
{
    QStringList ids;
    for (const OCTScanPtr& scan : added.scans)
        ids << scan->getId();
    added.scans.clear();
    added.study.reset();
    added.madeStudy = false;
    const QStringList left = added.copies ? added.copies->remove() : QStringList();
    added.copies.reset();
    added.copied.clear();
    // Removed before the staging ends: until then, the next start would
    // remove them.
    if (added.staging)
        added.staging->settle();
    added.staging.reset();
    if (left.isEmpty()) {
        logNotAdded(ids, patientName);
        return;
    }
    for (const QString& id : ids)
        m_log.error(QStringLiteral("OCT with id %1 was not added to patient %2.\n").arg(id, patientName));
    m_log.error(QStringLiteral("These copies of its export could not be removed from the binary data repository:\n%1")
                    .arg(left.join(QLatin1Char('\n'))));
}

void OCTBatchImport::logNotAdded(const QStringList& scanIds, const QString& patientName)
{
    for (const QString& id : scanIds) {
        m_log.error(QStringLiteral("OCT with id %1 was not added to patient %2, and no copy of its export was kept.\n")
                        .arg(id, patientName));
    }
}

void OCTBatchImport::replaceListed(const DataPointer<Patient>& stale, const DataPointer<Patient>& fresh)
{
    for (DataPointer<Patient>& listed : m_repository->patients) {
        if (listed == stale)
            listed = fresh;
    }
}

QStringList OCTBatchImport::unreadFilesThatMayHold(const QString& name, const QDate& birthDate) const
{
    QStringList files;
    const QString codec = krv::RepositoryFolders::patientDirUri().codecScheme();
    for (const AppBase::UnreadPatientFile& unread : m_repository->unread) {
        // A head that can be read and names another patient rules the file
        // out (a damaged end); any other file may be that patient. The head
        // of a file cut short comes with the error that says so.
        MetaInformation head;
        const krv::URI location = krv::URI::createFileURI(codec, unread.path);
        DataIOManager::loadPatientMetaInfo(location, head);
        if (head.classId() == Patient::classId().toQString()
            && (head.value(QStringLiteral("name")) != name
                || head.value(QStringLiteral("birthDate")) != birthDate.toString(Qt::ISODate)))
            continue;
        files << unread.path + QStringLiteral(": ") + unread.reason;
    }
    return files;
}

DataPointer<Patient> OCTBatchImport::findOrCreatePatient(const QString& name, const QDate& birthDate)
{
    if (!m_repository)
        m_repository = m_loadPatients();
    for (const DataPointer<Patient>& patient : m_repository->patients) {
        if (!patient || patient->getName() != name || patient->getBirthDate() != birthDate)
            continue;
        // Another program may have stored the patient since it was listed:
        // the scans go into the patient as it is on disk now.
        const PatientStore::Result refreshed = PatientStore::refresh(patient);
        if (refreshed.staleCopyKept) {
            // Nothing is added to a copy that cannot be stored.
            m_log.error(refreshed.message
                        + QStringLiteral("\nWhether to keep it or to read the other program's version is asked at its "
                                         "next store: %1.")
                              .arg(PatientStore::nextStores()));
            return DataPointer<Patient>();
        }
        if (!refreshed.staleCopyDropped)
            return patient;
        m_log.error(refreshed.message);
        // Its file is there still, and holds the patient as the other
        // program stored it.
        if (refreshed.notReadAgain) {
            m_repository->unread.push_back(
                {patient->location().path(QUrl::FullyDecoded), refreshed.notReadAgainReason});
        }
        // A copy: patient is the list's entry that is replaced.
        replaceListed(DataPointer<Patient>(patient), refreshed.fresh);
        if (refreshed.fresh)
            return refreshed.fresh;
        break;
    }
    const QStringList unread = unreadFilesThatMayHold(name, birthDate);
    if (!unread.isEmpty()) {
        m_log.error(QStringLiteral("No patient %1, born %2, is among the patients that can be read, and %3 cannot "
                                   "be read, but may hold that patient:\n%4\nNo second patient of that name is "
                                   "made: import the folder again once %5 can be read; what was imported already "
                                   "is not imported twice.")
                        .arg(name, birthDate.toString(Qt::ISODate),
                             unread.size() == 1 ? QStringLiteral("this patient file")
                                                : QStringLiteral("these patient files"),
                             unread.join(QLatin1Char('\n')),
                             unread.size() == 1 ? QStringLiteral("it") : QStringLiteral("they")));
        return DataPointer<Patient>();
    }
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    patient->setId(name);
    patient->setBirthDate(birthDate);
    patient->setCisId(name + birthDate.toString(Qt::TextDate));
    // Stored after its file, it is in the repository from then on; a later
    // file of this import finds it here instead of in a new listing.
    m_repository->patients.append(patient);
    return patient;
}

QList<QDomElement> OCTBatchImport::scanSeriesOf(const QDomDocument& document, const QString& xmlPath)
{
    QList<QDomElement> scanSeries;
    QStringList found;
    const QDomNodeList series = document.elementsByTagName(QStringLiteral("Series"));
    for (int i = 0; i < series.size(); ++i) {
        if (!series.at(i).isElement())
            continue;
        const QDomElement element = series.at(i).toElement();
        if (!scanIdOf(element).isEmpty()) {
            scanSeries.append(element);
            continue;
        }
        QString kind = OCTScanLoadingUtils::describeSeries(element);
        if (element.firstChildElement(QStringLiteral("ID")).text().isEmpty())
            kind += QStringLiteral(" (no ID)");
        if (!found.contains(kind))
            found.append(kind);
    }
    if (scanSeries.isEmpty()) {
        m_log.error(QStringLiteral("no OCT series to import in %1: series found: %2")
                        .arg(xmlPath, found.isEmpty() ? QStringLiteral("none") : found.join(QStringLiteral(", "))));
    }
    return scanSeries;
}

void OCTBatchImport::importScans(const QList<QDomElement>& series, const Export& source, Patient& patient,
                                 const QString& studyId, Added& added)
{
    std::cout << "xml file folder: " << source.folder.path() << std::endl;
    DataPointer<Study> study = patient.getStudy(studyId);
    for (const QDomElement& element : series) {
        // Checked before the copy: a scan that is not added must leave no
        // copy of its export behind. A scan that Add Data made holds the
        // series under a name of the user's.
        const QString id = scanIdOf(element);
        const QString seriesId = element.firstChildElement(QStringLiteral("ID")).text();
        if (study && (study->hasChild(id) || !OCTScanLoadingUtils::studyItemOfSeries(*study, seriesId).isEmpty())) {
            m_log.error(QStringLiteral("OCT with id %1 already exists for patient %2.\n").arg(id, patient.getName()));
            continue;
        }
        QList<OCTScanLoadingUtils::MissingFile> leftOut;
        const QStringList files = copySeriesFiles(element, source, patient, leftOut, added);
        if (files.isEmpty()) {
            m_log.error(QStringLiteral("OCT with id %1 is not imported.\n").arg(id));
            continue;
        }
        for (const OCTScanLoadingUtils::MissingFile& file : leftOut) {
            m_log.error(QStringLiteral("The localizer image %1 named by the export cannot be copied (%2); OCT with id "
                                       "%3 is imported without it.")
                            .arg(file.path, file.reason, id));
        }
        if (!study) {
            study = new Study;
            study->setId(studyId);
            patient.addStudy(study.get(), true);
            added.madeStudy = true;
        }
        added.study = study;
        const OCTScanPtr scan = scanOfSeries(element, files);
        study->addData(scan.get(), scan->getId(), true);
        added.scans.append(scan);
        added.copied.append(files);
    }
}

QStringList OCTBatchImport::copySeriesFiles(const QDomElement& series, const Export& source, Patient& patient,
                                            QList<OCTScanLoadingUtils::MissingFile>& leftOut, Added& added)
{
    const OCTScanLoadingUtils::ExportFiles files =
        OCTScanLoadingUtils::exportFiles(source.folder, source.xmlName, series);
    std::cout << "got file list with " << files.names.size() << std::endl;
    // A scan without one of its B-scans would be stored and never load.
    if (!files.refused.isEmpty()) {
        m_log.error(QStringLiteral("These image files named by the export %1 name no file in its folder:\n%2")
                        .arg(source.xmlPath, files.refused.join(QLatin1Char('\n'))));
        return QStringList();
    }
    leftOut = files.leftOut;
    // Into the binary data folder of the patient's own repository (for a
    // new patient, the one its first store goes to), opened and compared
    // before the first copy. The copies are made in a staging there and put
    // in place right before the store; from then on they are known there as
    // made, and removed again from there when the patient is not stored. A
    // later series finds the folder gone as the first store would.
    const krv::RepositoryPlace place = krv::RepositoryFolders::placeOf(patient);
    if (!added.copies) {
        added.copies = std::make_unique<ExportCopies>(
            place.open(krv::RepositoryPlace::Part::BinaryData));
    }
    if (!added.copies->openProblem().isEmpty()) {
        m_log.error(QStringLiteral("Error copying files: %1").arg(added.copies->openProblem()));
        // Opened anew for the next series: the folder may be back by then.
        added.copies.reset();
        return QStringList();
    }
    const QString moved = added.copies->whyNotInPlace();
    if (!moved.isEmpty()) {
        m_log.error(QStringLiteral("Error copying files: %1").arg(moved));
        return QStringList();
    }
    QString why;
    if (!added.staging) {
        auto staging = std::make_unique<RepositoryStaging>();
        if (!staging->open(place, why)) {
            m_log.error(QStringLiteral("Error copying files: %1").arg(why));
            return QStringList();
        }
        added.staging = std::move(staging);
    }
    const RepositoryStaging::Place folder = added.staging->addNumberedDataFolder(
        OCTScanLoadingUtils::copyFolderBase(exportFolderPrefix), OCTScanLoadingUtils::lastCopyFolderNumber, why);
    const krv::OpenFolder staged = folder.staged.isEmpty() ? krv::OpenFolder() : krv::OpenFolder::open(folder.staged, &why);
    if (!staged.isOpen()) {
        m_log.error(QStringLiteral("Error copying files: %1").arg(why));
        return QStringList();
    }
    try {
        // A copy that fails leaves the folder empty, and an empty folder is
        // not put in place.
        return OCTScanLoadingUtils::copyFiles(source.folder, files.names, staged, folder.final, false);
    } catch (const krv::Exception& error) {
        m_log.error(QStringLiteral("Error copying files: %1").arg(reason(error)));
        return QStringList();
    }
}

bool OCTBatchImport::placeCopies(Added& added)
{
    // No series was copied.
    if (!added.staging)
        return true;
    QString why;
    if (!added.staging->placeCopies(why)) {
        m_log.error(QStringLiteral("Error copying files: %1").arg(why));
        return false;
    }
    // A copy that cannot be told for the import's own could not be removed
    // again: its scan is not added.
    for (const QStringList& files : qAsConst(added.copied)) {
        if (!added.copies->take(files, &why)) {
            m_log.error(QStringLiteral("Error copying files: %1").arg(why));
            return false;
        }
    }
    return true;
}

QString OCTBatchImport::scanIdOf(const QDomElement& series)
{
    // The series' own ID, the one the decoder finds the series by; the
    // first ID below the series may be an image's.
    const QDomElement id = series.firstChildElement(QStringLiteral("ID"));
    const QDomElement modality = OCTDecoderHeidelbergXML::firstElementByTag(series, QStringLiteral("Modality"));
    const QDomElement type = OCTDecoderHeidelbergXML::firstElementByTag(series, QStringLiteral("Type"));
    if (id.isNull() || modality.isNull() || type.isNull() || modality.text() != QLatin1String("OCT"))
        return QString();
    return validId(id.text());
}

OCTScanPtr OCTBatchImport::scanOfSeries(const QDomElement& series, const QStringList& files)
{
    const QString xmlPath = OCTScanLoadingUtils::findXMLFile(files);
    std::cout << "new xml file location: " << xmlPath << std::endl;

    OCTScanPtr scan(new OCTScan);
    scan->setUri(QStringLiteral("OCTScanURI"),
                 OCTScanLoadingUtils::scanUri(xmlPath, series.firstChildElement(QStringLiteral("ID")).text()));
    scan->setId(scanIdOf(series));
    int slice = 0;
    for (const QString& path : files) {
        if (path != xmlPath)
            scan->setUri(QStringLiteral("SliceImage%1").arg(slice++), OCTScanLoadingUtils::imageUri(path));
    }
    return scan;
}

} // namespace krv::oct
