#include "PatientFiles.h"

#include "RepositorySteps.h"

#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/PatientStore.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <vector>

namespace {

// The links that make an item part of a patient; items that a result
// was only computed from may belong to anybody.
constexpr int ownItems = DataIterator::CHILD | DataIterator::STUDY | DataIterator::DATA | DataIterator::PROCESS_DATA;

QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString describe(const DataPointer<Patient>& patient)
{
    const QString name = patient->getName();
    return name.isEmpty() ? QStringLiteral("without name") : QLatin1Char('"') + name + QLatin1Char('"');
}

const QString journalPrefix = QStringLiteral(".patient-removal-");
const QString journalSuffix = QStringLiteral(".journal");
// What a write of a journal that was cut short leaves beside it.
const QString unfinishedSuffix = QStringLiteral(".*");
const QString patientKey = QStringLiteral("patient");
const QString filesKey = QStringLiteral("files");

QString patientFolder()
{
    return withSlash(decodedPath(DataTreeIO::patientDirUri()));
}

// Whether path names a regular patient file of the patient repository
// itself, as the repository lists them.
bool isPatientFile(const QString& path)
{
    const QFileInfo file(path);
    const QString folder = QFileInfo(patientFolder()).canonicalFilePath();
    return file.isFile() && !file.isSymLink() && file.fileName().endsWith(QLatin1String(".xml"))
           && !folder.isEmpty() && QFileInfo(file.absolutePath()).canonicalFilePath() == folder;
}

// The repository folder that holds path, or empty.
QString repositoryOf(const QString& path, const QStringList& repositories)
{
    for (const QString& repository : repositories) {
        if (path.startsWith(repository))
            return repository;
    }
    return QString();
}

} // namespace

bool PatientFiles::store(const DataPointer<Patient>& patient)
{
    if (!patient)
        return true;
    const PatientStore::Result result = PatientStore::store(patient);
    if (result.stored)
        return true;
    // Another program's work was kept; the copy here is gone, so there is
    // nothing left to hold on to.
    if (result.staleCopyDropped) {
        KRV_UWARNING << result.message;
        return true;
    }
    KRV_UERROR << "The patient " << describe(patient) << " could not be stored. Reason: " << result.message;
    return false;
}

bool PatientFiles::remove(const DataPointer<Patient>& patient)
{
    if (!patient)
        return true;
    const QStringList folders = repositories();
    QSet<QString> files = binaryFiles(patient.get(), folders);

    const krv::URI location = patient->location();
    // A patient that was never written has no file to remove.
    const bool stored = location.isValid() && QFileInfo::exists(decodedPath(location));
    if (stored) {
        const DataPointer<Patient> storedPatient(new Patient);
        if (DataIOManager::load(location, storedPatient.get()) == CaError::nullError)
            files.unite(binaryFiles(storedPatient.get(), folders));
    }
    if (!stored && files.isEmpty())
        return true;
    QString reason;
    const QString journal = writeJournal(stored ? decodedPath(location) : QString(), files, reason);
    if (journal.isEmpty()) {
        KRV_UERROR << "The patient " << describe(patient) << " could not be removed; nothing of it was deleted. "
                   << "Reason: " << reason;
        return false;
    }
    RepositorySteps::reached("removal: journal written");
    if (stored) {
        const CaError error = DataIOManager::removePatient(patient);
        if (error != CaError::nullError) {
            QFile::remove(journal);
            KRV_UERROR << "The patient " << describe(patient)
                       << " could not be removed; nothing of it was deleted. Reason: " << error.toString();
            return false;
        }
        RepositorySteps::reached("removal: patient file removed");
    }

    const Removal removal = removeUnnamed(files, folders);
    QFile::remove(journal);
    RepositorySteps::reached("removal: journal removed");
    if (!removal.unread.isEmpty()) {
        if (!files.isEmpty()) {
            KRV_UWARNING << "The patient " << describe(patient)
                         << " was removed, but its binary data were kept: other patients may name them, and "
                            "these could not be read to see which:\n"
                         << removal.unread.join(QLatin1Char('\n'));
        }
        return true;
    }
    if (!removal.failed.isEmpty()) {
        KRV_UERROR << "The patient " << describe(patient)
                   << " was removed, but these files of it could not be deleted:\n"
                   << removal.failed.join(QLatin1Char('\n'));
    }
    return true;
}

