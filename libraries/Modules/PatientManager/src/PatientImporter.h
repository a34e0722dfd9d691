#pragma once

#include "Data/DataPointer.h"
#include "krvModulesExport.h"

#include <QString>

class Data;
class Patient;

namespace krv {
class OpenFolder;
struct PatientItem;
}

// Brings the patient folders of the export wizard into the local
// repository: a patient folder's subfolders hold the binary files of the
// items, its ".xml" files the patients, whose item locations start with the
// placeholder "$BASE_DIR$" for the export's folder. The folder to import is
// a patient folder itself, or the folders of an export's root in it, or
// the export roots that the wizard wrote into it. It and the folders up to
// two levels below it are searched, each branch on its own: the first
// folder of a branch that holds a readable patient file is a patient
// folder, and below a patient folder nothing is looked for. So every
// patient file comes in once, whichever of these folders the user chooses,
// and one import may find patient folders at different levels of
// different branches.
//
// The files that the patients' items name are copied into the binary-data
// repository, a subfolder into a folder of its own, and the patients into
// the patient repository, each under a name that nothing there has yet, so
// that no file of the repositories is ever replaced; no other file of the
// export is read, and a named file larger than any image the program opens
// (2 GiB) is refused by its size before it is read. An item's locations
// are pointed at the copies: those of every item of the patient, wherever
// it sits (a study's item, a picture kept with the patient, an item nested
// below another, the patient itself). An item one of whose files is not in
// the export, cannot be read, is refused or lies outside the export does
// not come in at all, nor do the items below it, nor an item whose stored
// form holds one of them as a member (a segmentation its scan); a patient
// without one of its own files does not come in: a patient never names a
// file that is not there.
// Only an OCT scan may come in without its localizer image, when its
// B-scans are all there. Files that no imported item names are not kept.
// Only regular files are copied and no symbolic link is followed: every
// folder is opened from the one above it and listed from its own
// descriptor, every file opened from its folder's (krv::FolderWalk), so
// that a link put in place of anything meanwhile is met, and told, as a
// link. A
// patient whose GUID, or one of whose items' GUIDs, the repository holds
// already (an export brought back to where it came from), or may hold (a
// patient file there cannot be read), comes in as a new patient: every
// item gets a new GUID.
//
// One import is all or nothing: everything is written into staging
// folders (RepositoryStaging) and put in place once every patient was
// written. When a write fails (a full disk), nothing of the import is kept
// and the user is told so. The user is told what did not come in: a patient
// file that cannot be read, a file of the export that was not copied and
// why, an item that was left out and which of its files were missing and
// why, and that nothing at all was found in the folder, or that the folder
// could not be read, and why.
class KRV_MODULES_EXPORT PatientImporter
{
public:
    static void import(const QString& folder);

    PatientImporter() = delete;

private:
    // One import: where it writes, what it made and what went wrong.
    struct Run;
    // One patient folder of the export and what came of it.
    struct Source;
    // One item of an exported patient and where its files are.
    struct ItemPlan;

    // Backslashes as "/", with a "/" at the end.
    static QString fixDirPath(QString path);

    // The patient folders at the open folder or up to two levels below it,
    // each reached from the one above, never through a link.
    static void findSources(Run& run, krv::OpenFolder folder, int depth);
    // Copies the regular files of each subfolder that the items of the
    // source's patients name into a new staged folder of the binary-data
    // repository.
    static void copyBinaryData(Run& run, Source& source);
    // Copies the regular files that items name of the open folder from,
    // each opened from its descriptor, into the staged folder.
    static void copyFiles(Run& run, Source& source, const krv::OpenFolder& from, const QString& staged,
                          const QString& final, const QString& exportedFolder);
    // Gives the patient new GUIDs when the repository may hold its own,
    // leaves out the items that cannot come in whole, points the locations
    // of the others at the copies and writes it as a new patient file.
    static void importPatient(Run& run, Source& source, const QString& file, const DataPointer<Patient>& exported);
    static ItemPlan planItem(const Source& source, const krv::PatientItem& entry);
    // Whether an OCT scan decodes with every B-scan from the files it has,
    // so that the missing ones can only be its localizer image.
    static bool needsOnlyPresentFiles(const Run& run, const ItemPlan& plan);
    // Removes the items left out from the patient, and leaves out the items
    // that hold one of them, or an item that went with one, as a member.
    static void leaveOut(Patient* patient, std::vector<ItemPlan>& plans, const QString& patientName);
    // Notes what the user is told of the item.
    static void place(Source& source, const ItemPlan& plan, const QString& patientName);
    // Removes the copies that no imported item names.
    static void removeUnnamedCopies(Run& run);
    // Tells the user what did not come in.
    static void report(const Run& run);
};
