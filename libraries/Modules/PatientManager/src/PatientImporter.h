#pragma once

#include "Data/DataPointer.h"
#include "krvModulesExport.h"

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
// The locations are pointed at the copies; a location that names no file
// this import copied is dropped. Only regular files are copied and no
// symbolic link is followed. A patient whose GUID, or one of whose items'
// GUIDs, the repository holds already (an export brought back to where it
// came from), or may hold (a patient file there cannot be read), comes in
// as a new patient: every item gets a new GUID.
//
// The user is told what was not imported: a patient file that cannot be
// read, a file of the export that was not copied and why, a location that
// was dropped. When a write into the repositories fails (a full disk),
// everything this import wrote is removed again and the user is told that
// nothing was imported.
class KRV_MODULES_EXPORT PatientImporter
{
public:
    static void import(const QString& folder);

    PatientImporter() = delete;

private:
    // One import: where it reads and writes, what it made and what went
    // wrong.
    struct Run;

    // Backslashes as "/", with a "/" at the end.
    static QString fixDirPath(QString path);
    static QVector<Data*> getStudies(Patient* patient);
    static QVector<Data*> getDataItems(Study* study);

    // Copies the regular files of each subfolder into a new folder of the
    // binary-data repository.
    static void copyBinaryData(Run& run);
    static void copyFiles(Run& run, const QString& source, const QString& target, const QString& exportedFolder);
    // Gives the patient new GUIDs when the repository may hold its own,
    // points the locations of its items at the copies and stores it as a
    // new file of the patient repository.
    static void importPatient(Run& run, const QString& file, const DataPointer<Patient>& exported);
    static void relocate(Run& run, Data* item);
    // Removes what the run wrote into the repositories.
    static void undo(Run& run);
    // Tells the user what did not come in.
    static void report(const Run& run);
};