QString PatientFiles::writeJournal(const QString& patientFile, const QSet<QString>& files, QString& reason)
{
    QJsonArray paths;
    QStringList sorted(files.begin(), files.end());
    sorted.sort();
    for (const QString& file : sorted)
        paths.append(file);
    const QByteArray text = QJsonDocument(QJsonObject{{patientKey, patientFile}, {filesKey, paths}}).toJson();
    // Beside the patient file, where the next start looks for it; a patient
    // without file has it in the repository. Hidden and without ".xml": the
    // repository lists neither as a patient.
    const QString folder = patientFile.isEmpty() ? patientFolder() : withSlash(QFileInfo(patientFile).path());
    // A name of its own, and written whole or not at all: the next start
    // only ever reads a journal that was written whole.
    const QString journal =
        folder + journalPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + journalSuffix;
    krv::AtomicFile file(journal);
    if (!file.open() || !file.write(text.constData(), text.size()) || !file.commit()) {
        reason = QStringLiteral("The journal %1 of the removal could not be written: %2")
                     .arg(journal, file.errorString());
        return QString();
    }
    return journal;
}

void PatientFiles::finishInterruptedRemovals()
{
    const QString folder = patientFolder();
    const QStringList names = QDir(folder).entryList(
        {journalPrefix + QLatin1Char('*') + journalSuffix,
         journalPrefix + QLatin1Char('*') + journalSuffix + unfinishedSuffix},
        QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    if (names.isEmpty())
        return;
    const QStringList folders = repositories();
    for (const QString& name : names) {
        if (QFileInfo(folder + name).isSymLink())
            continue;
        if (!name.endsWith(journalSuffix)) {
            // A journal that was not written whole: its removal never began.
            if (QFile::remove(folder + name))
                KRV_WARNING << "Removed " << folder + name << ", the unfinished journal of a patient's removal that "
                            << "never began.";
            continue;
        }
        finishRemoval(folder + name, folders);
    }
}

void PatientFiles::finishRemoval(const QString& journal, const QStringList& repositories)
{
    QFile file(journal);
    const QJsonDocument document =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
    file.close();
    const QJsonObject content = document.object();
    const QString patientFile = content.value(patientKey).toString();
    const bool foreign = !patientFile.isEmpty() && QFileInfo::exists(patientFile) && !isPatientFile(patientFile);
    if (!document.isObject() || foreign) {
        KRV_ERROR << "The journal " << journal << " of a patient's removal names no patient file of the "
                  << "repository; nothing was deleted, and the journal was removed.";
        QFile::remove(journal);
        return;
    }
    if (!patientFile.isEmpty() && QFileInfo::exists(patientFile) && !QFile::remove(patientFile)) {
        KRV_ERROR << "The removal of the patient file " << patientFile << " that was ended before it was complete "
                  << "could not be finished: the file could not be removed.";
        return;
    }
    QSet<QString> files;
    for (const QJsonValue& path : content.value(filesKey).toArray()) {
        // Only what is still a regular file of the repositories, at the
        // place the journal names.
        const QString file = repositoryFile(path.toString(), repositories);
        if (!file.isEmpty() && file == path.toString())
            files.insert(file);
    }
    const Removal removal = removeUnnamed(files, repositories);
    QFile::remove(journal);
    const QString what = patientFile.isEmpty() ? QStringLiteral("a patient that had no file")
                                               : QStringLiteral("the patient file ") + patientFile;
    if (!removal.unread.isEmpty()) {
        KRV_WARNING << "The removal of " << what << " that was ended before it was complete was finished, but its "
                    << "binary data were kept: other patients may name them, and these could not be read to see "
                       "which:\n"
                    << removal.unread.join(QLatin1Char('\n'));
        return;
    }
    const QString deleted = removal.removed.isEmpty()
                                ? QStringLiteral("; no file of it was left to delete.")
                                : QStringLiteral(". Deleted:\n") + removal.removed.join(QLatin1Char('\n'));
    KRV_WARNING << "The removal of " << what << " that was ended before it was complete was finished" << deleted;
    if (!removal.failed.isEmpty())
        KRV_ERROR << "These files of " << what << " could not be deleted:\n" << removal.failed.join(QLatin1Char('\n'));
}

QStringList PatientFiles::repositories()
{
    QStringList folders;
    for (const krv::URI& repository : {DataTreeIO::patientDirUri(), DataTreeIO::binaryDataDirUri()}) {
        const QString canonical = QFileInfo(decodedPath(repository)).canonicalFilePath();
        if (!canonical.isEmpty())
            folders << withSlash(canonical);
    }
    return folders;
}

QString PatientFiles::repositoryFile(const QString& path, const QStringList& repositories)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo file(path);
    // A link could name a file of somebody else; it is not followed.
    if (!file.isFile() || file.isSymLink())
        return QString();
    const QString canonical = file.canonicalFilePath();
    return repositoryOf(canonical, repositories).isEmpty() ? QString() : canonical;
}

