#include "IO/RepositoryFolder.h"

#include "IO/FolderIdentity.h"
#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolders.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

namespace krv {

namespace {

using Comparison = FolderIdentity::Comparison;
using Return = FolderIdentity::Return;

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const RepositoryFolder::StepSeam>& installedSeam()
{
    static std::shared_ptr<const RepositoryFolder::StepSeam> seam;
    return seam;
}

// How the user gets a folder back that went, as far as its file system can
// tell: what had the name (found) and what the folder was (back).
QString howToGetBack(const QString& settingsKey, Comparison found, Return back)
{
    const QString nameAgain =
        QStringLiteral("name the folder in the setting \"%1\" again, which tells this program that it is the one")
            .arg(settingsKey);
    switch (found) {
    case Comparison::OtherFolder:
        return QStringLiteral("move the other folder away and this one back, or mount its drive there again");
    case Comparison::Undecided:
        return QStringLiteral("mount its drive there again and ") + nameAgain;
    case Comparison::OtherFileSystem:
    case Comparison::Same:
    case Comparison::Missing:
        break;
    }
    const bool unmounted = found == Comparison::OtherFileSystem;
    switch (back) {
    case Return::MovedOrMounted:
        break;
    case Return::Moved:
        // Its file system has no identity: the drive mounted again cannot
        // be told from another one without the user's word.
        return unmounted ? QStringLiteral("mount its drive there again and ") + nameAgain
                         : QStringLiteral("move it back, or mount its drive there again and ") + nameAgain;
    case Return::MovedInMemory:
        // A file system in memory that was unmounted took its files along:
        // nothing brings them back.
        return QString();
    }
    return unmounted ? QStringLiteral("mount the drive or share there again")
                     : QStringLiteral("move it back, or mount its drive or share there again");
}

// The words that ask the user to put the folder back, with how; where
// nothing can bring it back (a file system in memory seen unmounted), that
// what was changed cannot be stored there any more.
QString putBackWords(const QString& settingsKey, Comparison found, Return back)
{
    const QString how = howToGetBack(settingsKey, found, back);
    if (how.isEmpty()) {
        return QStringLiteral("Its file system lived in memory (tmpfs) and went with its files when it was "
                              "unmounted: what was changed here cannot be stored there any more.");
    }
    return QStringLiteral("To keep what was changed here, put the folder back where it was (%1): the next store "
                          "writes it there.")
        .arg(how);
}

// The words of the folder of a place that is not what it was when the item
// was read from it or stored into it: what became of it, and how the user
// gets it back, so that what was changed is stored there after all. They
// are the same whatever the setting names by now: the patient's files are
// in that folder, and nowhere else.
QString goneText(const RepositoryPlace& place, RepositoryPlace::Part part, Comparison found)
{
    const krv::RepositoryFolders::Repository repository = place.repositoryOf(part);
    const QString key = krv::RepositoryFolders::settingsKeyOf(repository);
    const QString where = repository == krv::RepositoryFolders::Repository::BinaryData
                              ? QStringLiteral("which holds the files of the patient's items")
                              : QStringLiteral("where this program read or stored the file");
    return QStringLiteral("The folder '%1' of the %2, %3, is gone: since this program used it, %4. Nothing is stored "
                          "in what has the folder's name now, nor in another folder in its place. %5")
        .arg(place.folder(part), krv::RepositoryFolders::descriptionOf(repository), where, RepositoryFolders::whatBecameOf(found),
             putBackWords(key, found, place.identity(part).howItCanReturn()));
}

} // namespace

// What decide finds.
struct RepositoryFolder::Verdict
{
    // Empty when the folder opened may be worked in.
    QString problem;
    // What has the name, as against the folder.
    FolderIdentity::Comparison found = FolderIdentity::Comparison::Same;
    // What it was compared with.
    FolderIdentity identity;
    bool takenOnTrust = false;
};

RepositoryFolder::StepSeam RepositoryFolder::setStepSeam(StepSeam seam)
{
    const std::lock_guard<std::mutex> guard(seamMutex());
    std::shared_ptr<const StepSeam> before =
        std::exchange(installedSeam(), seam ? std::make_shared<const StepSeam>(std::move(seam)) : nullptr);
    return before ? *before : StepSeam();
}

void RepositoryFolder::reached(Step step, Repository repository)
{
    std::shared_ptr<const StepSeam> seam;
    {
        const std::lock_guard<std::mutex> guard(seamMutex());
        seam = installedSeam();
    }
    if (seam)
        (*seam)(step, repository);
}

RepositoryFolder RepositoryFolder::at(const RepositoryPlace& place, Part part)
{
    const QString& path = place.folder(part);
    if (path.isEmpty()) {
        RepositoryFolder none;
        none.m_place = place;
        none.m_part = part;
        none.m_reason = place.isValid()
                            ? QStringLiteral("The %1 had no folder when the file was read or stored.")
                                  .arg(krv::RepositoryFolders::descriptionOf(place.repositoryOf(part)))
                            : QStringLiteral("The file lies in no repository's folder.");
        return none;
    }
    QString reason;
    OpenFolder opened = OpenFolder::openChosen(path, &reason);
    const int openError = errno;
    reached(Step::Opened, place.repositoryOf(part));
    RepositoryFolder compared = at(place, part, std::move(opened));
    if (!compared.m_folder.isOpen() && compared.m_problem.isEmpty()) {
        compared.m_reason = reason;
        // Nothing under its name, or no folder: it went. Else the system's
        // reason stays (no access, say).
        if (openError == ENOENT || openError == ENOTDIR) {
            compared.refuse(goneText(place, part, Comparison::Missing));
            compared.m_found = Comparison::Missing;
        }
    }
    return compared;
}

RepositoryFolder RepositoryFolder::at(const RepositoryPlace& place, Part part, OpenFolder opened)
{
    RepositoryFolder compared;
    compared.m_place = place;
    compared.m_part = part;
    const QString& path = place.folder(part);
    const Repository repository = place.repositoryOf(part);
    // Its tree files are named by the codec of the repository's files.
    const krv::URI location = krv::URI::createFileURI(krv::RepositoryFolders::codecSchemeOf(repository), path);
    compared.m_location = location;
    compared.m_path = path;
    if (!opened.isOpen())
        return compared;
    const Verdict verdict = decide(place, part, opened);
    if (!verdict.problem.isEmpty()) {
        compared.refuse(verdict.problem);
        compared.m_found = verdict.found;
        return compared;
    }
    compared.m_place = place.withIdentity(part, verdict.identity);
    compared.m_takenOnTrust = verdict.takenOnTrust;
    compared.m_folder = std::move(opened);
    reached(Step::Compared, repository);
    return compared;
}

RepositoryFolder::Verdict RepositoryFolder::decide(const RepositoryPlace& place, Part part, const OpenFolder& opened)
{
    Verdict verdict;
    const QString& path = place.folder(part);
    // What the program keeps of the folder from its uses: where the user
    // named it again, what had the name then.
    const FolderIdentity record = NamedRepositories::instance().knownAs(path);
    verdict.identity = place.identity(part);
    if (!verdict.identity.isKnown()) {
        // Not looked at when the item came (it could not be): what is there
        // now, as at a first use.
        verdict.identity = record.isKnown() ? record : FolderIdentity::ofOpen(opened.descriptor());
    }
    const Comparison found = verdict.identity.compareWithOpen(opened.descriptor());
    if (found == Comparison::Same)
        return verdict;
    // A drive that its file system cannot tell from another is the folder
    // once the user named it again: what had the name then is the record.
    if (found == Comparison::Undecided && record.compareWithOpen(opened.descriptor()) == Comparison::Same) {
        verdict.takenOnTrust = true;
        return verdict;
    }
    verdict.problem = goneText(place, part, found);
    verdict.found = found;
    return verdict;
}

void RepositoryFolder::refuse(const QString& problem)
{
    m_problem = problem;
    m_gone = true;
    m_folder = OpenFolder();
}

bool RepositoryFolder::compareAgain()
{
    if (!isUsable())
        return false;
    if (!m_place.isValid())
        return true;
    bool onTrust = false;
    const QString problem = lookAgain(&onTrust);
    if (!problem.isEmpty()) {
        refuse(problem);
        return false;
    }
    m_takenOnTrust = onTrust;
    reached(Step::Compared, repository());
    return true;
}

QString RepositoryFolder::lookAgain(bool* onTrust) const
{
    if (!isUsable() || !m_place.isValid())
        return m_problem;
    const Verdict verdict = decide(m_place, m_part, folder());
    QString problem = verdict.problem;
    if (problem.isEmpty()) {
        // What has the name must still be the folder: moved away, or
        // another folder under the name, it is not where the work is said
        // to be done any more.
        Comparison there = verdict.identity.compareWith(path());
        if (there == Comparison::Undecided && verdict.takenOnTrust
            && NamedRepositories::instance().knownAs(path()).compareWith(path()) == Comparison::Same)
            there = Comparison::Same;
        if (there != Comparison::Same)
            problem = goneText(m_place, m_part, there);
    }
    if (onTrust)
        *onTrust = verdict.takenOnTrust;
    return problem;
}

QString RepositoryFolder::missingOnTrustText(const RepositoryPlace& place, const QString& name)
{
    const krv::RepositoryFolders::Repository repository = place.repositoryOf(RepositoryPlace::Part::Tree);
    return QStringLiteral("The folder '%1' of the %2, named again in the setting \"%3\", holds no file %4: its file "
                          "system cannot tell whether it is the drive this program read the file from, and without "
                          "the file it is another one. Nothing is stored there. To keep what was changed here, mount "
                          "the drive that held the file there again and name the folder in the setting again.")
        .arg(place.folder(), krv::RepositoryFolders::descriptionOf(repository), krv::RepositoryFolders::settingsKeyOf(repository), name);
}

} // namespace krv
