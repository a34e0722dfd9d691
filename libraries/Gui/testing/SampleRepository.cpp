/*
 * Builds two fixed patients in memory, writing the files of their items on the way, and then
 * stores both through DataIOManager. The make functions set m_folder before they add an item,
 * because writeFile() puts every file into the folder that it names at that moment. The paths
 * collect in m_files and the folders in m_folders. The destructor uses the patients' locations and
 * m_folders to clear the disk again.
 */
#include "SampleRepository.h"

#include "GuiTestSession.h"
#include "SampleResult.h"

#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace krv::test {

namespace {

// Encodes the picture in memory. Three pixels are dark red and the lower right one is yellow, so a
// flipped or turned copy differs from the original.
QByteArray tinyPng()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    image.setPixel(1, 1, qRgb(250, 240, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

DataPointer<Patient> newPatient(const QString& name, const QString& cisId, Patient::Sex sex, const QDate& birthDate)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    // The name doubles as the patient's id; the clinical id is a separate field.
    patient->setId(name);
    patient->setCisId(cisId);
    patient->setSex(sex);
    patient->setBirthDate(birthDate);
    return patient;
}

Study* newStudy(const DataPointer<Patient>& patient, const QString& id, const QDate& date, const QTime& time,
                const QString& institution)
{
    auto* study = new Study;
    study->setId(id);
    study->setDate(date);
    study->setTime(time);
    study->setInstitution(institution);
    // The study is filled in before it is handed to the patient. The returned pointer is for
    // adding items, and nothing here deletes it.
    patient->addStudy(study, true);
    return study;
}

} // namespace

SampleRepository::SampleRepository()
{
    // Both patients are complete, with their files on disk, before the first one is stored.
    m_jane = makeJane();
    m_richard = makeRichard();
    store(m_jane);
    store(m_richard);
}

SampleRepository::~SampleRepository()
{
    for (const DataPointer<Patient>& patient : {m_jane, m_richard})
        QFile::remove(file(patient));
    // Removes whatever lies in the folders, including files that a test added there, and not just
    // those in m_files.
    for (const QString& folder : m_folders)
        QDir(folder).removeRecursively();
}

DataPointer<Patient> SampleRepository::makeJane()
{
    DataPointer<Patient> patient =
        newPatient(QStringLiteral("Doe^Jane"), QStringLiteral("000000000"), Patient::Female, QDate(1970, 3, 4));
    // The slash at the end is needed, since writeFile() appends the file name directly.
    m_folder = GuiTestSession::binaryDataRepository() + QStringLiteral("/Doe_Jane/");
    m_folders << m_folder;

    Study* first = newStudy(patient, QStringLiteral("Study_0"), QDate(2019, 5, 20), QTime(8, 15, 30),
                            QStringLiteral("Eye Clinic"));
    addItem(first, QStringLiteral("Fundus"), QStringLiteral("PngURI"), QStringLiteral("file++png"),
            QStringLiteral("fundus.png"), tinyPng());
    // The pointer is kept because the scan gets further locations below and is registered in the
    // segmentation.
    Data* scan = addItem(first, QStringLiteral("Scan"), QStringLiteral("OCTScanURI"), QStringLiteral("file++hra"),
                         QStringLiteral("scan.xml"), "<HEDX><BODY/></HEDX>\n");
    // Sets the location again under the same id, now ending in "scan.xml?seriesId=7". The file on
    // disk and its entry in m_files keep the plain path.
    scan->setUri(QStringLiteral("OCTScanURI"),
                 krv::URI(scan->getUri(QStringLiteral("OCTScanURI")).toString() + QStringLiteral("?seriesId=7")));
    for (int i = 0; i < 2; ++i) {
        // Sixteen bytes of "a" in slice0.tif and of "b" in slice1.tif: enough to tell the files
        // apart, but not decodable as TIFF images.
        const QString path = writeFile(QStringLiteral("slice%1.tif").arg(i), QByteArray(16, char('a' + i)));
        scan->setUri(QStringLiteral("SliceImage%1").arg(i),
                     krv::URI(QStringLiteral("file++dummy"), QString(), QString(), QString(), path, QString(),
                              QString()));
    }
    auto* segmentation = new SampleResult(QStringLiteral("Segmentation"));
    segmentation->setUri(QStringLiteral("Layers"),
                         krv::URI::createFileURI(QStringLiteral("text"),
                                                 writeFile(QStringLiteral("layers.csv"), "ILM;BM\n12;40\n")));
    segmentation->registerData(scan);
    first->addProcessData(segmentation, QString(), true);

    Study* second = newStudy(patient, QStringLiteral("Study_1"), QDate(2020, 1, 2), QTime(17, 0),
                             QStringLiteral("Ward 3"));
    addItem(second, QStringLiteral("Notes"), QStringLiteral("TextURI"), QStringLiteral("file++text"),
            QStringLiteral("notes.txt"), "follow-up in six months\n");
    return patient;
}

DataPointer<Patient> SampleRepository::makeRichard()
{
    DataPointer<Patient> patient =
        newPatient(QStringLiteral("Roe^Richard"), QStringLiteral("000000001"), Patient::Male, QDate(1958, 11, 30));
    // Must change before the first addItem() below, or Richard's report would land in Jane's
    // folder.
    m_folder = GuiTestSession::binaryDataRepository() + QStringLiteral("/Roe_Richard/");
    m_folders << m_folder;

    Study* study = newStudy(patient, QStringLiteral("Study_0"), QDate(2021, 7, 8), QTime(10, 30),
                            QStringLiteral("Eye Clinic"));
    addItem(study, QStringLiteral("Report"), QStringLiteral("TextURI"), QStringLiteral("file++text"),
            QStringLiteral("report.txt"), "no findings\n");
    return patient;
}

Data* SampleRepository::addItem(Study* study, const QString& id, const QString& uriId, const QString& scheme,
                                const QString& fileName, const QByteArray& content)
{
    auto* item = new KeyValueData(id);
    item->setValue(QStringLiteral("origin"), QStringLiteral("sample"));
    // The file is written while the location is being built, so it exists before the study gets
    // the item.
    item->setUri(uriId, krv::URI(scheme, QString(), QString(), QString(), writeFile(fileName, content), QString(),
                                 QString()));
    study->addData(item, QString(), true);
    return item;
}

QString SampleRepository::writeFile(const QString& fileName, const QByteArray& content)
{
    // Succeeds when the folder is there already, so it can run for each file.
    QDir().mkpath(m_folder);
    const QString path = m_folder + fileName;
    QFile file(path);
    // The write is tried only after a successful open, and its count must match the whole content.
    // A failure is reported without stopping, so the path is still recorded and returned.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size()) << path.toStdString();
    m_files << path;
    return path;
}

void SampleRepository::store(const DataPointer<Patient>& patient)
{
    const CaError error = DataIOManager::storePatient(patient);
    // An expectation rather than an assertion, so a failure with the first patient does not keep
    // the second from being stored.
    EXPECT_EQ(error, CaError::nullError) << "Storing " << patient->getName().toStdString() << ": " << error;
}

Study* SampleRepository::study(const DataPointer<Patient>& patient, const QString& id)
{
    return patient ? patient->getStudy(id) : nullptr;
}

SampleResult* SampleRepository::segmentation() const
{
    Study* first = study(m_jane, QStringLiteral("Study_0"));
    // Null when the study has no such process data, and also when the entry is of another class.
    return first ? dynamic_cast<SampleResult*>(first->getProcessData(QStringLiteral("Segmentation"))) : nullptr;
}

QString SampleRepository::file(const DataPointer<Patient>& patient)
{
    // Percent-encoding is undone because QFile wants the plain path: "Doe%5EJane" becomes
    // "Doe^Jane".
    return patient ? patient->location().path(QUrl::FullyDecoded) : QString();
}

} // namespace krv::test
