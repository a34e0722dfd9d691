#include "RepositoryInUse.h"

#include "AppBase/AppBase.h"
#include "Base/LogLine.h"
#include "Base/UserDialogs.h"
#include "IO/DataTreeIO.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace fovelan {

namespace {

// What working beside another program on one repository means, for the
// user.
QString bothCanWork()
{
    return QObject::tr("Both can work on it: a patient that the other program changed or removed is never "
                       "overwritten here. What you change here in such a patient is then not stored; you are told "
                       "which patient it is and what was not stored.");
}

} // namespace

const QString& RepositoryInUse::lockName()
{
    // Hidden and without ".xml": the repository lists no patient of it.
    static const QString name = QStringLiteral(".program-running.lock");
    return name;
}

RepositoryInUse::RepositoryInUse(const QString& repository, QObject* parent)
    : QObject(parent)
{
    take(repository);
}

RepositoryInUse::~RepositoryInUse()
{
    // Waits for a move that another thread's use of the repository is
    // announcing.
    if (m_following != 0)
        DataTreeIO::stopFollowing(m_following);
}

bool RepositoryInUse::take(const QString& folder)
{
    m_folder = folder;
    m_held = false;
    if (folder.isEmpty()) {
        m_lock.reset();
        return false;
    }
    // The new lock before the old one goes: a folder made anew under the
    // same name has a lock file of its own.
    auto lock = std::make_unique<krv::LockFile>(folder, lockName());
    m_held = lock->lockShared();
    if (!m_held)
        KRV_WARNING << "Whether another program works on the patient repository is not known: "
                    << lock->errorString();
    m_lock = std::move(lock);
    return m_held;
}

bool RepositoryInUse::isSharedWithAnotherProgram() const
{
    return m_held && m_lock && m_lock->isHeldElsewhere();
}

void RepositoryInUse::followRepository()
{
    if (m_following != 0)
        return;
    const QPointer<RepositoryInUse> self(this);
    m_following = DataTreeIO::followRepositoryFolder(DataTreeIO::Repository::Patients, [self](const QString& folder) {
        // In the GUI thread, where the object lives: at once when the use
        // is there, else after it.
        QMetaObject::invokeMethod(
            self.data(), [self, folder] {
                if (self)
                    self->moveTo(folder);
            },
            Qt::AutoConnection);
    });
}

void RepositoryInUse::moveTo(const QString& folder)
{
    if (!take(folder)) {
        KRV_INFO << "The program holds no running lock of a patient repository: "
                 << (folder.isEmpty() ? QStringLiteral("there is none to use.") : folder);
        return;
    }
    KRV_INFO << "The program's running lock is now held in the patient repository " << folder << ".";
    if (!isSharedWithAnotherProgram())
        return;
    // A box of its own, once the work that found the new folder is done.
    const QString text = tr("Another program is running on the patient repository %1, which this program now "
                            "works on too (Fovelan started twice, or another window left open).\n\n")
                             .arg(folder)
                         + bothCanWork();
    QTimer::singleShot(0, this, [text] { KRV_UINFO << text; });
}

bool RepositoryInUse::claim(AppBase& application)
{
    // The folder as the start readied it; none where it cannot be used,
    // which the start has told.
    const QString repository = DataTreeIO::repositoryFolder(DataTreeIO::Repository::Patients);
    auto* inUse = new RepositoryInUse(repository, &application);
    inUse->followRepository();
    if (!inUse->isSharedWithAnotherProgram())
        return true;
    const QMessageBox::StandardButton answer = krv::UserDialogs::question(
        nullptr, QObject::tr("Patient Repository in Use"),
        QObject::tr("Another program is running on the patient repository %1 (Fovelan started twice, or another "
                    "window left open).\n\n")
                .arg(repository)
            + bothCanWork() + QObject::tr("\n\nStart this program as well?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::Warning);
    return answer == QMessageBox::Yes;
}

} // namespace fovelan
