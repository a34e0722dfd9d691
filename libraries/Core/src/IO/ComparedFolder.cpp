/*
 * Turns a repository setting or a path into an opened folder, together with the reason why no work
 * may be done in it, if there is one. For a repository, a use supplies the folder's name and
 * identity, the folder is opened by that name, and the open descriptor is then compared with the
 * identity; other folders are only opened. Failures stay in the object as a problem or a reason,
 * which refusal() turns into an error. The step hook is shared by the whole process and guarded by
 * one mutex.
 */
#include "IO/ComparedFolder.h"

#include "IO/FolderIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <mutex>
#include <utility>

namespace krv {

namespace {

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and replaced only with seamMutex() held. Shared ownership lets reached() go on using a seam
// that setStepSeam() replaces meanwhile.
std::shared_ptr<const ComparedFolder::StepSeam>& installedSeam()
{
    static std::shared_ptr<const ComparedFolder::StepSeam> seam;
    return seam;
}

} // namespace

ComparedFolder::StepSeam ComparedFolder::setStepSeam(StepSeam seam)
{
    const std::lock_guard<std::mutex> guard(seamMutex());
    // An empty function is stored as a null pointer, so reached() needs to test only the pointer.
    std::shared_ptr<const StepSeam> before =
        std::exchange(installedSeam(), seam ? std::make_shared<const StepSeam>(std::move(seam)) : nullptr);
    return before ? *before : StepSeam();
}

void ComparedFolder::reached(Step step, Repository repository)
{
    // Copied under the lock but called after its release: a seam that itself calls setStepSeam()
    // would otherwise lock the same non-recursive mutex twice.
    std::shared_ptr<const StepSeam> seam;
    {
        const std::lock_guard<std::mutex> guard(seamMutex());
        seam = installedSeam();
    }
    if (seam)
        (*seam)(step, repository);
}

ComparedFolder ComparedFolder::open(Repository repository, Teller teller)
{
    // The use leaves the telling to its caller, and fromUse() does it when teller is Use, so the
    // problem is not told twice.
    return fromUse(repository, DataTreeIO::useRepository(repository, Teller::Caller), teller);
}

ComparedFolder ComparedFolder::ofFolder(Repository repository, const krv::URI& directory, Teller teller)
{
    // Cleaned so that '/data/x/../p/' compares equal to '/data/p'. This works on the text alone
    // and resolves no links.
    const QString path = QDir::cleanPath(directory.path(QUrl::FullyDecoded));
    // Work elsewhere is no use of the repository.
    const QString named = DataTreeIO::namedFolder(repository);
    if (!named.isEmpty() && path == named) {
        const DataTreeIO::RepositoryUse use = DataTreeIO::useRepository(repository, Teller::Caller);
        if (!use.named.isEmpty() && path == use.named)
            return fromUse(repository, use, teller);
        // The setting named another folder meanwhile, whose problem this
        // caller does not refuse its work with.
        DataTreeIO::tellRepositoryProblem(use);
    }
    // m_ofRepository stays false, which makes compareAgain() return without a new use.
    ComparedFolder chosen;
    chosen.m_repository = repository;
    chosen.m_location = directory;
    chosen.m_path = path;
    chosen.m_folder = OpenFolder::openChosen(path, &chosen.m_reason);
    return chosen;
}

ComparedFolder ComparedFolder::ofFile(Repository repository, const QString& path, Teller teller)
{
    return ofFolder(repository, krv::URI::createFileURI(QString(), QFileInfo(path).absolutePath()), teller);
}

ComparedFolder ComparedFolder::fromUse(Repository repository, const DataTreeIO::RepositoryUse& use, Teller teller)
{
    ComparedFolder compared;
    compared.m_repository = repository;
    compared.m_use = use;
    compared.m_ofRepository = true;
    compared.m_location = use.location;
    // The name from the setting stands in where the use gives no folder, so that messages can
    // still name one.
    compared.m_path = use.folder.isEmpty() ? use.named : use.folder;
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
    compared.m_folder = OpenFolder::openChosen(use.folder, &compared.m_reason);
    reached(Step::Opened, repository);
    if (!compared.m_folder.isOpen()) {
        // Gone in the moment since the use, which a use made now tells as
        // such; else the system's reason stays (no access, say).
        const DataTreeIO::RepositoryUse now = DataTreeIO::useRepository(repository, teller);
        compared.m_problem = now.problem;
        return compared;
    }
    // Compared by descriptor, not by path, since the name may lead elsewhere by now.
    // problemOfReplaced() never returns an empty text, and isUsable() relies on that to refuse the
    // folder.
    if (use.identity.compareWithOpen(compared.m_folder.descriptor()) != FolderIdentity::Comparison::Same) {
        compared.m_problem = problemOfReplaced(repository, use, teller);
        return compared;
    }
    reached(Step::Compared, repository);
    return compared;
}

QString ComparedFolder::problemOfReplaced(Repository repository, const DataTreeIO::RepositoryUse& use,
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

CaError ComparedFolder::refusal() const
{
    // Tested before the folder, which can still be open after a failed comparison.
    if (!m_problem.isEmpty())
        return CaError(DataTreeIO::folderUnusableError, m_problem.toStdString());
    if (m_folder.isOpen())
        return CaError::nullError;
    if (m_path.isEmpty())
        return CaError(DataTreeIO::uriNotValidError, m_reason.toStdString());
    return CaError(DataTreeIO::ioError,
                   QStringLiteral("The folder %1 could not be opened: %2").arg(m_path, m_reason).toStdString());
}

OpenFolder ComparedFolder::takeFolder()
{
    return isUsable() ? std::move(m_folder) : OpenFolder();
}

QString ComparedFolder::pathOf(const QString& name) const
{
    // QDir::filePath returns an absolute name unchanged, so name has to be relative.
    return QDir(m_path).filePath(name);
}

QString ComparedFolder::pathThrough(const QString& name) const
{
    return m_folder.descriptorPath() + QLatin1Char('/') + name;
}

krv::URI ComparedFolder::throughUri(const krv::URI& location) const
{
    krv::URI through(location);
    // Only the last part of the path is kept: '/data/p/a.xml' becomes the descriptor's path and
    // '/a.xml'. DecodedMode keeps a percent sign in a file name literal.
    through.setPath(pathThrough(QFileInfo(location.path(QUrl::FullyDecoded)).fileName()), QUrl::DecodedMode);
    return through;
}

ComparedFolder::TreeFile ComparedFolder::newTreeFile(Tree tree, const QString& name, CaError& error) const
{
    error = refusal();
    if (error != CaError::nullError)
        return {};
    // The codec names the file in the folder as reached through its
    // descriptor: whatever it would make of a missing folder by its path is
    // there on that path, the folder compared included.
    krv::URI directory(m_location);
    directory.setPath(m_folder.descriptorPath(), QUrl::DecodedMode);
    const krv::URI through = tree == Tree::Patient ? DataTreeIO::createPatientUri(directory, name, error)
                                                   : DataTreeIO::createConfigurationUri(directory, name, error);
    // An invalid location can come without an error, so callers check the returned location as
    // well as error.
    if (error != CaError::nullError || !through.isValid())
        return {};
    const QFileInfo named(through.path(QUrl::FullyDecoded));
    // The file must lie directly in the folder: a result ending in 'a/b' has the parent 'a' below
    // the descriptor's path and is refused.
    if (named.path() != m_folder.descriptorPath() || !OpenFolder::isEntryName(named.fileName())) {
        error = CaError(DataTreeIO::uriNotValidError,
                        QStringLiteral("The name '%1' is no name of a file in the folder %2.").arg(name, m_path)
                            .toStdString());
        return {};
    }
    krv::URI location(through);
    // The item keeps the folder's ordinary path, because the descriptor's path ends with the open
    // folder.
    location.setPath(pathOf(named.fileName()), QUrl::DecodedMode);
    return {location, through, named.fileName()};
}

bool ComparedFolder::compareAgain(Teller teller)
{
    // A problem once set is not cleared here, so later calls keep returning false.
    if (!m_ofRepository || !isUsable())
        return isUsable();
    // Asked for without telling, because whether teller applies depends on the setting still
    // naming this folder.
    const DataTreeIO::RepositoryUse now = DataTreeIO::useRepository(m_repository, Teller::Caller);
    if (now.named.isEmpty() || now.named != m_use.named) {
        // The setting names another folder now: this one is worked in as
        // opened, as any folder of a file that the user chose.
        DataTreeIO::tellRepositoryProblem(now);
        return true;
    }
    if (!now.problem.isEmpty()) {
        if (teller == Teller::Use)
            DataTreeIO::tellRepositoryProblem(now);
        m_problem = now.problem;
        return false;
    }
    if (now.identity.compareWithOpen(m_folder.descriptor()) != FolderIdentity::Comparison::Same) {
        m_problem = problemOfReplaced(m_repository, now, teller);
        return false;
    }
    reached(Step::Compared, m_repository);
    return true;
}

} // namespace krv
