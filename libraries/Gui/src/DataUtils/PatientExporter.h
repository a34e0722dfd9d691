#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QMap>
#include <QString>
#include <QStringList>

class Data;
class Patient;

// Copies patients out of the local repository into a folder tree that
// another installation imports: an export root "Export__<secs>" in the
// target folder, in it a folder "Patient__<secs>" per patient with a copy of
// the patient's repository file and a folder per data item (its id and GUID)
// with copies of the item's files. In the copied patient file every location
// points into its item folder below the placeholder "$BASE_DIR$".
//
// Nothing is written outside the export root and nothing is overwritten;
// only files inside the patient or binary-data repository are copied, other
// locations are listed as skipped. Failures do not stop the export of the
// other files and patients; they are collected for the user.
class KRV_GUI_EXPORT PatientExporter
{
public:
    // Makes the export root in targetFolder (backslashes read as "/").
    explicit PatientExporter(const QString& targetFolder);

    PatientExporter(const PatientExporter&) = delete;
    PatientExporter& operator=(const PatientExporter&) = delete;

    // Ends with "/"; empty when it could not be made.
    const QString& root() const { return m_root; }

    // Exports the patient stored in repositoryFile. The application's
    // current patient is stored first, so that the export holds what the
    // user sees. False when the patient could not be exported completely.
    bool exportPatient(const DataPointer<Patient>& patient, const QString& repositoryFile);

    // What failed, one line each.
    const QStringList& errors() const { return m_errors; }
    // The files that were not copied because they lie outside the
    // repositories (or are no regular files).
    const QStringList& skipped() const { return m_skipped; }

private:
    // The item's files into a folder of the item below patientFolder;
    // enters each copied source's location in m_locations.
    void copyItemFiles(Data* item, const QString& patientFolder);
    // Rewrites the locations of the copy's items to their exported form.
    void rewriteLocations(Patient& copy);
    void rewriteItemLocations(Data* item);
    // Whether path lies inside the export root once cleaned.
    bool isInsideRoot(const QString& path) const;
    // Whether path names a regular file inside one of the repositories.
    bool isRepositoryFile(const QString& path) const;
    bool makeFolder(const QString& folder);
    bool copyFile(const QString& source, const QString& destination);
    void fail(const QString& text);

    QString m_root;
    QStringList m_repositories;
    // Source path of every file copied for the current patient to its
    // exported location.
    QMap<QString, QString> m_locations;
    QStringList m_errors;
    QStringList m_skipped;
};