QSet<QString> PatientFiles::binaryFiles(Patient* patient, const QStringList& repositories)
{
    QSet<QString> files;
    for (DataIterator position(patient, ownItems); position.isValid(); ++position) {
        if (position.get() == patient)
            continue;
        for (const krv::URI& uri : position->getUris()) {
            const QString file = repositoryFile(decodedPath(uri), repositories);
            if (!file.isEmpty())
                files.insert(file);
        }
    }
    return files;
}

std::vector<DataPointer<Patient>> PatientFiles::storedPatients(QStringList& unread)
{
    std::vector<DataPointer<Patient>> patients;
    std::vector<krv::URI> uris;
    const CaError listed = DataIOManager::patientList(uris);
    if (listed != CaError::nullError) {
        unread << decodedPath(DataTreeIO::patientDirUri())
                      + QStringLiteral(": the patient repository could not be listed: ")
                      + QString::fromStdString(listed.toString());
    }
    for (const krv::URI& uri : uris) {
        const DataPointer<Patient> patient(new Patient);
        const CaError error = DataIOManager::load(uri, patient.get());
        if (error == CaError::nullError)
            patients.push_back(patient);
        else
            unread << decodedPath(uri) + QStringLiteral(": ") + QString::fromStdString(error.toString());
    }
    return patients;
}

QSet<QString> PatientFiles::filesOfStoredPatients(const QStringList& repositories, QStringList& unread)
{
    QSet<QString> files;
    for (const DataPointer<Patient>& other : storedPatients(unread)) {
        const QString file = QFileInfo(decodedPath(other->location())).canonicalFilePath();
        if (!file.isEmpty())
            files.insert(file);
        files.unite(binaryFiles(other.get(), repositories));
    }
    return files;
}

PatientFiles::Removal PatientFiles::removeUnnamed(const QSet<QString>& files, const QStringList& repositories)
{
    Removal removal;
    const QSet<QString> named = filesOfStoredPatients(repositories, removal.unread);
    if (!removal.unread.isEmpty())
        return removal;
    QSet<QString> folders;
    QStringList sorted(files.begin(), files.end());
    sorted.sort();
    for (const QString& file : sorted) {
        if (named.contains(file))
            continue;
        if (!QFile::remove(file)) {
            removal.failed << file;
            continue;
        }
        removal.removed << file;
        RepositorySteps::reached("removal: binary file removed");
        folders.insert(QFileInfo(file).path());
    }
    for (QString folder : folders) {
        const QString repository = repositoryOf(withSlash(folder), repositories);
        // rmdir removes empty folders only; the repository itself stays.
        while (!repository.isEmpty() && withSlash(folder) != repository && folder.startsWith(repository) &&
               QDir().rmdir(folder))
            folder = QFileInfo(folder).path();
    }
    return removal;
}
