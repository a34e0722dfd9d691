#include "IO/RepositoryFolder.h"

#include "IO/FolderIdentity.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QFileInfo>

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
        // A file system in memory took its files along when it was
        // unmounted; only a folder moved away can come back.
        return unmounted ? QString() : QStringLiteral("move it back");
    }
    return unmounted ? QStringLiteral("mount the drive or share there again")
                     : QStringLiteral("move it back, or mount its drive or share there again");
}

// The words that ask the user to put the folder back, with how; where
// nothing can bring it back (a file system in memory that was unmounted),
// that what was changed cannot be stored there any more.
QString putBackWords(const QString& settingsKey, Comparison found, Return back)
{
    const QString how = howToGetBack(settingsKey, found, back);
    if (how.isEmpty()) {
        return QStringLiteral("Its file system lived in memory (tmpfs) and went with its files when it was "
                              "unmounted: what was changed here cannot be stored there any more.");
    }
    QString words = QStringLiteral("To keep what was changed here, put the folder back where it was (%1): the next "
                                   "store writes it there.")
                        .arg(how);
    // Gone without a word of how: moved away, or unmounted with its files.
    if (back == Return::MovedInMemory)
        words += QStringLiteral(" Its file system lives in memory (tmpfs): where it was unmounted, its files went "
                                "with it, and what was changed here cannot be stored there any more.");
    return words;
}

// The words of the folder of a place that is not what it was when the item
// was read from it or stored into it: what became of it, and how the user
// gets it back, so that what was changed is stored there after all. They
// are the same whatever the setting names by now: the patient's files are
// in that folder, and nowhere else.
QString goneText(const RepositoryPlace& place, RepositoryPlace::Part part, Comparison found)
{
    const DataTreeIO::Repository repository = place.repositoryOf(part);
    const QString key = DataTreeIO::settingsKeyOf(repository);
    const QString where = repository == DataTreeIO::Repository::BinaryData
                              ? QStringLiteral("which holds the files of the patient's items")
                              : QStringLiteral("where this program read or stored the file");
    return QStringLiteral("The folder '%1' of the %2, %3, is gone: since this program used it, %4. Nothing is stored "
                          "in what has the folder's name now, nor in another folder in its place. %5")
        .arg(place.folder(part), DataTreeIO::descriptionOf(repository), where, RepositoryFolders::whatBecameOf(found),
             putBackWords(key, found, place.identity(part).howItCanReturn()));
}

} // namespace

