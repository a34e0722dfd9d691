#include "OCTBatchImport.h"

#include "BatchLogView.h"
#include "RepositoryPatients.h"

#include "data/ExportXmlFile.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScanLoadingUtils.h"

#include "Base/Exception.h"
#include "Data/DataTreeNode.h"
#include "IO/DataIOManager.h"
#include "krvBase/QtStreamOperators.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QSet>

#include <iostream>

namespace krv::oct {

namespace {

const QString exportFolderPrefix = QStringLiteral("HRA_XML_");

QString reason(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The files of a folder and its sub-folders in the order they are listed.
class ExportFileList
{
public:
    void addFilesOf(const QString& folder)
    {
        const QFileInfoList entries =
            QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& entry : entries) {
            // A link and its target, met in two folders, are the same file.
            const QString canonical = entry.canonicalFilePath();
            const QString key = canonical.isEmpty() ? entry.absoluteFilePath() : canonical;
            if (m_seen.contains(key))
                continue;
            m_seen.insert(key);
            m_files.append(entry.absoluteFilePath());
        }
    }

    const QStringList& files() const { return m_files; }

private:
    QStringList m_files;
    QSet<QString> m_seen;
};

QStringList subFoldersOf(const QString& folder)
{
    QStringList paths;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries)
        paths.append(entry.absoluteFilePath());
    return paths;
}

bool isValidIdStart(const QChar c)
{
    return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetter());
}

} // namespace

OCTBatchImport::OCTBatchImport(BatchLogView& log) : m_log(log) {}

QStringList OCTBatchImport::collectExportFiles(const QString& folder, const std::function<bool()>& isCancelled,
                                               bool& cancelled)
{
    cancelled = false;
    ExportFileList list;
    list.addFilesOf(folder);
    QStringList pending = subFoldersOf(folder);
    while (!pending.isEmpty()) {
        if (isCancelled()) {
            cancelled = true;
            return QStringList();
        }
        const QString next = pending.takeFirst();
        list.addFilesOf(next);
        pending = subFoldersOf(next) + pending;
    }
    return list.files();
}

QString OCTBatchImport::validId(const QString& text)
{
    if (text.isEmpty() || isValidIdStart(text.at(0)))
        return DataTreeNode::makeIdValid(text);
    return DataTreeNode::makeIdValid(QLatin1Char('_') + text);
}

void OCTBatchImport::importFile(const QString& xmlPath, const QString& studyId)
{
    QString name;
    QDate birthDate;
    try {
        OCTScanLoadingUtils::GetPatientInfoFromXML(xmlPath, name, birthDate);
    } catch (const krv::Exception& error) {
        m_log.error(QStringLiteral("Could not get patient information from XML file %1. Reason: %2")
                        .arg(xmlPath, reason(error)));
        return;
    }

    DataPointer<Patient> patient;
    try {
        patient = findOrCreatePatient(name, birthDate);
    } catch (const krv::Exception& error) {
        m_log.error(QStringLiteral("Could not get patient with name %1. Reason: %2").arg(name, reason(error)));
        return;
    }

    DataPointer<Study> study = patient->getStudy(studyId);
    if (!study) {
        study = new Study;
        study->setId(studyId);
        patient->addStudy(study.get(), true);
    }
    importScans(xmlPath, *patient, *study);

    if (DataIOManager::storePatient(patient) != CaError::nullError)
        m_log.error(QStringLiteral("Could not store patient."));
}

void OCTBatchImport::addScan(Patient& patient, Study& study, const OCTScanPtr& scan)
{
    const QString id = scan->getId();
    m_log.success(QStringLiteral("OCT with id %1 added to patient %2.\n").arg(id, patient.getName()));
    study.addData(scan.get(), id, true);
}

DataPointer<Patient> OCTBatchImport::findOrCreatePatient(const QString& name, const QDate& birthDate)
{
    // Patients loaded before a listing error are searched all the same; the
    // framework has told the user of the error.
    CaError ignored;
    for (const DataPointer<Patient>& patient : loadRepositoryPatients(ignored)) {
        if (patient && patient->getName() == name && patient->getBirthDate() == birthDate)
            return patient;
    }
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    patient->setId(name);
    patient->setBirthDate(birthDate);
    patient->setCisId(name + birthDate.toString(Qt::TextDate));
    return patient;
}

void OCTBatchImport::importScans(const QString& xmlPath, Patient& patient, Study& study)
{
    // Read as the decoder reads it, so that ids and file names here are
    // those it will look for.
    QDomDocument document;
    const QString unread = ExportXmlFile::readDocument(xmlPath, document);
    if (!unread.isEmpty()) {
        m_log.error(QStringLiteral("The file %1 cannot be read: %2.\n").arg(xmlPath, unread));
        return;
    }
    std::cout << "xml file folder: " << OCTScanLoadingUtils::exportFolder(xmlPath) << std::endl;

    const QDomNodeList series = document.elementsByTagName(QStringLiteral("Series"));
    for (int i = 0; i < series.size(); ++i) {
        if (!series.at(i).isElement())
            continue;
        const QDomElement element = series.at(i).toElement();
        // Checked before the copy: a scan that is not added must leave no
        // copy of its export behind.
        const QString id = scanIdOf(element);
        if (!id.isEmpty() && study.hasChild(id)) {
            m_log.error(QStringLiteral("OCT with id %1 already exists for patient %2.\n").arg(id, patient.getName()));
            continue;
        }
        const OCTScanPtr scan = scanOfSeries(element, copySeriesFiles(element, xmlPath));
        if (scan)
            addScan(patient, study, scan);
    }
}

QStringList OCTBatchImport::copySeriesFiles(const QDomElement& series, const QString& xmlPath)
{
    QStringList skipped;
    const QStringList names = OCTScanLoadingUtils::getImageFileNames(series, &skipped);
    const QStringList sources = OCTScanLoadingUtils::exportSourceFiles(xmlPath, names, skipped);
    std::cout << "got file list with " << sources.size() << std::endl;
    if (!skipped.isEmpty()) {
        m_log.error(QStringLiteral("These image files named by the export %1 are not files inside its folder and "
                                   "were not imported:\n%2")
                        .arg(xmlPath, skipped.join(QLatin1Char('\n'))));
    }
    try {
        return OCTScanLoadingUtils::AutoCopyFiles(sources, OCTScanLoadingUtils::binaryDataFolder(), false,
                                                  exportFolderPrefix);
    } catch (const krv::Exception& error) {
        m_log.error(QStringLiteral("Error copying files: %1\n").arg(reason(error)));
        return sources;
    }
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

    const QString scanId = scanIdOf(series);
    if (scanId.isEmpty())
        return OCTScanPtr();

    OCTScanPtr scan(new OCTScan);
    scan->setUri(QStringLiteral("OCTScanURI"),
                 OCTScanLoadingUtils::scanUri(xmlPath, series.firstChildElement(QStringLiteral("ID")).text()));
    scan->setId(scanId);
    int slice = 0;
    for (const QString& path : files) {
        if (path != xmlPath)
            scan->setUri(QStringLiteral("SliceImage%1").arg(slice++), OCTScanLoadingUtils::imageUri(path));
    }
    return scan;
}

} // namespace krv::oct
