#pragma once

#include "Data/DataPointer.h"
#include "Data/Patient.h"

#include <QString>
#include <QStringList>

class Data;
class SampleResult;
class Study;

namespace krv::test {

// A small patient repository made by code, stored through the real file
// transport and XML codec into the session's repository folders:
//
//   "Doe^Jane"     clinical id "000000000", born 1970-03-04
//     "Study_0"    "Fundus" (a 2 x 2 PNG), "Scan" (an export file
//                  "scan.xml" as "OCTScanURI" and the images "SliceImage0",
//                  "SliceImage1"), process data "Segmentation" (a CSV file,
//                  with "Scan" registered in it)
//     "Study_1"    "Notes" (a text file)
//   "Roe^Richard"  clinical id "000000001", born 1958-11-30
//     "Study_0"    "Report" (a text file)
//
// Items are KeyValueData; their files lie in the binary-data repository,
// in a folder per patient. The destructor removes the patient files and
// those folders again.
class SampleRepository
{
public:
    // Builds and stores both patients; a failed store fails the test.
    SampleRepository();
    ~SampleRepository();

    SampleRepository(const SampleRepository&) = delete;
    SampleRepository& operator=(const SampleRepository&) = delete;

    // The patients as built and stored (the registration of "Scan" in
    // "Segmentation" exists in these objects only).
    DataPointer<Patient> jane() const { return m_jane; }
    DataPointer<Patient> richard() const { return m_richard; }

    // A study of a patient by id; null when there is none.
    static Study* study(const DataPointer<Patient>& patient, const QString& id);
    // "Segmentation" of Jane's "Study_0".
    SampleResult* segmentation() const;

    // The repository file of a stored patient.
    static QString file(const DataPointer<Patient>& patient);
    // Every file that the items' locations name.
    QStringList binaryFiles() const { return m_files; }

private:
    DataPointer<Patient> makeJane();
    DataPointer<Patient> makeRichard();
    // A data item of the study with a location under uriId of a new file
    // of that content in the patient's folder.
    Data* addItem(Study* study, const QString& id, const QString& uriId, const QString& scheme,
                  const QString& fileName, const QByteArray& content);
    QString writeFile(const QString& fileName, const QByteArray& content);
    void store(const DataPointer<Patient>& patient);

    QString m_folder;
    QStringList m_folders;
    QStringList m_files;
    DataPointer<Patient> m_jane;
    DataPointer<Patient> m_richard;
};

} // namespace krv::test
