/*
 * Turns files and folders into lines of text that a test can compare with ==. stateOf() and
 * fileState() include times of change, so they reveal a rewrite with equal bytes; treeOf() leaves
 * times out, so that separate folders can match. Failures become words in the text, such as
 * "missing" or "<unreadable>", and do not stop the listing.
 */
#include "FolderState.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace krv::test {

namespace {

QString describe(const QString& path)
{
    struct stat status;
    // lstat describes a link itself, so a broken link is still reported with its mode and target.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    // The mode is in octal and includes the kind of entry: a regular file with rights 644 shows as
    // 100644. Nanoseconds are not padded, so 5 s and 7 ns reads 5.7.
    QString text = QStringLiteral("mode %1, changed %2.%3")
                       .arg(status.st_mode, 0, 8)
                       .arg(status.st_mtim.tv_sec)
                       .arg(status.st_mtim.tv_nsec);
    if (S_ISLNK(status.st_mode)) {
        text += QStringLiteral(" to ") + QFile::symLinkTarget(path);
    } else if (S_ISREG(status.st_mode)) {
        QFile file(path);
        text += QStringLiteral(" holding ")
                + QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return text;
}

} // namespace

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList stateOf(const QString& folder)
{
    // The folder's own line comes first; its time of change also moves when an entry is added and
    // removed again between two calls.
    QStringList state = {QStringLiteral(". ") + describe(folder)};
    for (const QString& name : entriesOf(folder))
        state << name + QStringLiteral(": ") + describe(QDir(folder).filePath(name));
    return state;
}

QString fileState(const QString& path)
{
    struct stat status = {};
    // stat follows links, unlike lstat in describe(): a link yields its target's inode, and a
    // broken link counts as missing.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    // Hexadecimal keeps bytes that are not valid UTF-8 distinct; decoded as text, different ones
    // could look the same.
    return QStringLiteral("inode %1, changed %2.%3, holding ")
               .arg(status.st_ino)
               .arg(status.st_mtim.tv_sec)
               .arg(status.st_mtim.tv_nsec)
           + QString::fromUtf8(bytes.toHex());
}

QStringList filesBelow(const QString& folder)
{
    const QDir root(folder);
    QStringList files;
    QDirIterator all(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (all.hasNext())
        files << root.relativeFilePath(all.next());
    // The iterator gives no fixed order, so sorting is what makes two listings comparable.
    files.sort();
    return files;
}

QStringList treeOf(const QString& folder)
{
    QStringList tree;
    const QDir root(folder);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            tree << root.relativeFilePath(path) + QStringLiteral(": missing");
            continue;
        }
        QString text = root.relativeFilePath(path) + QStringLiteral(": mode %1").arg(status.st_mode, 0, 8);
        if (S_ISLNK(status.st_mode)) {
            // Cutting off the folder's length makes links inside two folders comparable: below
            // /t/a, a link to /t/a/x reads " to /x". This expects folder to be the absolute path
            // with which the target begins.
            text += QStringLiteral(" to ") + QFileInfo(path).symLinkTarget().mid(folder.size());
        } else if (S_ISREG(status.st_mode)) {
            QFile file(path);
            text += QStringLiteral(" holding ")
                    + QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        tree << text;
    }
    tree.sort();
    return tree;
}

} // namespace krv::test
