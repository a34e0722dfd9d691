#include "IO/FolderWalk.h"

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
    QStringList steps = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    steps.removeAll(QStringLiteral("."));
    if (steps.isEmpty()) {
        refuse(refusal, {OpenFolder::systemReason(EISDIR), false, false});
        return FileDescriptor();
    }
    OpenFolder below;
    for (int step = 0; step + 1 < steps.size(); ++step) {
        OpenFolder next = openFolder(step == 0 ? folder : below, steps.at(step), refusal);
        if (!next.isOpen()) {
            if (refusal)
                refusal->entry = steps.mid(0, step + 1).join(QLatin1Char('/'));
            return FileDescriptor();
        }
        below = std::move(next);
    }
    FileDescriptor file = openFile(steps.size() == 1 ? folder : below, steps.last(), status, refusal);
    if (!file.isValid() && refusal)
        refusal->entry = steps.join(QLatin1Char('/'));
    return file;
}

} // namespace krv
