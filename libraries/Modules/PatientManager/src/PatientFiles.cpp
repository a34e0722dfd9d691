#include "PatientFiles.h"

#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "DataUtils/DataIterator.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    const CaError error = DataIOManager::storePatient(patient);
    if (error == CaError::nullError)
        return true;
    KRV_UERROR << "The patient " << describe(patient) << " could not be stored. Reason: " << error.toString();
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
    if (location.isValid() && QFileInfo::exists(decodedPath(location))) {
        const DataPointer<Patient> stored(new Patient);
        if (DataIOManager::load(location, stored.get()) == CaError::nullError)
            files.unite(binaryFiles(stored.get(), folders));
        const CaError error = DataIOManager::removePatient(patient);
        if (error != CaError::nullError) {
            KRV_UERROR << "The patient " << describe(patient)
                       << " could not be removed; nothing of it was deleted. Reason: " << error.toString();
            return false;
        }
    }

    QStringList unread;
    const QSet<QString> named = filesOfStoredPatients(folders, unread);
    if (!unread.isEmpty()) {
        if (!files.isEmpty()) {
            KRV_UWARNING << "The patient " << describe(patient)
                         << " was removed, but its binary data were kept: other patients may name them, and "
                            "these could not be read to see which:\n"
                         << unread.join(QLatin1Char('\n'));
        }
        return true;
    }
    files.subtract(named);
    const QStringList failed = removeFiles(files, folders);
    if (!failed.isEmpty()) {
        KRV_UERROR << "The patient " << describe(patient) << " was removed, but these files of it could not be deleted:\n"
                   << failed.join(QLatin1Char('\n'));
    }
    return true;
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

QStringList PatientFiles::removeFiles(const QSet<QString>& files, const QStringList& repositories)
{
    QStringList failed;
    QSet<QString> folders;
    for (const QString& file : files) {
        if (!QFile::remove(file)) {
            failed << file;
            continue;
        }
        folders.insert(QFileInfo(file).path());
    }
    for (QString folder : folders) {
        const QString repository = repositoryOf(withSlash(folder), repositories);
        // rmdir removes empty folders only; the repository itself stays.
        while (!repository.isEmpty() && withSlash(folder) != repository && folder.startsWith(repository) &&
               QDir().rmdir(folder))
            folder = QFileInfo(folder).path();
    }
    failed.sort();
    return failed;
}
