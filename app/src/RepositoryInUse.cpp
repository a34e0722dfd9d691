#include "RepositoryInUse.h"

#include "RunningLock.h"

#include "AppBase/AppBase.h"
#include "Base/LogLine.h"
#include "Base/UserDialogs.h"
#include "Data/Patient.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/LockFile.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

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

// The folder of the open patient's file; empty for none, and for a patient
// not stored yet.
QString openPatientFolder()
{
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    if (patient.isNull() || !patient->location().isValid())
        return QString();
    const QString path = patient->location().path(QUrl::FullyDecoded);
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

} // namespace

const QString& RepositoryInUse::lockName()
{
    // Hidden and without ".xml": the repository lists no patient of it.
    static const QString name = QStringLiteral(".program-running.lock");
    return name;
}

RepositoryInUse::RepositoryInUse(const QString& repository, const krv::FolderIdentity& identity, QObject* parent)
    : QObject(parent), m_lock(std::make_unique<RunningLock>(repository, identity))
{
    m_look.setInterval(lookInterval);
    connect(&m_look, &QTimer::timeout, this, [this] { look(); });
    m_look.start();
}

RepositoryInUse::~RepositoryInUse()
{
    // Waits for a move that another thread's use of the repository is
    // announcing.
    if (m_following != 0)
        krv::RepositoryFolders::stopFollowing(m_following);
}

const QString& RepositoryInUse::folder() const
{
    return m_lock->folder();
}

QString RepositoryInUse::keptFolder() const
{
    return m_kept ? m_kept->folder() : QString();
}

bool RepositoryInUse::isSharedWithAnotherProgram() const
{
    return m_lock->isHeldElsewhere();
}

void RepositoryInUse::followRepository()
{
    if (m_following != 0)
        return;
    const QPointer<RepositoryInUse> self(this);
    m_following = krv::RepositoryFolders::followRepositoryFolder(krv::RepositoryFolders::Repository::Patients, [self](const QString& folder) {
        // Alive: the destructor waits for a use that is announcing.
        self->noticed(folder);
        // In the GUI thread, where the object lives: at once when the use
        // is there, else after it.
        QMetaObject::invokeMethod(
            self.data(), [self] {
                if (self)
                    self->followLatest();
            },
            Qt::AutoConnection);
    });
}

void RepositoryInUse::noticed(const QString& folder)
{
    const QMutexLocker locker(&m_noticeMutex);
    m_noticed = folder;
    ++m_notices;
}

void RepositoryInUse::followLatest()
{
    QString folder;
    {
        const QMutexLocker locker(&m_noticeMutex);
        // A notice queued from a worker thread may come after the GUI
        // thread acted on a later use: the lock follows that one.
        if (m_followed == m_notices)
            return;
        m_followed = m_notices;
        folder = m_noticed;
    }
    moveTo(folder);
}

void RepositoryInUse::followOpenPatient(AppBase& application)
{
    connect(&application, &AppBase::currentPatientChanged, this, [this] { keepForTheOpenPatient(nullptr); });
}

void RepositoryInUse::moveTo(const QString& folder)
{
    // Held in that very folder all along (the notice of its going was
    // overtaken by a use that found it back): nothing moves, and a second
    // hold of this program's would count as another program's.
    if (m_lock->isHeld() && m_lock->isAt(folder))
        return;
    std::unique_ptr<RunningLock> before = std::move(m_lock);
    // A lock let go of as its folder went is this program's own when it is
    // taken there again.
    if (before->isHeld() && !before->isAt(before->folder()))
        m_gone = before->identity();
    // Back to the folder whose lock is kept for the open patient: it is
    // held already, and a second hold of this program's would count as
    // another program's.
    const bool kept = m_kept && m_kept->isAt(folder);
    if (kept)
        m_lock = std::move(m_kept);
    else
        m_lock = std::make_unique<RunningLock>(folder);
    // Whoever else runs on a folder that this program works on again (it
    // never let go of it, or it is the folder that went, back) has learnt
    // of this program at its own start, or runs beside it as it did before
    // the folder went: nothing is new to tell.
    const bool again = kept || (m_gone.isKnown() && m_lock->isIn(m_gone));
    if (!folder.isEmpty())
        m_gone = krv::FolderIdentity();
    // The new lock is held before the old one goes: a folder made anew
    // under the same name has a lock file of its own.
    keepForTheOpenPatient(std::move(before));
    if (!m_lock->isHeld()) {
        KRV_INFO << "The program holds no running lock of a patient repository: "
                 << (folder.isEmpty() ? QStringLiteral("there is none to use.") : folder);
        // A box of its own, once the work that found the new folder is done.
        const QString text = lockProblemText(folder, *m_lock, false);
        if (!text.isEmpty())
            QTimer::singleShot(0, this, [text] { KRV_UWARNING << text; });
        return;
    }
    KRV_INFO << "The program's running lock is now held in the patient repository " << folder << ".";
    if (again || !isSharedWithAnotherProgram())
        return;
    // A box of its own, once the work that found the new folder is done.
    const QString text = tr("Another program is running on the patient repository %1, which this program now "
                            "works on too (Fovelan started twice, or another window left open).\n\n")
                             .arg(folder)
                         + bothCanWork();
    QTimer::singleShot(0, this, [text] { KRV_UINFO << text; });
}

