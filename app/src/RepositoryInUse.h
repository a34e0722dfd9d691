#pragma once

#include "IO/LockFile.h"

#include <QObject>
#include <QString>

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

    // Takes the lock of the repository folder for the life of the object.
    RepositoryInUse(const QString& repository, QObject* parent);

    // Whether another running program holds the lock too.
    bool isSharedWithAnotherProgram() const;

    // At start: holds the patient repository's lock for as long as the
    // application lives; when another running program holds it too, says
    // so and asks whether to go on (krv::UserDialogs::question). False when
    // the user chooses to quit. Going on is safe: a store never overwrites
    // what the other program stored (DataIOManager::storePatient). A
    // repository that cannot be locked is logged and taken as free.
    static bool claim(AppBase& application);

private:
    krv::LockFile m_lock;
    bool m_held = false;
};

} // namespace fovelan
