#pragma once

#include "Data/DataPointer.h"
#include "IO/FileDescriptor.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryPlace.h"
#include "krvGuiExport.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <sys/stat.h>

class Data;
class Patient;

namespace krv {
class OpenPlace;
struct PatientItem;
}

// Copies patients out of the local repository into a folder tree that
// another installation imports: an export root "Export__<secs>" in the
// target folder, in it a folder "Patient__<secs>" per patient (further
// patients of the same second get "Patient__<secs>_1", "_2", ...) with a copy
// of the patient's repository file and a folder per item (its id and GUID)
// with copies of the item's files: every item of a study, and every other
// item of the patient that names files, wherever it sits in the tree (the
// patient, a picture kept with it, items nested below others). In the
// copied patient file every location points into its item folder below the
// placeholder "$BASE_DIR$", or, when its file was not copied, names no
// file: the export never names a file on this computer.
//
// The target folder may be one that other users can write to (a lab's shared
// folder). The export root is made private and opened once (krv::MadeFolder):
// a link or a folder put in its place stops the export before anything is
// written. Every folder below it is made and opened through the descriptor of
// the one above, every file is a new one copied through its folder's
// descriptor, and the codec rewrites the copied patient file through
// "/proc/self/fd/<descriptor>/<name>", which the system resolves to the opened
// folder whatever has taken its name since: nothing is ever written outside
// the export root, and nothing is overwritten. A root that is moved or
// replaced while the export goes on stops it, and the user is told. Once the
// export is done the root gets the mode of the user's other new folders.
//
// Where the mount fixes modes and lets every user write into the root (CIFS
// shares, 0777), the codec, which would write where a link put under the
// patient file's name leads, works in a private folder of the user's
// temporary folder instead, and its result is copied into a new file of the
// patient folder; a mount that shows the root as writable by nobody else
// (FAT, 0755) serves as a private folder would.
//
// Only files inside the folders of the patient's own repository are copied,
// whichever path a location reaches them by (a link, a bind mount, another
// mount point of the share: krv::OpenPlace::holding, as Remove Patient finds
// them); other locations are listed as skipped, and one on whose path a
// folder is not there or cannot be looked at is told. Each folder of the repository is
// opened and compared once for the patient, and every file is reached from
// it through descriptors, never through a link (krv::FolderWalk): a link met
// is told as a link and not copied, and the patient's own file is refused
// as its store refuses it. Failures do not stop the export of the other
// files and patients; they are collected for the user, one line per cause
// (a folder of the repository that went is one line, not one per file), and
// an export with a failure or a skipped file is incomplete.
class KRV_GUI_EXPORT PatientExporter
{
public:
    enum class Step { Made, Probed, Copied };

    // Test seams. An empty function means nothing happens.
    struct Seams
    {
        // Runs with a path at each step: Made, each folder the export makes,
        // once it is made and before it is opened (what another user may do
        // to it meanwhile); Probed, the file that the export makes beside
        // its root to learn whether the mount keeps modes, once its mode was
        // set (what a mount that fixes modes does); Copied, each file once it was
        // copied into the export.
        std::function<void(Step step, const QString& path)> step;
    };

    // Makes the export root in targetFolder (backslashes read as "/").
    explicit PatientExporter(const QString& targetFolder, Seams seams = Seams());
    // Gives the root its usual mode and removes the private folder that the
    // patient files were prepared in.
    ~PatientExporter();

    PatientExporter(const PatientExporter&) = delete;
    PatientExporter& operator=(const PatientExporter&) = delete;

    // Ends with "/"; empty when it could not be made.
    const QString& root() const { return m_root; }

    // Exports the patient stored in repositoryFile. The application's
    // current patient is stored first, so that the export holds what the
    // user sees. False when the patient could not be exported completely:
    // a failure, or a file that was skipped.
    bool exportPatient(const DataPointer<Patient>& patient, const QString& repositoryFile);

    // What failed, one line each.
    const QStringList& errors() const { return m_errors; }
    // The files that were not copied because they lie outside the
    // repositories.
    const QStringList& skipped() const { return m_skipped; }
    // Whether every file of every patient exported so far is in the export.
    bool isComplete() const { return !m_root.isEmpty() && m_errors.isEmpty() && m_skipped.isEmpty(); }
    // How many of the patients exported so far have their file in the
    // export, whole or with files missing: the others were not exported.
    int patientsInExport() const { return m_patientsInExport; }

private:
    // Opens the private folder that the codec works in where the root is
    // open to every user.
    bool openWorkplace(QString* error);
    // Makes a new folder named after base (base, base_1, ...) in parent and
    // opens it; the new, empty folder, or not open after a failure that was
    // told. Its name goes into name.
    krv::OpenFolder makeFolder(const krv::OpenFolder& parent, const QString& base, QString* name);
    // Reads the copy fileName of the patient name in workplace, copies the
    // files of its items into patientFolder and writes the copy back with
    // its locations rewritten; copyPath names it in messages.
    bool exportItems(const krv::OpenFolder& workplace, const krv::OpenFolder& patientFolder, const QString& fileName,
                     const QString& copyPath, const QString& name);
    // Copies the rewritten fileName from workplace into patientFolder;
    // false after a failure that was told.
    bool publishPatientFile(const krv::OpenFolder& workplace, const krv::OpenFolder& patientFolder,
                            const QString& fileName, const QString& name);
    // Copies the item's files into a folder of the item in patientFolder
    // and points its locations at the copies.
    void exportItem(const krv::PatientItem& entry, const krv::OpenFolder& patientFolder);
    // Copies the regular file open as from (of status; source names it in
    // messages) as a new file named after fileName (fileName, fileName_1,
    // ...) into folder; its name, or empty after a failure that was told:
    // from not valid, because unread says.
    QString copyFile(const QString& source, const krv::FileDescriptor& from, const struct stat& status,
                     const QString& unread, const krv::OpenFolder& folder, const QString& fileName);
    // The folders of the patient's repository, opened and compared at their
    // first use for the patient being exported.
    const krv::OpenPlace& openPlace();
    // Opens the file at path of the patient name for reading as its store
    // opens it; not valid then with the reason of a failure in reason, or,
    // where the store's rule refused it (a link), the line that says so and
    // that the patient was not exported in refusal.
    krv::FileDescriptor openPatientFile(const QString& path, const QString& name, struct stat* status, QString* reason,
                                        QString* refusal);
    // Whether the root still has its name: false, told once, when another
    // user moved or replaced it.
    bool rootInPlace();
    void step(Step step, const QString& path) const;
    void fail(const QString& text);

    const Seams m_seams;
    QString m_root;
    // The repository of the patient being exported, its folders as opened
    // and compared, by path, and those whose refusal was told.
    krv::RepositoryPlace m_place;
    std::unique_ptr<krv::OpenPlace> m_open;
    QSet<QString> m_toldFolders;
    krv::OpenFolder m_target;
    krv::OpenFolder m_rootFolder;
    QString m_rootName;
    struct stat m_rootStatus = {};
    bool m_stopped = false;
    // Where the codec works when the root is open to every user: a private
    // folder in the user's temporary folder.
    krv::OpenFolder m_temporary;
    krv::OpenFolder m_workplace;
    QString m_workplaceName;
    struct stat m_workplaceStatus = {};
    QStringList m_errors;
    QStringList m_skipped;
    int m_patientsInExport = 0;
};
