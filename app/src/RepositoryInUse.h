#pragma once

#include "IO/FolderIdentity.h"
#include "IO/RepositoryFolders.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class AppBase;

namespace krv {
class LockFile;
}

namespace fovelan {

class RunningLock;

// Tells programs that run on one patient repository of each other: every
// program holds the lock file ".program-running.lock" of the repository
// (krv::LockFile) shared while it runs, as a child of its application
// object. The system lets go of a program's hold when it ends, also when it
// is killed, so a lock file that a killed program left is free. Every few
// seconds the object looks at the folders whose locks it holds
// (RunningLock::look): a folder shared with a group while the program runs
// gets the program's lock files fitted to it.
class RepositoryInUse : public QObject
{
public:
    static const QString& lockName();
    // How often the folders are looked at.
    static constexpr std::chrono::milliseconds lookInterval{2000};

    // Takes the lock of the repository folder for the life of the object;
    // none for an empty folder. identity is what the folder is, as the
    // repository's use remembers it (RunningLock).
    RepositoryInUse(const QString& repository, const krv::FolderIdentity& identity, QObject* parent);
    ~RepositoryInUse() override;

    // Whether another running program holds the lock too.
    bool isSharedWithAnotherProgram() const;
    // The folder whose lock the object holds, or tries to; empty for none.
    const QString& folder() const;
    // The folder of a patient repository that the settings named before,
    // whose lock the object keeps while the open patient's file lies there
    // (followOpenPatient); empty for none.
    QString keptFolder() const;

    // At start: removes what the making of the repository's lock files left
    // when a program was ended in between (krv::LockFile::removeLeftovers),
    // then holds the patient repository's lock for as long as the
    // application lives; when another running program holds it too, says
    // so and asks whether to go on (krv::UserDialogs::question). False when
    // the user chooses to quit. Going on is safe: a store never overwrites
    // what the other program stored (DataIOManager::storePatient). A
    // repository that cannot be locked is logged and taken as free. A lock
    // file of another user's that cannot be opened says once that whether
    // another program runs cannot be told, and what that user can do about
    // it, and the start goes on (see unknownText). The lock then moves with
    // the patient repository's folder (followRepository) and stays in the
    // folder of the open patient (followOpenPatient). A file that holds
    // data under the lock file's name (a member's patient file that another
    // member renamed there) is told once a run for each folder, in the
    // window, with what to do about it, at the start as when the lock moves
    // there.
    static bool claim(AppBase& application);

    // From now on the lock moves with the folder that the program uses as
    // its patient repository (krv::RepositoryFolders::followRepositoryFolder): when the
    // settings name another one while the program runs, or the folder is
    // made anew, the object holds that folder's lock and lets go of the
    // old one; when another running program holds the new one too, a
    // notice says so ("UINFO"), after the work that found the change. A
    // folder that the program works on again (the folder that went, back;
    // the folder whose lock it kept for the open patient) is no news: its
    // lock taken back tells nothing. The lock follows what the latest use
    // of the repository found: a notice of an earlier use that reaches the
    // object later (queued from a worker thread) changes nothing.
    void followRepository();
    // From now on the lock of a folder that the settings no longer name is
    // kept while the application's open patient's file lies there (a store
    // of that patient still goes there), and let go of when the open
    // patient is another or none.
    void followOpenPatient(AppBase& application);

private:
    // Notes what a use of the repository found, in the thread of the use,
    // in the order the uses decided.
    void noticed(const QString& folder);
    // Moves the lock to the folder of the latest notice, unless it is there
    // already; in the object's thread.
    void followLatest();
    // Holds the lock of folder in place of the one held.
    void moveTo(const QString& folder);
    // Lets go of the lock kept for the open patient when the open patient
    // no longer needs it.
    void keepForTheOpenPatient(std::unique_ptr<RunningLock> candidate);
    void look();
    // What the user is told when whether another program runs on folder
    // cannot be told because its lock file is another user's, or a file
    // that holds data.
    static QString unknownText(const QString& folder, const krv::LockFile& lock, bool atStart);
    // The words to tell of the lock just taken or tried in folder: another
    // user's lock file that cannot be opened, each time; a file that holds
    // data, once a run for each folder. Empty when there is nothing to
    // tell.
    QString lockProblemText(const QString& folder, const RunningLock& lock, bool atStart);

    std::unique_ptr<RunningLock> m_lock;
    std::unique_ptr<RunningLock> m_kept;
    // The folder whose lock went with it (moved away, unmounted), until the
    // lock moves to a folder again.
    krv::FolderIdentity m_gone;
    QTimer m_look;
    int m_following = 0;
    // The folder of the latest notice and how many notices came, from any
    // thread; how many the lock has followed, in the object's thread.
    QMutex m_noticeMutex;
    QString m_noticed;
    quint64 m_notices = 0;
    quint64 m_followed = 0;
    // The folders where a file that holds data under the lock file's name
    // was told of.
    QStringList m_toldDataFile;
};

} // namespace fovelan
