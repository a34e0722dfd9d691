#include "PatientImporter.h"

#include "Base/FreeFileName.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/ExportedUriIds.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace {

const QString placeholder = QStringLiteral("$BASE_DIR$");
const QString patientSuffix = QStringLiteral(".xml");

QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

// Regular files only: a link could name any file of the system.
bool isRegularFile(const QFileInfo& entry)
{
    return entry.isFile() && !entry.isSymLink();
}

// Whether path, with every link resolved, names something inside folder.
bool liesInside(const QString& path, const QString& canonicalFolder)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonicalFolder.isEmpty() && canonical.startsWith(canonicalFolder + QLatin1Char('/'));
}

// The name of a new patient file in folder for an exported file name,
// always with the lower-case suffix that the repository lists.
QString freePatientFileName(const QString& folder, const QString& exportedName)
{
    const QString base = exportedName.left(exportedName.size() - patientSuffix.size());
    const QString name = krv::freeName(
        base, [&folder](const QString& candidate) { return QFileInfo::exists(folder + candidate + patientSuffix); });
    return name.isEmpty() ? QString() : name + patientSuffix;
}

// The patients of the folder's patient files that can be read; the
// others are reported and left out.
std::vector<DataPointer<Patient>> readPatients(const QString& folder)
{
    std::vector<DataPointer<Patient>> patients;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().endsWith(patientSuffix, Qt::CaseInsensitive))
            continue;
        if (!isRegularFile(entry)) {
            KRV_ERROR << "PatientImporter: " << entry.filePath() << " is not imported: it is no regular file.";
            continue;
        }
        DataPointer<Patient> patient(new Patient);
        const CaError error =
            DataIOManager::load(krv::URI::createFileURI(QStringLiteral("xml"), entry.filePath()), patient.get());
        if (error != CaError::nullError) {
            KRV_UERROR << "The patient file " << entry.filePath() << " could not be read and was not imported:\n"
                       << error;
            continue;
        }
        patients.push_back(patient);
    }
    return patients;
}

} // namespace

void PatientImporter::import(const QString& folder)
{
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    const QString source = fixDirPath(folder);
    // A folder without a readable patient brings nothing: its subfolders
    // are not copied either.
    const std::vector<DataPointer<Patient>> patients = readPatients(source);
    if (patients.empty())
        return;

    const QString patientFolder = fixDirPath(decodedPath(DataTreeIO::patientDirUri()));
    const QString binaryFolder = fixDirPath(decodedPath(DataTreeIO::binaryDataDirUri()));
    Copies copies;
    copyBinaryData(source, binaryFolder, copies);
    for (const DataPointer<Patient>& patient : patients)
        importPatient(patient, patientFolder, binaryFolder, copies);
}

QString PatientImporter::fixDirPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QVector<Data*> PatientImporter::getStudies(Patient* patient)
{
    const std::vector<Data*> studies = patient->getAllStudies();
    return QVector<Data*>(studies.begin(), studies.end());
}

QVector<Data*> PatientImporter::getDataItems(Study* study)
{
    const std::vector<Data*> items = study->getAllChildren();
    return QVector<Data*>(items.begin(), items.end());
}

void PatientImporter::copyBinaryData(const QString& folder, const QString& binaryFolder, Copies& copies)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) {
            KRV_ERROR << "PatientImporter: the linked folder " << entry.filePath() << " is not followed.";
            continue;
        }
        // An earlier import of the same export has its own folder already.
        const QString name = krv::freeFileName(binaryFolder, entry.fileName());
        const QString target = binaryFolder + name + QLatin1Char('/');
        if (name.isEmpty() || !QDir().mkpath(target)) {
            KRV_ERROR << "PatientImporter: no folder could be made for " << entry.filePath() << " in "
                      << binaryFolder;
            continue;
        }
        copyFiles(entry.filePath(), target, binaryFolder + entry.fileName() + QLatin1Char('/'), copies);
    }
}

void PatientImporter::copyFiles(const QString& source, const QString& target, const QString& exportedFolder,
                                Copies& copies)
{
    const QFileInfoList entries = QDir(source).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!isRegularFile(entry)) {
            KRV_ERROR << "PatientImporter: " << entry.filePath() << " is not copied: it is no regular file.";
            continue;
        }
        const QString name = krv::freeFileName(target, entry.fileName());
        QFile file(entry.filePath());
        if (name.isEmpty() || !file.copy(target + name)) {
            KRV_ERROR << "PatientImporter: " << entry.filePath() << " could not be copied to " << target << ": "
                      << file.errorString();
            continue;
        }
        copies.insert(QDir::cleanPath(exportedFolder + entry.fileName()), target + name);
    }
}

bool PatientImporter::importPatient(const DataPointer<Patient>& patient, const QString& patientFolder,
                                    const QString& binaryFolder, const Copies& copies)
{
    for (Data* study : getStudies(patient.get())) {
        if (!study || !study->isA(Study::classId()))
            continue;
        for (Data* item : getDataItems(static_cast<Study*>(study)))
            relocate(item, binaryFolder, copies);
    }

    const QString exported = decodedPath(patient->location());
    const QString name = freePatientFileName(patientFolder, QFileInfo(exported).fileName());
    if (name.isEmpty()) {
        KRV_UERROR << "The patient file " << exported << " was not imported: no free name for it in "
                   << patientFolder;
        return false;
    }
    const QString path = patientFolder + name;
    patient->setLocation(krv::URI::createFileURI(QStringLiteral("xml"), path));
    const CaError error = DataIOManager::store(patient.get());
    if (error == CaError::nullError)
        return true;
    // The name was free: whatever the failed write left there is its own.
    QFile::remove(path);
    KRV_UERROR << "The patient file " << exported << " could not be stored in the repository and was not imported:\n"
               << error;
    return false;
}

void PatientImporter::relocate(Data* item, const QString& binaryFolder, const Copies& copies)
{
    const QString canonicalBinaryFolder = QFileInfo(binaryFolder).canonicalFilePath();
    const auto move = [&](const krv::URI& exported) -> std::optional<QString> {
        const QString path = decodedPath(exported).replace(placeholder, binaryFolder);
        const QString copy = copies.value(QDir::cleanPath(path), path);
        if (liesInside(copy, canonicalBinaryFolder))
            return copy;
        KRV_ERROR << "PatientImporter: the location " << exported << " of " << item->getId()
                  << " lies outside the binary-data repository and was dropped.";
        return std::nullopt;
    };
    const auto failed = [item](const QString& id, const CaError& error) {
        KRV_ERROR << "PatientImporter: the location " << id << " of " << item->getId()
                  << " could not be set: " << error;
    };
    krv::moveLocations(item, move, failed);
}