// What decide finds.
struct RepositoryFolder::Verdict
{
    // Empty when the folder opened may be worked in.
    QString problem;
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

RepositoryFolder RepositoryFolder::open(Repository repository, Teller teller)
{
    return fromUse(repository, DataTreeIO::useRepository(repository, Teller::Caller), teller);
}

RepositoryFolder RepositoryFolder::at(const RepositoryPlace& place, Part part, Teller)
{
    RepositoryFolder compared;
    compared.m_place = place;
    compared.m_part = part;
    const QString& path = place.folder(part);
    const Repository repository = place.repositoryOf(part);
    if (path.isEmpty()) {
        compared.m_reason = place.isValid()
                                ? QStringLiteral("The %1 had no folder when the file was read or stored.")
                                      .arg(DataTreeIO::descriptionOf(repository))
                                : QStringLiteral("The file lies in no repository's folder.");
        return compared;
    }
    // Its tree files are named by the codec of the repository's files.
    const krv::URI location = krv::URI::createFileURI(DataTreeIO::codecSchemeOf(repository), path);
    compared.m_files = WorkFolder(location, path, OpenFolder());
    OpenFolder opened = OpenFolder::openChosen(path, &compared.m_reason);
    const int openError = errno;
    reached(Step::Opened, repository);
    if (!opened.isOpen()) {
        // Nothing under its name, or no folder: it went. Else the system's
        // reason stays (no access, say).
        if (openError == ENOENT || openError == ENOTDIR)
            compared.refuse(goneText(place, part, Comparison::Missing));
        return compared;
    }
    const Verdict verdict = decide(place, part, opened);
    if (!verdict.problem.isEmpty()) {
        compared.refuse(verdict.problem);
        return compared;
    }
    compared.m_reason.clear();
    compared.m_place = place.withIdentity(part, verdict.identity);
    compared.m_takenOnTrust = verdict.takenOnTrust;
    compared.m_files = WorkFolder(location, path, std::move(opened));
    reached(Step::Compared, repository);
    return compared;
}

RepositoryFolder RepositoryFolder::chosen(const krv::URI& directory)
{
    RepositoryFolder opened;
    const QString path = QDir::cleanPath(directory.path(QUrl::FullyDecoded));
    opened.m_files = WorkFolder(directory, path, OpenFolder::openChosen(path, &opened.m_reason));
    if (opened.m_files.isOpen())
        opened.m_reason.clear();
    return opened;
}

RepositoryFolder RepositoryFolder::ofFile(const QString& path)
{
    return chosen(krv::URI::createFileURI(QString(), QFileInfo(path).absolutePath()));
}

RepositoryFolder::Verdict RepositoryFolder::decide(const RepositoryPlace& place, Part part, const OpenFolder& opened)
{
    Verdict verdict;
    const QString& path = place.folder(part);
    // What the program keeps of the folder from its uses: where the user
    // named it again, what had the name then.
    const FolderIdentity record = RepositoryFolders::instance().usedAs(path);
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
    return verdict;
}

RepositoryFolder RepositoryFolder::fromUse(Repository repository, const RepositoryFolders::Found& use, Teller teller)
{
    RepositoryFolder compared;
    const QString path = use.folder.isEmpty() ? use.named : use.folder;
    compared.m_files = WorkFolder(use.location, path, OpenFolder());
    if (!use.problem.isEmpty()) {
        if (teller == Teller::Use)
            DataTreeIO::tellRepositoryProblem(use);
        else
            compared.m_use = use;
        compared.m_problem = use.problem;
        compared.m_gone = use.gone;
        return compared;
    }
    if (use.folder.isEmpty()) {
        // A location that could not even be derived, logged where it was.
        compared.m_reason = QStringLiteral("The setting of the %1 names no folder.")
                                .arg(DataTreeIO::descriptionOf(repository));
        return compared;
    }
    OpenFolder opened = OpenFolder::openChosen(use.folder, &compared.m_reason);
    reached(Step::Opened, repository);
    if (!opened.isOpen()) {
        // Gone in the moment since the use, which a use made now tells as
        // such; else the system's reason stays (no access, say).
        const RepositoryFolders::Found now = DataTreeIO::useRepository(repository, teller);
        compared.m_problem = now.problem;
        compared.m_gone = now.gone;
        return compared;
    }
    if (use.identity.compareWithOpen(opened.descriptor()) != Comparison::Same) {
        compared.m_problem = problemOfReplaced(repository, use, teller);
        compared.m_gone = true;
        return compared;
    }
    compared.m_reason.clear();
    compared.m_place = RepositoryPlace::named(repository).withIdentity(Part::Tree, use.identity);
    compared.m_files = WorkFolder(use.location, use.folder, std::move(opened));
    reached(Step::Compared, repository);
    return compared;
}

QString RepositoryFolder::problemOfReplaced(Repository repository, const RepositoryFolders::Found& use,
                                            Teller teller)
{
    const RepositoryFolders::Found now = DataTreeIO::useRepository(repository, teller);
    if (!now.problem.isEmpty())
        return now.problem;
    // Taken and given back in the moment between: the folder opened was
    // another, and nothing may be done in it.
    return QStringLiteral("The folder '%1' of the %2 was replaced by another folder while this program opened it; "
                          "nothing was done in it. Try again.")
        .arg(use.folder, DataTreeIO::descriptionOf(repository));
}

CaError RepositoryFolder::refusal() const
{
    if (!m_problem.isEmpty())
        return CaError(DataTreeIO::folderUnusableError, m_problem.toStdString());
    if (m_files.isOpen())
        return CaError::nullError;
    if (path().isEmpty())
        return CaError(DataTreeIO::uriNotValidError, m_reason.toStdString());
    return m_files.notOpened(m_reason);
}

QString RepositoryFolder::refusalWords() const
{
    if (!m_problem.isEmpty())
        return m_problem;
    if (m_files.isOpen())
        return QString();
    return path().isEmpty() ? m_reason
                            : QStringLiteral("The folder %1 could not be opened: %2").arg(path(), m_reason);
}

void RepositoryFolder::tellUntold() const
{
    DataTreeIO::tellRepositoryProblem(m_use);
}

OpenFolder RepositoryFolder::takeFolder()
{
    return isUsable() ? m_files.take() : OpenFolder();
}

WorkFolder::TreeFile RepositoryFolder::newTreeFile(WorkFolder::Tree tree, const QString& name, CaError& error) const
{
    error = refusal();
    if (error != CaError::nullError)
        return {};
    return m_files.newTreeFile(tree, name, error);
}

void RepositoryFolder::refuse(const QString& problem)
{
    m_problem = problem;
    m_gone = true;
    m_files = WorkFolder(m_files.location(), m_files.path(), OpenFolder());
}

bool RepositoryFolder::compareAgain(Teller teller)
{
    if (!isUsable())
        return false;
    if (!m_place.isValid())
        return true;
    bool onTrust = false;
    const QString problem = lookAgain(teller, &onTrust);
    if (!problem.isEmpty()) {
        refuse(problem);
        return false;
    }
    m_takenOnTrust = onTrust;
    reached(Step::Compared, repository());
    return true;
}

QString RepositoryFolder::lookAgain(Teller, bool* onTrust) const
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
            && RepositoryFolders::instance().usedAs(path()).compareWith(path()) == Comparison::Same)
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
    const DataTreeIO::Repository repository = place.repositoryOf(RepositoryPlace::Part::Tree);
    return QStringLiteral("The folder '%1' of the %2, named again in the setting \"%3\", holds no file %4: its file "
                          "system cannot tell whether it is the drive this program read the file from, and without "
                          "the file it is another one. Nothing is stored there. To keep what was changed here, mount "
                          "the drive that held the file there again and name the folder in the setting again.")
        .arg(place.folder(), DataTreeIO::descriptionOf(repository), DataTreeIO::settingsKeyOf(repository), name);
}

} // namespace krv
