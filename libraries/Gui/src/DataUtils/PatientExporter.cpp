#include "DataUtils/PatientExporter.h"

#include "AppBase/AppBase.h"
#include "Base/FreeFileName.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/DataTreeNode.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/ExportedUriIds.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

const QString placeholder = QStringLiteral("$BASE_DIR$");

// The canonical form of a repository folder, with a trailing "/"; empty
// when the folder does not exist.
QString canonicalFolder(const krv::URI& uri)
{
    const QString canonical = QFileInfo(uri.path(QUrl::FullyDecoded)).canonicalFilePath();
    return canonical.isEmpty() ? QString() : krv::withSlash(canonical);
}

std::vector<Data*> studyItems(const Patient& patient)
{
    std::vector<Data*> items;
    for (Data* study : patient.getAllStudies()) {
        if (!study || !study->isA(Study::classId()))
            continue;
        for (Data* item : study->getAllChildren())
            items.push_back(item);
    }
    return items;
}

QString describe(const CaError& error)
{
    return QString::fromStdString(error.toString());
}

} // namespace

PatientExporter::PatientExporter(const QString& targetFolder)
{
    for (const krv::URI& repository : {DataTreeIO::patientDirUri(), DataTreeIO::binaryDataDirUri()}) {
        const QString folder = canonicalFolder(repository);
        if (!folder.isEmpty())
            m_repositories << folder;
    }
    const QString target = krv::withSlash(QString(targetFolder).replace(QLatin1Char('\\'), QLatin1Char('/')));
    // An export of the same second (the user went back and on again) gets
    // a root of its own instead of mixing with the earlier one.
    const QString name = krv::freeFileName(target, DataIOManager::generateUniqueName(QStringLiteral("Export_")));
    if (name.isEmpty() || !QDir().mkpath(target + name)) {
        fail(QStringLiteral("The export folder could not be created in %1.").arg(target));
        return;
    }
    m_root = target + name + QLatin1Char('/');
}

void PatientExporter::fail(const QString& text)
{
    KRV_ERROR << text;
    m_errors << text;
}

bool PatientExporter::exportPatient(const DataPointer<Patient>& patient, const QString& repositoryFile)
{
    if (m_root.isEmpty() || !patient)
        return false;
    const int failures = m_errors.size();
    m_locations.clear();
    const QString name = patient->getName();
    if (patient == AppBase::getCurrentPatient()) {
        const CaError stored = DataIOManager::storePatient(patient);
        if (stored != CaError::nullError)
            fail(QStringLiteral("The patient %1 could not be stored before the export; the export holds the "
                                "patient as last stored: %2")
                     .arg(name, describe(stored)));
    }

    const QString patientFolder = m_root + DataIOManager::generateUniqueName(QStringLiteral("Patient_")) + "/";
    if (!makeFolder(patientFolder))
        return false;
    const QString copyPath =
        patientFolder + krv::freeFileName(patientFolder, QFileInfo(repositoryFile).fileName());
    if (!isInsideRoot(copyPath) || !copyFile(repositoryFile, copyPath)) {
        fail(QStringLiteral("The patient %1 was not exported.").arg(name));
        return false;
    }

    for (Data* item : studyItems(*patient))
        copyItemFiles(item, patientFolder);

    DataPointer<Patient> copy(new Patient);
    const CaError loaded = DataIOManager::load(krv::URI::createFileURI(QStringLiteral("xml"), copyPath), copy.get());
    if (loaded != CaError::nullError) {
        fail(QStringLiteral("The copy %1 of the patient %2 could not be read, so its locations were not "
                            "rewritten: %3")
                 .arg(copyPath, name, describe(loaded)));
        return false;
    }
    rewriteLocations(*copy);
    const CaError stored = DataIOManager::store(copy.get());
    if (stored != CaError::nullError)
        fail(QStringLiteral("The copy %1 of the patient %2 could not be written: %3")
                 .arg(copyPath, name, describe(stored)));
    return m_errors.size() == failures;
}

void PatientExporter::copyItemFiles(Data* item, const QString& patientFolder)
{
    // Ids and GUIDs come from stored files: cleaned, neither can name a
    // folder elsewhere.
    const QString folderName = DataTreeNode::makeIdValid(item->getId() + QLatin1Char('_') + item->getGUID());
    const QString itemFolder = patientFolder + folderName + QLatin1Char('/');
    if (!isInsideRoot(itemFolder)) {
        fail(QStringLiteral("The files of %1 were not exported: their folder would lie outside the export.")
                 .arg(item->getId()));
        return;
    }
    if (!makeFolder(itemFolder))
        return;
    for (const krv::URI& uri : item->getUris()) {
        const QString source = uri.path(QUrl::FullyDecoded);
        if (source.isEmpty())
            continue;
        if (!QFileInfo::exists(source)) {
            fail(QStringLiteral("%1 of %2 was not copied: there is no such file.").arg(source, item->getId()));
            continue;
        }
        if (!isRepositoryFile(source)) {
            m_skipped << source;
            continue;
        }
        const QString fileName = krv::freeFileName(itemFolder, QFileInfo(source).fileName());
        const QString destination = itemFolder + fileName;
        if (fileName.isEmpty() || !isInsideRoot(destination)) {
            fail(QStringLiteral("%1 was not copied: no free name for it in %2.").arg(source, itemFolder));
            continue;
        }
        if (copyFile(source, destination))
            m_locations.insert(source, placeholder + folderName + QLatin1Char('/') + fileName);
    }
}

void PatientExporter::rewriteLocations(Patient& copy)
{
    for (Data* item : studyItems(copy))
        rewriteItemLocations(item);
}

void PatientExporter::rewriteItemLocations(Data* item)
{
    krv::moveLocations(
        item,
        [this](const krv::URI& former) {
            return std::optional<QString>(m_locations.value(former.path(QUrl::FullyDecoded)));
        },
        [this, item](const QString& id, const CaError& error) {
            fail(QStringLiteral("The location %1 of %2 could not be written: %3")
                     .arg(id, item->getId(), describe(error)));
        });
}

bool PatientExporter::isInsideRoot(const QString& path) const
{
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(m_root) + QLatin1Char('/'));
}

bool PatientExporter::isRepositoryFile(const QString& path) const
{
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    const QString canonical = file.canonicalFilePath();
    for (const QString& repository : m_repositories) {
        if (canonical.startsWith(repository))
            return true;
    }
    return false;
}

bool PatientExporter::makeFolder(const QString& folder)
{
    if (QDir().mkpath(folder))
        return true;
    fail(QStringLiteral("The folder %1 could not be created.").arg(folder));
    return false;
}

bool PatientExporter::copyFile(const QString& source, const QString& destination)
{
    QFile file(source);
    if (file.copy(destination))
        return true;
    fail(QStringLiteral("%1 could not be copied to %2: %3").arg(source, destination, file.errorString()));
    return false;
}
