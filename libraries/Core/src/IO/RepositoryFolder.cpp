#include "IO/RepositoryFolder.h"

#include "IO/FolderIdentity.h"
#include "IO/RepositoryFolders.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

namespace krv {

namespace {

using Comparison = FolderIdentity::Comparison;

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

// The words of the folder of a place that the setting no longer names, gone
// since the program used it: what became of it, which folder the setting
// names now, and how the user gets it back, so that what was changed in a
// file of it is stored there after all.
QString leftFolderText(const RepositoryPlace& place, Comparison found)
{
    const QString key = DataTreeIO::settingsKeyOf(place.repository());
    QString back;
    switch (found) {
    case Comparison::OtherFileSystem:
        back = QStringLiteral("mount the drive or share there again");
        break;
    case Comparison::OtherFolder:
        back = QStringLiteral("move the other folder away and this one back, or mount its drive there again");
        break;
    case Comparison::Undecided:
        back = QStringLiteral("mount its drive there again and name the folder in the setting \"%1\" again, which "
                              "tells this program that it is the one")
                   .arg(key);
        break;
    case Comparison::Same:
    case Comparison::Missing:
        back = QStringLiteral("move it back, or mount its drive or share there again");
        break;
    }
    const QString named = DataTreeIO::namedFolder(place.repository());
    const QString setting =
        named.isEmpty() ? QStringLiteral("The setting \"%1\" names no folder for sure now.").arg(key)
                        : QStringLiteral("The setting \"%1\" names another folder now, '%2'.").arg(key, named);
    return QStringLiteral("The folder '%1' of the %2, where this program read or stored the file, is gone: since "
                          "this program used it, %3. %4 Nothing is stored in what has the folder's name now, nor in "
                          "another folder in its place. To keep what was changed here, put the folder back where it "
                          "was (%5): the next store writes it there.")
        .arg(place.folder(), DataTreeIO::descriptionOf(place.repository()), RepositoryFolders::whatBecameOf(found),
             setting, back);
}

// What the folder at path was when the program last used it; for a folder
// not used since the program forgot what it used (as at a new start), what
// is open there now, as at a first use.
FolderIdentity recordOf(const QString& path, const OpenFolder& opened)
{
    const FolderIdentity record = RepositoryFolders::instance().usedAs(path);
    return record.isKnown() ? record : FolderIdentity::ofOpen(opened.descriptor());
}

} // namespace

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

bool RepositoryFolder::isNamed(const RepositoryPlace& place)
{
    return DataTreeIO::namedFolder(place.repository()) == place.folder();
}

RepositoryFolder RepositoryFolder::at(const RepositoryPlace& place, Teller teller)
{
    if (!place.isValid()) {
        RepositoryFolder none;
        none.m_reason = QStringLiteral("The file lies in no repository's folder.");
        return none;
    }
    if (isNamed(place)) {
        const DataTreeIO::RepositoryUse use = DataTreeIO::useRepository(place.repository(), Teller::Caller);
        if (use.named == place.folder())
            return fromUse(place.repository(), use, teller);
        // The setting named another folder meanwhile, whose problem is not
        // this work's.
        DataTreeIO::tellRepositoryProblem(use);
    }
    return fromRecord(place);
}

RepositoryFolder RepositoryFolder::fromUse(Repository repository, const DataTreeIO::RepositoryUse& use, Teller teller)
{
    RepositoryFolder compared;
    compared.m_repository = repository;
    compared.m_use = use;
    const QString path = use.folder.isEmpty() ? use.named : use.folder;
    compared.m_files = WorkFolder(use.location, path, OpenFolder());
    if (!use.problem.isEmpty()) {
        if (teller == Teller::Use)
            DataTreeIO::tellRepositoryProblem(use);
        compared.m_problem = use.problem;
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
        const DataTreeIO::RepositoryUse now = DataTreeIO::useRepository(repository, teller);
        compared.m_problem = now.problem;
        return compared;
    }
    if (use.identity.compareWithOpen(opened.descriptor()) != Comparison::Same) {
        compared.m_problem = problemOfReplaced(repository, use, teller);
        return compared;
    }
    compared.m_place = RepositoryPlace(repository, use.folder);
    compared.m_files = WorkFolder(use.location, use.folder, std::move(opened));
    reached(Step::Compared, repository);
    return compared;
}

RepositoryFolder RepositoryFolder::fromRecord(const RepositoryPlace& place)
{
    RepositoryFolder compared;
    compared.m_repository = place.repository();
    const krv::URI location = krv::URI::createFileURI(QString(), place.folder());
    compared.m_files = WorkFolder(location, place.folder(), OpenFolder());
    OpenFolder opened = OpenFolder::openChosen(place.folder(), &compared.m_reason);
    const int openError = errno;
    reached(Step::Opened, place.repository());
    if (!opened.isOpen()) {
        // Nothing under its name, or no folder: it went. Else the system's
        // reason stays (no access, say).
        if (openError == ENOENT || openError == ENOTDIR)
            compared.m_problem = leftFolderText(place, Comparison::Missing);
        return compared;
    }
    const Comparison found = recordOf(place.folder(), opened).compareWithOpen(opened.descriptor());
    if (found != Comparison::Same) {
        compared.m_problem = leftFolderText(place, found);
        return compared;
    }
    compared.m_reason.clear();
    compared.m_place = place;
    compared.m_files = WorkFolder(location, place.folder(), std::move(opened));
    reached(Step::Compared, place.repository());
    return compared;
}

QString RepositoryFolder::problemOfReplaced(Repository repository, const DataTreeIO::RepositoryUse& use,
                                            Teller teller)
{
    const DataTreeIO::RepositoryUse now = DataTreeIO::useRepository(repository, teller);
    if (!now.problem.isEmpty())
        return now.problem;
    // Taken and given back in the moment between: the folder opened was
    // another, and nothing may be done in it.
    return QStringLiteral("The folder '%1' of the %2 was replaced by another folder while this program opened it; "
                          "nothing was done in it. Try again.")
        .arg(use.folder, DataTreeIO::descriptionOf(repository));
}

QString RepositoryFolder::namedAgainText(Repository repository, const QString& folder)
{
    // What has the name is the folder as RepositoryFolders keeps it, and the
    // folder opened is not: the setting named it again while another folder
    // had the name.
    return QStringLiteral("The folder '%1' of the %2 was named again in the setting while this program waited to work "
                          "in it, and what had the name then is another folder than the one this program had opened; "
                          "nothing was done in either.")
        .arg(folder, DataTreeIO::descriptionOf(repository));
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
    m_files = WorkFolder(m_files.location(), m_files.path(), OpenFolder());
}

bool RepositoryFolder::compareAgain(Teller teller)
{
    if (!isUsable())
        return false;
    if (isNamed(m_place)) {
        const DataTreeIO::RepositoryUse now = DataTreeIO::useRepository(m_repository, Teller::Caller);
        if (now.named == m_place.folder()) {
            if (!now.problem.isEmpty()) {
                if (teller == Teller::Use)
                    DataTreeIO::tellRepositoryProblem(now);
                refuse(now.problem);
                return false;
            }
            if (now.identity.compareWithOpen(folder().descriptor()) != Comparison::Same) {
                refuse(namedAgainText(m_repository, m_place.folder()));
                return false;
            }
            reached(Step::Compared, m_repository);
            return true;
        }
        // The setting named another folder meanwhile, whose problem is not
        // this work's.
        DataTreeIO::tellRepositoryProblem(now);
    }
    return compareAgainWithRecord();
}

bool RepositoryFolder::compareAgainWithRecord()
{
    const FolderIdentity record = recordOf(m_place.folder(), folder());
    const Comparison named = record.compareWith(m_place.folder());
    if (named != Comparison::Same) {
        refuse(leftFolderText(m_place, named));
        return false;
    }
    if (record.compareWithOpen(folder().descriptor()) != Comparison::Same) {
        refuse(namedAgainText(m_repository, m_place.folder()));
        return false;
    }
    reached(Step::Compared, m_repository);
    return true;
}

} // namespace krv
