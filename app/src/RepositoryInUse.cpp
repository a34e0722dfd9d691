#include "RepositoryInUse.h"

#include "AppBase/AppBase.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Base/UserDialogs.h"
#include "IO/DataTreeIO.h"

#include <QMessageBox>

namespace fovelan {

const QString& RepositoryInUse::lockName()
{
    // Hidden and without ".xml": the repository lists no patient of it.
    static const QString name = QStringLiteral(".program-running.lock");
    return name;
}

RepositoryInUse::RepositoryInUse(const QString& repository, QObject* parent)
    : QObject(parent), m_lock(repository, lockName())
{
    m_held = m_lock.lockShared();
    if (!m_held)
        KRV_WARNING << "Whether another program works on the patient repository is not known: "
                    << m_lock.errorString();
}

bool RepositoryInUse::isSharedWithAnotherProgram() const
{
    return m_held && m_lock.isHeldElsewhere();
}

bool RepositoryInUse::claim(AppBase& application)
{
    const QString repository = DataTreeIO::patientDirUri().path(QUrl::FullyDecoded);
    const auto* inUse = new RepositoryInUse(repository, &application);
    if (!inUse->isSharedWithAnotherProgram())
        return true;
    const QMessageBox::StandardButton answer = krv::UserDialogs::question(
        nullptr, QObject::tr("Patient Repository in Use"),
        QObject::tr("Another program is running on the patient repository %1 (Fovelan started twice, or another "
                    "window left open).\n\n"
                    "Both can work on it: a patient that the other program changed or removed is never "
                    "overwritten here. What you change here in such a patient is then not stored; you are told "
                    "which patient it is and what was not stored.\n\n"
                    "Start this program as well?")
            .arg(repository),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::Warning);
    return answer == QMessageBox::Yes;
}

} // namespace fovelan
