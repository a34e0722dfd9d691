#include "Base/FilesByFolder.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using krv::FilesByFolder;

namespace {

struct Named
{
    QString path;
    QString reason;
};

// A scan's export of many files comes to one line, named by its folder with
// the count; a folder's only file is named by its path; another reason or
// another folder is a line of its own, in the order first met; words that
// name no file by an absolute path stand as they are.
TEST(FilesByFolder, EachFolderAndReasonIsOneLineWithItsCountInTheOrderFirstMet)
{
    QStringList scan;
    for (int i = 0; i < 97; ++i)
        scan << QString("/lab/exports/Doe/S0_B%1.png").arg(i);
    QList<Named> exported;
    exported << Named{"/lab/exports/Doe/export.xml", QString()};
    for (const QString& path : scan)
        exported << Named{path, QString()};
    exported << Named{"/lab/exports/Doe/S0_L.png", QString()};

    struct Case
    {
        const char* what;
        QList<Named> files;
        QStringList lines;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one file", {{"/lab/exports/Doe/export.xml", QString()}}, {"/lab/exports/Doe/export.xml"}},
        {"a scan's export", exported, {"99 files in /lab/exports/Doe"}},
        {"two folders, one file each and a second visit",
         {{"/a/one.png", QString()}, {"/b/two.png", QString()}, {"/a/three.png", QString()}},
         {"2 files in /a", "/b/two.png"}},
        {"reasons apart",
         {{"/a/1.png", "Permission denied"},
          {"/a/2.png", "it belongs to another user (bob)"},
          {"/a/3.png", "Permission denied"}},
         {"2 files in /a: Permission denied", "/a/2.png: it belongs to another user (bob)"}},
        {"a file named twice counts once", {{"/a/1.png", QString()}, {"/a/1.png", QString()}}, {"/a/1.png"}},
        {"words that name no path",
         {{"the location \"SliceImage1\"", "the export names no file for it"},
          {"the location \"SliceImage2\"", "the export names no file for it"},
          {"the folder /x/y", "it is a link to a folder, which is not followed"}},
         {"the location \"SliceImage1\": the export names no file for it",
          "the location \"SliceImage2\": the export names no file for it",
          "the folder /x/y: it is a link to a folder, which is not followed"}},
        {"the root's files", {{"/1.png", QString()}, {"/2.png", QString()}}, {"2 files in /"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilesByFolder files;
        for (const Named& file : c.files)
            files.add(file.path, file.reason);
        EXPECT_EQ(files.lines(), c.lines);
        EXPECT_EQ(files.isEmpty(), c.files.isEmpty());
    }
}

// A log names every file, each once, with its reason.
TEST(FilesByFolder, EveryFileIsOneLineForALog)
{
    FilesByFolder files(QStringList{"/a/1.png", "/a/2.png", "/a/1.png"});
    files.add("/b/3.png", "Permission denied");
    EXPECT_EQ(files.everyFile(), QStringList({"/a/1.png", "/a/2.png", "/b/3.png: Permission denied"}));
    EXPECT_EQ(files.lines(), QStringList({"2 files in /a", "/b/3.png: Permission denied"}));
}

} // namespace
