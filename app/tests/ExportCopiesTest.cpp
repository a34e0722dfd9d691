// The copies that the batch import made for a patient that is not stored
// go again, and only they: whatever another program or user put under
// their names or beside them meanwhile stays, links are never followed, and
// a repository folder moved away loses the copies made in it, never what
// has its name now.

#include "ExportCopies.h"

#include "Base/Settings.h"
#include "Base/URI.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <unistd.h>

namespace krv::oct::test {
namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The copies into folder, opened and compared as the binary data
// repository's folder while the setting names it; the setting is given back
// right after.
ExportCopies copiesIn(const QString& folder)
{
    struct Naming
    {
        const QString key = QStringLiteral("Korvel/Application/BinaryDataBaseUri");
        const bool wasSet = krv::Settings::isKey(key);
        const QVariant before = krv::Settings::get(key, QVariant());
        ~Naming()
        {
            if (wasSet)
                krv::Settings::set(key, before);
            else
                krv::Settings::remove(key);
        }
    } naming;
    krv::Settings::set(naming.key, krv::URI::createFileURI(QString(), folder).toString());
    return ExportCopies(krv::RepositoryFolders::open(krv::RepositoryFolder::Repository::BinaryData,
                                                    krv::RepositoryFolders::Teller::Caller));
}

bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

TEST(ExportCopies, RemovesWhatWasCopiedAndNothingPutInItsPlaceOrBesideIt)
{
    struct Case
    {
        const char* what;
        // Done after the copy was taken, with the repository folder, the
        // copy's folder in it and a folder outside both.
        std::function<void(const QString& repository, const QString& copy, const QString& outside)> meddle;
        // What must be there after the removal, with its bytes ("" for a
        // folder).
        std::vector<std::pair<QString, QByteArray>> stays;
        // The beginnings of the paths that the removal names as left.
        QStringList left;
    };
    const std::vector<Case> cases = {
        {"as it was made", [](const QString&, const QString&, const QString&) {}, {}, {}},
        {"a file already gone",
         [](const QString&, const QString& copy, const QString&) { QFile::remove(copy + "/b.png"); }, {}, {}},
        {"a file put beside the copies",
         [](const QString&, const QString& copy, const QString&) { writeFile(copy + "/notes.txt", "mine"); },
         {{"copy/notes.txt", "mine"}},
         {"copy: "}},
        {"a copy replaced by another file",
         [](const QString&, const QString& copy, const QString&) {
             QFile::remove(copy + "/a.xml");
             writeFile(copy + "/a.xml", "another");
         },
         {{"copy/a.xml", "another"}},
         {"copy/a.xml: it was changed or replaced by another entry meanwhile", "copy: "}},
        {"a copy replaced by a link to a file outside",
         [](const QString&, const QString& copy, const QString& outside) {
             QFile::remove(copy + "/a.xml");
             makeLink(outside + "/a.xml", copy + "/a.xml");
         },
         {{"outside/a.xml", "outside"}},
         {"copy/a.xml: ", "copy: "}},
        {"the copy's folder replaced by a link to a folder outside",
         [](const QString&, const QString& copy, const QString& outside) {
             QDir(copy).removeRecursively();
             makeLink(outside, copy);
         },
         {{"outside/a.xml", "outside"}, {"outside/b.png", "outside"}},
         {"copy: "}},
        {"the copy's folder renamed and another put under its name",
         [](const QString& repository, const QString& copy, const QString&) {
             QDir().rename(copy, repository + "/renamed");
             QDir().mkdir(copy);
             writeFile(copy + "/a.xml", "another");
         },
         {{"copy/a.xml", "another"}, {"renamed/a.xml", "copied"}, {"renamed/b.png", "copied"}},
         {"copy: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString repository = root.filePath("repository");
        const QString copy = repository + "/copy";
        const QString outside = root.filePath("outside");
        ASSERT_TRUE(QDir().mkpath(copy));
        ASSERT_TRUE(QDir().mkpath(outside));
        for (const QString name : {"a.xml", "b.png"}) {
            ASSERT_TRUE(writeFile(copy + "/" + name, "copied"));
            ASSERT_TRUE(writeFile(outside + "/" + name, "outside"));
        }
        ExportCopies copies = copiesIn(repository);
        ASSERT_TRUE(copies.openProblem().isEmpty()) << copies.openProblem().toStdString();
        QString problem;
        // The copy returns the XML file twice when a series names it.
        ASSERT_TRUE(copies.take({copy + "/b.png", copy + "/a.xml", copy + "/a.xml"}, &problem))
            << problem.toStdString();

        c.meddle(repository, copy, outside);
        const QStringList left = copies.remove();

        ASSERT_EQ(left.size(), c.left.size()) << left.join('\n').toStdString();
        for (int i = 0; i < left.size(); ++i) {
            EXPECT_TRUE(left.at(i).startsWith(repository + "/" + c.left.at(i))) << left.at(i).toStdString();
        }
        for (const auto& [path, bytes] : c.stays) {
            const QString where = path.startsWith("outside") ? root.filePath(path) : repository + "/" + path;
            EXPECT_EQ(bytesOf(where), bytes) << path.toStdString();
        }
        if (c.stays.empty()) {
            EXPECT_FALSE(QFileInfo::exists(copy)) << "the copy's folder goes with the copies";
        }
        EXPECT_EQ(bytesOf(outside + "/a.xml"), "outside");
        EXPECT_TRUE(copies.remove().isEmpty()) << "nothing is taken twice";
    }
}

// The copies are removed from the folder they were made in, after it was
// moved away; the folder that has its name now keeps what it holds.
TEST(ExportCopies, GoFromTheFolderTheyWereMadeInWhereverItIsNow)
{
    QTemporaryDir root;
    const QString repository = root.filePath("repository");
    ASSERT_TRUE(QDir().mkpath(repository + "/copy"));
    ASSERT_TRUE(writeFile(repository + "/copy/a.xml", "copied"));
    ExportCopies copies = copiesIn(repository);
    QString problem;
    ASSERT_TRUE(copies.take({repository + "/copy/a.xml"}, &problem)) << problem.toStdString();

    ASSERT_TRUE(QDir().rename(repository, root.filePath("away")));
    ASSERT_TRUE(QDir().mkpath(repository + "/copy"));
    ASSERT_TRUE(writeFile(repository + "/copy/a.xml", "another"));
    EXPECT_EQ(copies.remove(), QStringList());

    EXPECT_FALSE(QFileInfo::exists(root.filePath("away/copy")));
    EXPECT_EQ(bytesOf(repository + "/copy/a.xml"), "another");
}

// Only a copy of files in one new folder of the repository folder can be
// known for the import's own: anything else is refused, and nothing of it
// is ever removed.
TEST(ExportCopies, TakesOnlyFilesOfOneFolderOfTheRepositoryFolder)
{
    QTemporaryDir root;
    const QString repository = root.filePath("repository");
    ASSERT_TRUE(QDir().mkpath(repository + "/copy"));
    ASSERT_TRUE(QDir().mkpath(repository + "/other"));
    ASSERT_TRUE(QDir().mkpath(root.filePath("outside")));
    ASSERT_TRUE(QDir().mkpath(root.filePath("elsewhere/copy")));
    const QStringList kept = {repository + "/copy/a.xml", repository + "/other/b.png", repository + "/top.xml",
                              root.filePath("outside/a.xml"), root.filePath("elsewhere/copy/a.xml")};
    for (const QString& path : kept)
        ASSERT_TRUE(writeFile(path, "kept"));
    ASSERT_TRUE(makeLink(root.filePath("outside/a.xml"), repository + "/copy/link.xml"));
    ASSERT_TRUE(QDir().mkpath(repository + "/copy/folder.xml"));
    const struct
    {
        const char* what;
        QStringList paths;
    } cases[] = {
        {"nothing", {}},
        {"a file outside the repository folder", {root.filePath("outside/a.xml")}},
        {"a file of a folder elsewhere named as one in it", {root.filePath("elsewhere/copy/a.xml")}},
        {"a file of the repository folder itself", {repository + "/top.xml"}},
        {"files of two folders", {repository + "/copy/a.xml", repository + "/other/b.png"}},
        {"a file that is not there", {repository + "/copy/missing.xml"}},
        {"a link", {repository + "/copy/link.xml"}},
        {"a folder", {repository + "/copy/folder.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExportCopies copies = copiesIn(repository);
        QString problem;
        EXPECT_FALSE(copies.take(c.paths, &problem));
        EXPECT_FALSE(problem.isEmpty());
        EXPECT_TRUE(copies.isEmpty());
        EXPECT_TRUE(copies.remove().isEmpty());
    }
    for (const QString& path : kept)
        EXPECT_EQ(bytesOf(path), "kept") << path.toStdString();
}

} // namespace
} // namespace krv::oct::test
