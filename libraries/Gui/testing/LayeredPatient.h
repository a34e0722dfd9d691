#pragma once

#include "Data/DataPointer.h"
#include "Data/Patient.h"

#include <QString>
#include <QStringList>

class Data;
class QtScreenShotData;
class Study;

namespace krv::test {

// A patient whose items name files at every level of its tree, stored
// through the real plug-ins into the session's repository folders:
//
//   "Layer^Lena"         the patient itself names "consent.txt"
//     "SCD_Screenshot"   a picture kept as Create Screenshot keeps it: a PNG
//                        in the patient repository's folder
//     "Study_0"          the study itself names "protocol.txt"
//       "Scan"           "scan.xml" and the images "SliceImage0", "SliceImage1"
//         "Overlay"      an item nested in the scan: "overlay.png"
//           "Marks"      nested once more: "marks.csv"
//
// Items are KeyValueData; every file but the picture lies in a folder of
// the binary-data repository. The destructor removes the patient file and
// every file and folder made.
class LayeredPatient
{
public:
    // Builds and stores the patient; a failed store fails the test.
    LayeredPatient();
    ~LayeredPatient();

    LayeredPatient(const LayeredPatient&) = delete;
    LayeredPatient& operator=(const LayeredPatient&) = delete;

    DataPointer<Patient> patient() const { return m_patient; }
    // The repository file of the patient.
    QString file() const;
    QtScreenShotData* picture() const { return m_picture; }
    Study* study() const { return m_study; }
    Data* scan() const { return m_scan; }
    Data* overlay() const { return m_overlay; }
    Data* marks() const { return m_marks; }
    // Every file that the items' locations name, the picture's included.
    QStringList files() const { return m_files; }

private:
    // A location under uriId of item, of a new file of that content.
    void addFile(Data* item, const QString& uriId, const QString& scheme, const QString& fileName,
                 const QByteArray& content);

    QString m_folder;
    QStringList m_files;
    DataPointer<Patient> m_patient;
    QtScreenShotData* m_picture = nullptr;
    Study* m_study = nullptr;
    Data* m_scan = nullptr;
    Data* m_overlay = nullptr;
    Data* m_marks = nullptr;
};

} // namespace krv::test
