#pragma once

#include "IO/RepositoryFolder.h"
#include "IO/OpenFolder.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include <sys/stat.h>

namespace krv::oct {

// The export folders that the batch import put in place in the binary-data
// repository for the scans of one export file (from the staging they were
// copied into, RepositoryStaging::placeCopies), until their patient is
// stored. No stored patient names them before that, so a patient that is not
// stored must leave none of them behind: they are removed again, and only
// they (a program that ends before leaves them to the next start, which
// removes them by the staging's journal). The repository folder is opened and compared once, before the first
// copy, which goes into it as opened (folder()), and each folder made and
// each file copied into it is known by what it is from right after its
// copy: what another program or user put under one of their
// names since, or into such a folder, is left where it is and named, as is
// everything of a repository folder that was moved or replaced meanwhile
// (the copies go from the folder they were made in, wherever it is now).
class ExportCopies
{
public:
    // The binary data folder of the patient's repository as opened and
    // compared.
    explicit ExportCopies(krv::RepositoryFolder repository);

    ExportCopies(const ExportCopies&) = delete;
    ExportCopies& operator=(const ExportCopies&) = delete;

    // Empty when the folder may be copied into; else why not, in words for
    // the user.
    const QString& openProblem() const { return m_openProblem; }
    // The folder that the copies go into, as opened.
    const krv::OpenFolder& folder() const { return m_repository.folder(); }

    // Takes the copy of one series: paths as the copy returned them, every
    // one in one new folder of the repository folder. False, with why in
    // problem, when that folder or one of the files is not there as a
    // folder or regular file of this user's: the copy is then not known,
    // and nothing of it can be vouched for.
    bool take(const QStringList& paths, QString* problem);

    bool isEmpty() const { return m_made.empty(); }

    // Why the folder that the copies went into is not the binary data
    // folder of the patient's repository any more, in the words of a folder
    // that went (krv::RepositoryFolder::lookAgain); empty while it is.
    QString whyNotInPlace() const;

    // Removes every file taken and then its folder, each only while it is
    // still the entry that was taken (a file unchanged since); nothing is
    // followed. What is gone
    // already counts as removed. Returns what was left, "<path>: <reason>".
    // Nothing is taken afterwards.
    QStringList remove();

private:
    struct Made
    {
        QString name;
        struct stat status;
        std::vector<std::pair<QString, struct stat>> files;
    };

    bool takeFiles(const krv::OpenFolder& folder, const QStringList& paths, Made& made, QString* problem) const;
    void removeMade(const Made& made, QStringList& left) const;

    // Held whatever it is found to be later: the copies are taken back
    // from the folder they were made in.
    krv::RepositoryFolder m_repository;
    QString m_openProblem;
    std::vector<Made> m_made;
};

} // namespace krv::oct
