#pragma once

#include "Data/DataPointer.h"
#include "krvModulesExport.h"

#include <QMap>
#include <QString>
#include <QVector>

class Data;
class Patient;
class Study;

// Brings one patient folder of the export wizard into the local
// repository: the folder's subfolders hold the binary files of the items,
// its ".xml" files the patients, whose item locations start with the
// placeholder "$BASE_DIR$" for the export's folder.
//
// The subfolders are copied into the binary-data repository and the
// patients into the patient repository, each under a name that nothing
// there has yet, so that no file of the repositories is ever replaced.
// The locations are pointed at the copies; a location that would then lie
// outside the binary-data repository is dropped and logged. Only regular
// files are copied and no symbolic link to a folder is followed. A patient
// that cannot be read or stored is not imported, and the user is told.
class KRV_MODULES_EXPORT PatientImporter
{
public:
    static void import(const QString& folder);

    PatientImporter() = delete;

private:
    // The folders copied for the export: where each exported file path,
    // cleaned and with "$BASE_DIR$" replaced by the binary-data folder,
    // has been copied to.
    using Copies = QMap<QString, QString>;

    // Backslashes as "/", with a "/" at the end.
    static QString fixDirPath(QString path);
    static QVector<Data*> getStudies(Patient* patient);
    static QVector<Data*> getDataItems(Study* study);

    // Copies the regular files of each subfolder into a new folder of the
    // binary-data repository.
    static void copyBinaryData(const QString& folder, const QString& binaryFolder, Copies& copies);
    static void copyFiles(const QString& source, const QString& target, const QString& exportedFolder,
                          Copies& copies);
    // Points the locations of the patient's items at the copies and stores
    // the patient as a new file of the patient repository; false when it
    // could not be stored.
    static bool importPatient(const DataPointer<Patient>& patient, const QString& patientFolder,
                              const QString& binaryFolder, const Copies& copies);
    static void relocate(Data* item, const QString& binaryFolder, const Copies& copies);
};
