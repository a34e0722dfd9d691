#include "PatientImporter.h"

#include "FreshGuidsTreeIO.h"
#include "PatientFiles.h"

#include "Base/FreeFileName.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/ExportedUriIds.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

struct PatientImporter::Run
{
    QString source;
    QString patientFolder;
    QString binaryFolder;
    // The copy of every exported file that was copied, by the file's path
    // relative to the export folder (exportedKey).
    QMap<QString, QString> copies;
    // The files and folders this import made, in the order it made them.
    QStringList made;
    // The GUIDs of the stored patients and their items, and of the
    // patients imported so far.
    QSet<QString> storedGuids;
    // False when a stored patient could not be read: it may hold any GUID.
    bool allGuidsKnown = true;
    int imported = 0;
    // "<path>: <why>" for every file of the export that did not come in.
    QStringList notImported;
    // "<location> of <item>" for every location that was dropped.
    QStringList dropped;
    // Why a write into the repositories failed; the import is undone then.
    QString failure;
    // What the undo could not remove.
    QStringList leftovers;
};

namespace {

const QString placeholder = QStringLiteral("$BASE_DIR$");
const QString patientSuffix = QStringLiteral(".xml");

QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

QString textOf(const CaError& error)
{
    return QString::fromStdString(error.toString());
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

// Why an entry of an export is not copied; empty for a regular file. A link
// could name any file of the system.
QString notCopiedReason(const QFileInfo& entry)
{
    if (entry.isSymLink())
        return QStringLiteral("it is a symbolic link, which is not followed");
    if (entry.isDir())
        return QStringLiteral("it is a folder; the folder of an item holds files only");
    if (!entry.isFile())
        return QStringLiteral("it is no regular file");
    return QString();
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

// The GUIDs of the patient and of every item below it.
QSet<QString> guidsOf(Patient* patient)
{
    QSet<QString> guids;
    for (DataIterator position(patient, DataIterator::ALL); position.isValid(); ++position)
        guids.insert(position->getGUID());
    return guids;
}

struct ExportedPatient
{
    QString file;
    DataPointer<Patient> patient;
};

// The patients of the folder's patient files that can be read; the others
// are entered in notImported.
std::vector<ExportedPatient> readPatients(const QString& folder, QStringList& notImported)
{
    std::vector<ExportedPatient> patients;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().endsWith(patientSuffix, Qt::CaseInsensitive))
            continue;
        const QString notCopied = notCopiedReason(entry);
        if (!notCopied.isEmpty()) {
            notImported << entry.filePath() + QStringLiteral(": ") + notCopied;
            continue;
        }
        DataPointer<Patient> patient(new Patient);
        const CaError error =
            DataIOManager::load(krv::URI::createFileURI(QStringLiteral("xml"), entry.filePath()), patient.get());
        if (error != CaError::nullError) {
            notImported << entry.filePath() + QStringLiteral(": the patient file could not be read: ") + textOf(error);
            continue;
        }
        patients.push_back({entry.filePath(), patient});
    }
    return patients;
}

} // namespace

void PatientImporter::import(const QString& folder)
{
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    Run run;
    run.source = fixDirPath(folder);
    // A folder without a readable patient brings nothing: its subfolders
    // are not copied either.
    const std::vector<ExportedPatient> patients = readPatients(run.source, run.notImported);
    if (!patients.empty()) {
        run.patientFolder = fixDirPath(decodedPath(DataTreeIO::patientDirUri()));
        run.binaryFolder = fixDirPath(decodedPath(DataTreeIO::binaryDataDirUri()));
        QStringList unread;
        for (const DataPointer<Patient>& stored : PatientFiles::storedPatients(unread))
            run.storedGuids.unite(guidsOf(stored.get()));
        run.allGuidsKnown = unread.isEmpty();

        copyBinaryData(run);
        for (const ExportedPatient& exported : patients) {
            if (!run.failure.isEmpty())
                break;
            importPatient(run, exported.file, exported.patient);
        }
        if (!run.failure.isEmpty())
            undo(run);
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

void PatientImporter::copyBinaryData(Run& run)
{
    const QFileInfoList entries = QDir(run.source).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) {
            run.notImported << entry.filePath() + QStringLiteral(": it is a link to a folder, which is not followed");
            continue;
        }
        if (!QDir(entry.filePath()).isReadable()) {
            run.notImported << entry.filePath() + QStringLiteral(": the folder could not be read");
            continue;
        }
        // An earlier import of the same export has its own folder already.
        const QString name = krv::freeFileName(run.binaryFolder, entry.fileName());
        const QString target = run.binaryFolder + name + QLatin1Char('/');
        if (name.isEmpty() || !QDir().mkpath(target)) {
            run.failure =
                QStringLiteral("No folder could be made for %1 in %2.").arg(entry.filePath(), run.binaryFolder);
            return;
        }
        run.made << target;
        copyFiles(run, entry.filePath(), target, entry.fileName());
        if (!run.failure.isEmpty())
            return;
    }
}