void RepositoryInUse::keepForTheOpenPatient(std::unique_ptr<RunningLock> candidate)
{
    // The open patient is stored into the folder of its file, whatever the
    // settings name now: another program starting there must learn of this
    // one as long as it is.
    const QString patientFolder = openPatientFolder();
    const auto needed = [&](const std::unique_ptr<RunningLock>& lock) {
        return lock && lock->isHeld() && !patientFolder.isEmpty() && lock->isAt(patientFolder)
               && !m_lock->isAt(patientFolder);
    };
    std::unique_ptr<RunningLock> kept = std::move(m_kept);
    if (needed(candidate))
        m_kept = std::move(candidate);
    else if (needed(kept))
        m_kept = std::move(kept);
    if (kept && !m_kept)
        KRV_INFO << "The program let go of its running lock in " << kept->folder()
                 << ", which holds no open patient any more.";
    else if (m_kept && m_kept != kept)
        KRV_INFO << "The program keeps its running lock in " << m_kept->folder()
                 << " while the open patient, whose file lies there, is open.";
}

void RepositoryInUse::look()
{
    m_lock->look();
    if (m_kept)
        m_kept->look();
}

QString RepositoryInUse::unknownText(const QString& folder, const krv::LockFile& lock, bool atStart)
{
    const QString remedy = lock.remedy();
    return tr("Whether another program is running on the patient repository %1 cannot be told: its lock file %2 "
              "cannot be used, because %3.\n\n")
               .arg(folder, lock.path(), lock.reason())
           + (atStart ? tr("This program starts all the same, and takes the lock as soon as it can. ")
                      : tr("This program works on it all the same, and takes the lock as soon as it can. "))
           + tr("Should another program work on the folder, both can work on it: a patient that the other program "
                "changed or removed is never overwritten here.")
           + (remedy.isEmpty() ? QString() : QStringLiteral("\n\n") + remedy);
}

QString RepositoryInUse::lockProblemText(const QString& folder, const RunningLock& lock, bool atStart)
{
    const krv::LockFile* file = lock.lock();
    if (!file || lock.isHeld())
        return QString();
    if (file->othersFile())
        return unknownText(folder, *file, atStart);
    // Somebody's file, missing from where its owner looks for it: nothing
    // but moving it away mends it, which the user is told once; the looks
    // that try the lock again meanwhile say nothing.
    if (!lock.isBlockedByADataFile() || m_toldDataFile.contains(folder))
        return QString();
    m_toldDataFile << folder;
    return unknownText(folder, *file, atStart);
}

bool RepositoryInUse::claim(AppBase& application)
{
    // The folder as the start readied it, opened and compared; none where
    // it cannot be used, which the start has told.
    const krv::RepositoryFolder folder = krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients);
    const QString repository = folder.isUsable() ? folder.path() : QString();
    if (folder.isUsable())
        krv::LockFile::removeLeftovers(folder.folder(), {lockName(), DataIOManager::storeLockName()});
    auto* inUse = new RepositoryInUse(repository, folder.identity(), &application);
    inUse->followRepository();
    inUse->followOpenPatient(application);
    const QString problem = inUse->lockProblemText(repository, *inUse->m_lock, true);
    if (!problem.isEmpty()) {
        // Asking whether to start would ask at every start until the other
        // user acts, and the user knows no more than the program: whoever
        // may run there is another user, never this user's own window, and
        // both may work on the folder. So the start goes on, and says why
        // it cannot tell and what makes the lock work.
        KRV_UWARNING << problem;
        return true;
    }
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
