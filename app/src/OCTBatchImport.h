#pragma once

#include "ExportCopies.h"
#include "RepositoryPatients.h"
#include "RepositoryStaging.h"

#include "data/OCTScan.h"
#include "data/OCTScanLoadingUtils.h"

#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/PatientStore.h"
#include "IO/OpenFolder.h"

#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace krv::oct {

class BatchLogView;

// The batch import of device exports into the local repository: every
// export file becomes scans of its patient (found by name and birth date,
// or new) in one study of a given id, and the patient is stored after each
// file. Every outcome is written to the batch log; nothing is shown in a
// message box. One import object serves one import run.
class OCTBatchImport
{
public:
    // The patients of the repository that can be read, in listing order,
    // with the application's current patient object in place of its stored
    // copy, and the patient files that cannot be read.
    using PatientLoader = std::function<RepositoryPatients()>;

    // Loads the repository's patients with RepositoryPatients::load.
    explicit OCTBatchImport(BatchLogView& log);
    OCTBatchImport(BatchLogView& log, PatientLoader loadPatients);

    // An export file that the walk found below the folder the user chose.
    struct ExportFile
    {
        // The folder that holds it below the chosen one, its steps joined
        // by "/"; empty for the chosen folder itself.
        QString folder;
        // Its name in that folder.
        QString name;
        // Its path, for messages.
        QString path;
    };

    // The "*.xml" files (any case) of the folder the user chose, opened as
    // chosen (krv::FolderWalk::openChosen), in name order, then those of
    // every folder below it, depth first, sub-folders in name order. Every
    // folder is opened from the one above it and listed from its own
    // descriptor, never through a link. Only regular files are taken; every
    // other "*.xml" entry (a symbolic link, whatever it leads to; a FIFO,
    // device or socket), every symbolic link to a folder (an export's, say),
    // which is not followed, and every folder that cannot be opened or read
    // is left out and told to skipped with its reason. isCancelled is asked
    // before each step of the walk; when it says so, cancelled is set and
    // the list is empty.
    static QList<ExportFile> collectExportFiles(const krv::OpenFolder& chosen, const std::function<bool()>& isCancelled,
                                                bool& cancelled, const std::function<void(const QString&)>& skipped);

    // The id under which a text of the export or of the user is kept:
    // DataTreeNode::makeIdValid of it, with a "_" put before a text that
    // does not begin with a letter, so that a leading digit is kept instead
    // of replaced (series 4711 and 5711 stay two ids, _4711 and _5711).
    static QString validId(const QString& text);

    // Imports one export file that the walk found below chosen into the
    // study studyId of its patient and stores the patient. Its folder is
    // reached again from chosen, step by step, never through a link; the
    // file is read from that folder's descriptor, and parsed, once, and
    // every file it names is copied from there: nothing is taken by its
    // path, so that whatever another user puts under one of the names
    // meanwhile is met as what it is, and a link is refused, not followed. An export with
    // no series that becomes a scan is logged and finds or makes no patient;
    // the study is made with its first scan. Nothing is copied while the
    // patient repository cannot be used: no patient could be stored. A scan
    // is logged as added once its patient is stored; what a file added to a
    // patient that is not stored after all goes again, copies included.
    // Any failure, also running out of memory, is logged as this file's and
    // ends only this file.
    void importFile(const krv::OpenFolder& chosen, const ExportFile& file, const QString& studyId);
    // The same of the export file at xmlPath, whose folder is opened as the
    // user's choice (krv::FolderWalk::openChosen).
    void importFile(const QString& xmlPath, const QString& studyId);

    // The patient of that name and birth date among the repository's
    // patients that can be read (the application's current patient object
    // in place of its stored copy) and those this import made; else a new
    // patient, not yet stored, which later files of this import find. The
    // repository's patients are loaded once, at the first call (at the next
    // one again when loading them threw). A patient whose file another
    // program changed since is read again first, and one it removed is not
    // found (PatientStore::refresh, logged). Null, after logging it, for the
    // current patient when it holds changes made here besides: it is kept
    // as it is, and nothing is added to it; and when a patient file that
    // cannot be read (or could not be read again) may be that patient (its
    // head names it, or cannot be read either): a new patient beside it
    // would split the patient's scans over two patients of one name, while
    // the export, left where it is, can be imported again once the file can
    // be read.
    DataPointer<Patient> findOrCreatePatient(const QString& name, const QDate& birthDate);

private:
    // An export file as its folder was opened.
    struct Export
    {
        const krv::OpenFolder& folder;
        QString xmlName;
        // For messages.
        QString xmlPath;
    };

