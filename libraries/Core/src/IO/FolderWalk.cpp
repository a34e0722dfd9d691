#include "IO/FolderWalk.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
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

std::shared_ptr<const FolderWalk::StepSeam>& installedSeam()
{
    static std::shared_ptr<const FolderWalk::StepSeam> seam;
    return seam;
}

FolderWalk::Kind kindOf(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return FolderWalk::Kind::Link;
    if (S_ISDIR(status.st_mode))
        return FolderWalk::Kind::Folder;
    if (S_ISREG(status.st_mode))
        return FolderWalk::Kind::File;
    return FolderWalk::Kind::Other;
}

void refuse(FolderWalk::Refusal* refusal, FolderWalk::Refusal why)
{
    if (refusal)
        *refusal = std::move(why);
}

// The steps of a path below a folder, without empty ones and ".".
QStringList stepsOf(const QString& relative)
{
    QStringList steps = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    steps.removeAll(QStringLiteral("."));
    return steps;
}

} // namespace

FolderWalk::StepSeam FolderWalk::setStepSeam(StepSeam seam)
{
    const std::lock_guard<std::mutex> guard(seamMutex());
    std::shared_ptr<const StepSeam> before =
        std::exchange(installedSeam(), seam ? std::make_shared<const StepSeam>(std::move(seam)) : nullptr);
    return before ? *before : StepSeam();
}

void FolderWalk::reached(const OpenFolder& folder, const QString& name)
{
    std::shared_ptr<const StepSeam> seam;
    {
        const std::lock_guard<std::mutex> guard(seamMutex());
        seam = installedSeam();
    }
    if (seam)
        (*seam)(folder, name);
}

QString FolderWalk::linkWords()
{
    return QStringLiteral("it is a symbolic link, which is not followed");
}

bool FolderWalk::list(const OpenFolder& folder, QList<Entry>* entries, QString* error)
{
    QStringList names;
    if (!folder.list(&names, error))
        return false;
    for (const QString& name : qAsConst(names)) {
        struct stat status;
        // Gone meanwhile: nothing to walk to.
        if (folder.entryStatus(name, &status))
            entries->append({name, kindOf(status)});
    }
    return true;
}

FolderWalk::Refusal FolderWalk::refusalOf(const OpenFolder& folder, const QString& name, int failure,
                                          const QString& reason)
{
    // The look after the failed open only chooses the words: nothing is
    // opened by it.
    struct stat entry;
    const bool there = folder.entryStatus(name, &entry);
    if (there && S_ISLNK(entry.st_mode))
        return {linkWords(), true, false};
    return {reason, false, !there && failure == ENOENT};
}

OpenFolder FolderWalk::openFolder(const OpenFolder& folder, const QString& name, Refusal* refusal)
{
    if (!OpenFolder::isEntryName(name) || name == QLatin1String("..")) {
        refuse(refusal, {OpenFolder::systemReason(EINVAL), false, false});
        return OpenFolder();
    }
    reached(folder, name);
    QString reason;
    OpenFolder opened = folder.openFolder(name, &reason);
    if (!opened.isOpen())
        refuse(refusal, refusalOf(folder, name, errno, reason));
    return opened;
}

OpenFolder FolderWalk::openChosen(const QString& path, Refusal* refusal)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo chosen(clean);
    const QString name = chosen.fileName();
    QString reason;
    if (name.isEmpty()) {
        OpenFolder root = OpenFolder::openChosen(clean, &reason);
        if (!root.isOpen())
            refuse(refusal, {reason, false, false});
        return root;
    }
    const OpenFolder above = OpenFolder::openChosen(chosen.path(), &reason);
    if (!above.isOpen()) {
        refuse(refusal, {reason, false, false});
        return OpenFolder();
    }
    return openFolder(above, name, refusal);
}

OpenFolder FolderWalk::openFolderBelow(const OpenFolder& folder, const QString& relative, Refusal* refusal)
{
    const QStringList steps = stepsOf(relative);
    if (steps.isEmpty()) {
        refuse(refusal, {OpenFolder::systemReason(EINVAL), false, false});
        return OpenFolder();
    }
    OpenFolder below;
    for (int step = 0; step < steps.size(); ++step) {
        OpenFolder next = openFolder(step == 0 ? folder : below, steps.at(step), refusal);
        if (!next.isOpen()) {
            if (refusal)
                refusal->entry = steps.mid(0, step + 1).join(QLatin1Char('/'));
            return OpenFolder();
        }
        below = std::move(next);
    }
    return below;
}

FileDescriptor FolderWalk::openFile(const OpenFolder& folder, const QString& name, struct stat* status,
                                    Refusal* refusal)
{
    if (!OpenFolder::isEntryName(name) || name == QLatin1String("..")) {
        refuse(refusal, {OpenFolder::systemReason(EINVAL), false, false});
        return FileDescriptor();
    }
    reached(folder, name);
    QString reason;
    FileDescriptor file = folder.openFile(name, status, &reason);
    if (!file.isValid())
        refuse(refusal, refusalOf(folder, name, errno, reason));
    return file;
}

FileDescriptor FolderWalk::openBelow(const OpenFolder& folder, const QString& relative, struct stat* status,
                                     Refusal* refusal)
{
    const QStringList steps = stepsOf(relative);
    if (steps.isEmpty()) {
        refuse(refusal, {OpenFolder::systemReason(EISDIR), false, false});
        return FileDescriptor();
    }
    OpenFolder below;
    if (steps.size() > 1) {
        below = openFolderBelow(folder, steps.mid(0, steps.size() - 1).join(QLatin1Char('/')), refusal);
        if (!below.isOpen())
            return FileDescriptor();
    }
    FileDescriptor file = openFile(steps.size() == 1 ? folder : below, steps.last(), status, refusal);
    if (!file.isValid() && refusal)
        refusal->entry = steps.join(QLatin1Char('/'));
    return file;
}

} // namespace krv
