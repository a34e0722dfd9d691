// A folder the user named that cannot be opened keeps the system's reason
// wherever it goes: the refusal that the user is shown names the folder and
// says why, also after the folder was handed on by a move, as its callers
// hand it on.

#include "IO/OpenedFolder.h"

#include "IO/DataTreeIO.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <utility>

#include <unistd.h>

namespace {

krv::URI folderUri(const QString& path)
{
    return krv::URI::createFileURI("xml", path);
}

} // namespace

TEST(ChosenFolder, OneThatCannotBeOpenedKeepsTheSystemsReasonWhereverItIsHandedOn)
{
    struct Case
    {
        const char* what;
        // Makes what has the name below root; the path named.
        std::function<QString(const QString& root)> make;
        const char* reason;
        // A plain user's case: root may enter any folder.
        bool plainUserOnly;
    };
    const Case cases[] = {
        {"nothing under the name", [](const QString& root) { return root + "/missing"; }, "No such file or directory",
         false},
        {"a file under the name",
         [](const QString& root) {
             QFile file(root + "/file");
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return file.fileName();
         },
         "Not a directory", false},
        {"a folder under a file",
         [](const QString& root) {
             QFile file(root + "/file");
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return file.fileName() + "/folder";
         },
         "Not a directory", false},
        {"a folder that this user may not enter",
         [](const QString& root) {
             EXPECT_TRUE(QDir().mkpath(root + "/closed"));
             EXPECT_TRUE(QFile::setPermissions(root + "/closed", QFileDevice::Permissions()));
             return root + "/closed";
         },
         "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may open any folder: " << c.what << std::endl;
            continue;
        }
        QTemporaryDir root;
        const QString path = c.make(root.path());
        // Removable again with the temporary folder.
        const auto openable = qScopeGuard([&root] {
            QFile::setPermissions(root.filePath("closed"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        const std::string refusal = "The folder " + path.toStdString() + " could not be opened: " + c.reason;

        krv::OpenedFolder opened = krv::OpenedFolder::chosen(folderUri(path));
        EXPECT_FALSE(opened.isUsable());
        EXPECT_EQ(opened.reason(), c.reason);
        EXPECT_EQ(opened.refusal().getId(), DataTreeIO::ioError);
        EXPECT_EQ(opened.refusal().getMessage(), refusal);

        // Handed on as its callers do: moved into another, and over one
        // that was open.
        krv::OpenedFolder moved(std::move(opened));
        EXPECT_EQ(moved.reason(), c.reason);
        krv::OpenedFolder assigned = krv::OpenedFolder::chosen(folderUri(root.path()));
        ASSERT_TRUE(assigned.isUsable());
        EXPECT_EQ(assigned.reason(), "");
        assigned = std::move(moved);
        EXPECT_FALSE(assigned.isUsable());
        EXPECT_EQ(assigned.reason(), c.reason);
        EXPECT_EQ(assigned.refusal().getMessage(), refusal);

        // The folder of a file in it, as a file of no repository's is
        // worked on.
        const krv::OpenedFolder ofFile = krv::OpenedFolder::ofFile(path + "/patient.xml");
        EXPECT_EQ(ofFile.reason(), c.reason);
        EXPECT_EQ(ofFile.refusal().getMessage(), refusal);
    }
}
