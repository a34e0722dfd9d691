#pragma once

#include "IO/LockFile.h"

#include <QObject>
#include <QString>

#include <memory>

class AppBase;

namespace fovelan {

// Tells programs that run on one patient repository of each other: every
// program holds the lock file ".program-running.lock" of the repository
// (krv::LockFile) shared while it runs, as a child of its application
// object. The system lets go of a program's hold when it ends, also when it
// is killed, so a lock file that a killed program left is free.
class RepositoryInUse : public QObject
{
public:
    static const QString& lockName();

    // Takes the lock of the repository folder for the life of the object;
    // none for an empty folder.
    RepositoryInUse(const QString& repository, QObject* parent);
    ~RepositoryInUse() override;

    // Whether another running program holds the lock too.
    bool isSharedWithAnotherProgram() const;
    // The folder whose lock the object holds, or tries to; empty for none.
    const QString& folder() const { return m_folder; }

    // At start: holds the patient repository's lock for as long as the
    // application lives; when another running program holds it too, says
    // so and asks whether to go on (krv::UserDialogs::question). False when
    // the user chooses to quit. Going on is safe: a store never overwrites
    // what the other program stored (DataIOManager::storePatient). A
    // repository that cannot be locked is logged and taken as free. The
    // lock then moves with the patient repository's folder
    // (followRepository).
    static bool claim(AppBase& application);

    // From now on the lock moves with the folder that the program uses as
    // its patient repository (DataTreeIO::followRepositoryFolder): when the
    // settings name another one while the program runs, or the folder is
    // made anew, the object holds that folder's lock and lets go of the
    // old one; when another running program holds the new one too, a
    // notice says so ("UINFO"), after the work that found the change.
    void followRepository();

private:
    // Holds the lock of folder in place of the one held.
    void moveTo(const QString& folder);
    bool take(const QString& folder);

    QString m_folder;
    std::unique_ptr<krv::LockFile> m_lock;
    bool m_held = false;
    int m_following = 0;
};

} // namespace fovelan