void PatientImporter::copyFiles(Run& run, const QString& source, const QString& target,
                                const QString& exportedFolder)
{
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString notCopied = notCopiedReason(entry);
        if (!notCopied.isEmpty()) {
            run.notImported << entry.filePath() + QStringLiteral(": ") + notCopied;
            continue;
        }
        const QString name = krv::freeFileName(target, entry.fileName());
        QString reason = QStringLiteral("no free name for it in ") + target;
        const krv::FileCopy::Result copied = name.isEmpty()
                                                 ? krv::FileCopy::Unwritable
                                                 : krv::FileCopy::copyNew(entry.filePath(), target + name, reason);
        if (copied == krv::FileCopy::Unreadable) {
            run.notImported << entry.filePath() + QStringLiteral(": it could not be read: ") + reason;
        } else if (copied == krv::FileCopy::Unwritable) {
            run.failure = entry.filePath() + QStringLiteral(" could not be copied into the binary-data repository: ")
                          + reason;
            return;
        } else {
            run.made << target + name;
            run.copies.insert(exportedKey(exportedFolder + QLatin1Char('/') + entry.fileName()), target + name);
        }
    }
}

void PatientImporter::importPatient(Run& run, const QString& file, const DataPointer<Patient>& exported)
{
    DataPointer<Patient> patient = exported;
    // Two patients of one GUID would be taken for one another wherever
    // patients and items are found by GUID.
    if (!run.allGuidsKnown || guidsOf(patient.get()).intersects(run.storedGuids)) {
        patient = DataPointer<Patient>(new Patient);
        const CaError error = FreshGuidsTreeIO::load(exported->location(), patient.get());
        if (error != CaError::nullError) {
            run.notImported << file
                                   + QStringLiteral(": the patient file could not be read again to give it new GUIDs: ")
                                   + textOf(error);
            return;
        }
    }
    for (Data* study : getStudies(patient.get())) {
        if (!study || !study->isA(Study::classId()))
            continue;
        for (Data* item : getDataItems(static_cast<Study*>(study)))
            relocate(run, item);
    }

    const QString name = freePatientFileName(run.patientFolder, QFileInfo(file).fileName());
    if (name.isEmpty()) {
        run.notImported << file + QStringLiteral(": no free name for it in ") + run.patientFolder;
        return;
    }
    const QString path = run.patientFolder + name;
    patient->setLocation(krv::URI::createFileURI(QStringLiteral("xml"), path));
    const CaError error = DataIOManager::store(patient.get());
    if (error != CaError::nullError) {
        // The name was free: whatever the failed write left there is its own.
        QFile::remove(path);
        run.failure = QStringLiteral("The patient file %1 could not be stored in the repository and was not "
                                     "imported:\n")
                          .arg(file)
                      + textOf(error);
        return;
    }
    run.made << path;
    run.storedGuids.unite(guidsOf(patient.get()));
    ++run.imported;
}

void PatientImporter::relocate(Run& run, Data* item)
{
    const auto move = [&](const krv::URI& exported) -> std::optional<QString> {
        const QString path = decodedPath(exported);
        // Only a file that this import copied: any other path, even one
        // inside the repository, could be another patient's file.
        const QString copy =
            path.startsWith(placeholder) ? run.copies.value(exportedKey(path.mid(placeholder.size()))) : QString();
        if (!copy.isEmpty())
            return copy;
        run.dropped << path + QStringLiteral(" of ") + item->getId();
        return std::nullopt;
    };
    const auto failed = [&](const QString& id, const CaError& error) {
        run.dropped << id + QStringLiteral(" of ") + item->getId() + QStringLiteral(", which could not be set: ")
                           + textOf(error);
    };
    krv::moveLocations(item, move, failed);
}

void PatientImporter::undo(Run& run)
{
    // Backwards: a folder's files go before the folder.
    for (auto made = run.made.crbegin(); made != run.made.crend(); ++made) {
        const QFileInfo entry(*made);
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir().rmdir(*made) : QFile::remove(*made);
        if (!removed && (entry.exists() || entry.isSymLink()))
            run.leftovers << *made;
    }
    run.made.clear();
    run.imported = 0;
}

void PatientImporter::report(const Run& run)
{
    if (!run.failure.isEmpty()) {
        KRV_UERROR << run.failure << "\nThe import of " << run.source << " was undone: nothing of it was kept."
                   << (run.leftovers.isEmpty() ? QString()
                                               : QStringLiteral(" Except for these, which could not be removed:\n")
                                                     + run.leftovers.join(QLatin1Char('\n')));
        return;
    }
    if (run.notImported.isEmpty() && run.dropped.isEmpty())
        return;
    QStringList text;
    text << (run.imported > 0 ? QStringLiteral("The export %1 was imported, but not all of it.")
                              : QStringLiteral("Nothing of the export %1 was imported."))
                .arg(run.source);
    if (!run.notImported.isEmpty())
        text << QStringLiteral("These files were not imported:") << run.notImported;
    if (!run.dropped.isEmpty())
        text << QStringLiteral("These locations name no file that was imported and were dropped:") << run.dropped;
    if (run.imported > 0)
        KRV_UWARNING << text.join(QLatin1Char('\n'));
    else
        KRV_UERROR << text.join(QLatin1Char('\n'));
}