    // What the import of one export file added to its patient until the
    // patient is stored: the scans, in order, the study when it was made
    // for them, and the copies of their exports: made in a staging of the
    // patient's repository, put in place right before the store, and
    // known there as made (copies) until the patient that names them is
    // stored.
    struct Added
    {
        // The study the scans went into, and whether it was made for them.
        DataPointer<Study> study;
        bool madeStudy = false;
        QList<OCTScanPtr> scans;
        std::unique_ptr<RepositoryStaging> staging;
        // The final paths of each scan's copies, in the order of scans.
        QList<QStringList> copied;
        std::unique_ptr<ExportCopies> copies;
    };

    void importExport(const krv::OpenFolder& folder, const QString& xmlName, const QString& xmlPath,
                      const QString& studyId);

    // The series of the document that become scans (scanIdOf); when there
    // is none, that is logged with the series found.
    QList<QDomElement> scanSeriesOf(const QDomDocument& document, const QString& xmlPath);
    // Adds a new scan of each of these series to the patient's study
    // studyId, made with the first scan, and keeps what it added in added.
    // Only the files of a series that becomes a scan are copied, into a new
    // export folder "HRA_XML_<time>_<n>" of the binary-data repository of
    // its own. A series that the study holds already (by the scan's id, or
    // a scan of the same series id under another name) is logged and not
    // copied; so is one whose files cannot all be copied, which leaves no
    // copy behind. A localizer image that cannot be copied is left out and
    // logged.
    void importScans(const QList<QDomElement>& series, const Export& source, Patient& patient,
                     const QString& studyId, Added& added);
    // The final paths of the series' files, copied into a new folder of the
    // staging in the patient's repository, less the localizers that cannot
    // be copied, which are handed to leftOut; empty when the copy failed
    // (logged with the file and the reason).
    QStringList copySeriesFiles(const QDomElement& series, const Export& source, Patient& patient,
                                QList<OCTScanLoadingUtils::MissingFile>& leftOut, Added& added);
    // Puts the copies of added in place and takes them into its copies;
    // false, after logging why, when they could not be.
    bool placeCopies(Added& added);
    // The id of the scan a series becomes: of modality "OCT" with an id and
    // a type; empty for any other series.
    static QString scanIdOf(const QDomElement& series);
    // The scan of such a series with these files.
    static OCTScanPtr scanOfSeries(const QDomElement& series, const QStringList& files);
    // Stores the patient after the scans of the export file were added, and
    // logs each scan as added once it is stored. A patient that is not
    // stored keeps nothing of them: they are taken out of it again with the
    // study made for them, and their copies are removed; so it is when the
    // binary-data folder they were copied into is not the repository's any
    // more. A patient that another program changed or removed meanwhile is
    // not stored (PatientStore), which is logged, and its copy read again
    // takes its place in the list; a new patient whose store failed leaves
    // the list (its file name was given up), so that a later file makes it
    // anew; the current patient holding changes made here is kept as it is,
    // unstored.
    void storePatient(const DataPointer<Patient>& patient, Added& added);
    // Why nothing was stored, for the log, once what the file added was
    // taken out again.
    QString whyNotStored(const DataPointer<Patient>& patient, const PatientStore::Result& result);
    // Takes the scans and the study that added holds out of the patient.
    static void takeBack(Patient& patient, const Added& added);
    // Removes the copies that added holds, logs each of its scans as not
    // added and any copy that could not be removed, and empties it.
    void dropCopies(const QString& patientName, Added& added);
    // Logs the scans of these ids as not added to the patient.
    void logNotAdded(const QStringList& scanIds, const QString& patientName);
    void replaceListed(const DataPointer<Patient>& stale, const DataPointer<Patient>& fresh);
    // The patient files that cannot be read and may hold that patient, as
    // "<path>: <reason>".
    QStringList unreadFilesThatMayHold(const QString& name, const QDate& birthDate) const;

    BatchLogView& m_log;
    PatientLoader m_loadPatients;
    // Loaded at the first file whose patient is looked for: each file
    // loading them again made an import of many exports quadratic.
    std::optional<RepositoryPatients> m_repository;
    // Why no patient could be stored, as the log last said it whole.
    QString m_toldFolderProblem;
};

} // namespace krv::oct
