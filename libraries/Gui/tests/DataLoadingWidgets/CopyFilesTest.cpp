// Copying picked files into a dated folder of the binary-data location.

#include "DataLoadingWidgets/QtDataLoadingWidget.h"

#include "AppBase/AppBase.h"
#include "Base/Clock.h"
#include "Data/Patient.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "RecordingProgressMonitor.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;

namespace {

// The marker text tells a file that cannot be opened apart from one that is merely empty, so a
// failed comparison shows which of the two happened.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Gives each test a temporary root of its own with an existing "binary" folder in it, and answers
// the yes/no questions of copyFiles from a script. The error boxes are not questions of that kind,
// so tests that expect one add a ModalDriver.
class CopyFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(base()));
        // The folder names contain the time of the copy. With the clock fixed, the tests can spell
        // them out: 5 March 2024, 14:07:09 becomes 20240305_140709.
        krv::Clock::setFixedTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    }

    QString base() const { return root.filePath("binary"); }

    // A source file with the given content, below the sources folder.
    QString source(const QString& relativePath, const QByteArray& content)
    {
        const QString path = root.filePath("sources/" + relativePath);
        // Opening a file does not create its folders, so they are made first. This lets a test ask
        // for "left/img.png" and "right/img.png", two files of the same name.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // The local QFile is closed when the function returns, so the content is on disk before a
        // test copies the file.
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    QTemporaryDir root;
    ScriptedDialogs dialogs;
};

TEST_F(CopyFiles, TheCopiesGoToAFolderNamedAfterPatientPrefixAndTime)
{
    struct Case
    {
        const char* patient; // null: no current patient
        const char* prefix;
        const char* folder;
    };
    // The name, the prefix and the time are joined by underscores. The space in "Anna Maria"
    // becomes an underscore, and so does the leading digit of "3D scan", giving "_D_scan". Without
    // a patient the name part is empty but its underscore stays, as in "_CT_...", whereas an empty
    // prefix adds no underscore of its own.
    const std::vector<Case> cases = {
        {"Anna Maria", "CT", "Anna_Maria_CT_20240305_140709"},
        {nullptr, "CT", "_CT_20240305_140709"},
        {"3D scan", "", "_D_scan_20240305_140709"},
    };
    const QString scan = source("scan.png", "pixels");
    for (const Case& c : cases) {
        // Stays null for the row without a patient. Setting that null as current patient also
        // clears the one from the row before.
        DataPointer<Patient> patient;
        if (c.patient) {
            patient = new Patient;
            patient->setName(c.patient);
        }
        AppBase::setCurrentPatient(patient);
        // Each copyFiles call in this loop asks once, so each needs an answer of its own.
        dialogs.answerWith(QMessageBox::Yes);

        const QStringList copies = QtDataLoadingWidget::copyFiles({scan}, base(), c.prefix);

        const QString expected = base() + "/" + c.folder + "/scan.png";
        EXPECT_EQ(copies, QStringList({expected})) << c.folder;
        EXPECT_EQ(contentOf(expected), "pixels") << c.folder;
    }
    // The questions of all rows are recorded one after the other; the first is enough, as the
    // wording does not depend on the patient or the prefix.
    const krv::UserDialogs::Question& asked = dialogs.questions().at(0);
    EXPECT_EQ(asked.title, "Creating Data Items...");
    EXPECT_EQ(asked.text, "Shall the selected data be copied to the default data location directory ( " + base() +
                              " )? \n For image data, located on removable media, such as USB sticks, this is "
                              "MANDATORY to preserve the integrity of the patient database!");
    EXPECT_EQ(asked.defaultButton, QMessageBox::Yes);
}

TEST_F(CopyFiles, WithoutBaseFolderOrWhenTheUserSaysNoTheFilesStayWhereTheyAre)
{
    // The second path does not exist. When nothing is copied the list comes back exactly as given,
    // without a look at whether the files are there.
    const QStringList files = {source("a.png", "a"), root.filePath("not there.png")};
    EXPECT_EQ(QtDataLoadingWidget::copyFiles(files, QString(), "CT"), files);
    EXPECT_TRUE(dialogs.questions().empty()) << "nothing is asked without base folder";

    dialogs.answerWith(QMessageBox::No);
    EXPECT_EQ(QtDataLoadingWidget::copyFiles(files, base(), "CT"), files);
    // The answer No must also leave no empty dated folder behind in the base folder.
    EXPECT_TRUE(QDir(base()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(CopyFiles, AMissingBaseFolderIsCreatedOnlyWhenTheUserAgrees)
{
    // Two levels are missing, "new" and "binary" inside it, so creating the base folder has to
    // create its parent as well.
    const QString missing = root.filePath("new/binary");
    const QStringList files = {source("a.png", "a")};

    // One answer is enough here: refusing to create the base folder ends the call before the
    // question about copying is asked.
    dialogs.answerWith(QMessageBox::No);
    EXPECT_EQ(QtDataLoadingWidget::copyFiles(files, missing, ""), files);
    EXPECT_FALSE(QDir(missing).exists());
    // The reference is used up before the next copyFiles call adds more questions to the record.
    const krv::UserDialogs::Question& asked = dialogs.questions().at(0);
    EXPECT_EQ(asked.title, "Creating Directory");
    EXPECT_EQ(asked.icon, QMessageBox::Critical);
    EXPECT_EQ(asked.text, "Directory configured for binary data (\"" + missing +
                              "\") does not exists. Shall the application try to create the base directory?");

    // The first Yes agrees to create the base folder, the second to copy the files into it.
    dialogs.answerWith(QMessageBox::Yes).answerWith(QMessageBox::Yes);
    const QStringList copies = QtDataLoadingWidget::copyFiles(files, missing, "");
    EXPECT_EQ(copies, QStringList({missing + "/_20240305_140709/a.png"}));
    EXPECT_EQ(contentOf(copies.value(0)), "a");
}

TEST_F(CopyFiles, FoldersThatCannotBeCreatedAreReportedInABox)
{
    // A file stands where the folders would go.
    const QString blocker = source("blocker", "file");
    const QStringList files = {source("a.png", "a")};
    struct Case
    {
        const char* what;
        QString baseFolder;
        QString message;
        QStringList result;
    };
    // The trailing slash belongs to the path shown in the message. The line below puts a plain
    // file at the same path without the slash, so the dated folder cannot be created there.
    const QString blockedTarget = base() + "/_20240305_140709/";
    QFile(base() + "/_20240305_140709").open(QIODevice::WriteOnly);
    // The two failures differ in what they return. If the base folder cannot be made, the original
    // paths come back, as when the user declines. If the dated folder cannot be made, the list is
    // empty.
    const std::vector<Case> cases = {
        {"base folder", blocker + "/binary", "Directory (" + blocker + "/binary) could not be created! Giving up...",
         files},
        {"target folder", base(), "Directory (" + blockedTarget + ") could not be created!", {}},
    };
    for (const Case& c : cases) {
        // One Yes serves either row, but for a different question: in the first it agrees to
        // create the missing base folder, in the second, where the base folder exists, it agrees
        // to the copy.
        dialogs.answerWith(QMessageBox::Yes);
        QString title;
        QString message;
        ModalDriver driver;
        // The step captures title and message by reference. Both outlive the copyFiles call below,
        // during which the step runs, and they stay empty if no box appears.
        driver.then([&](QWidget* box) {
            title = box->windowTitle();
            message = ModalDriver::messageText(box);
            ModalDriver::click(box, QMessageBox::Ok);
        });
        EXPECT_EQ(QtDataLoadingWidget::copyFiles(files, c.baseFolder, ""), c.result) << c.what;
        EXPECT_EQ(title, "Creating Directory") << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
}

TEST_F(CopyFiles, ASecondFileOfTheSameNameGetsANameOfItsOwnAndNothingIsOverwritten)
{
    // The fixed clock makes the name of the dated folder known beforehand, so the test can create
    // it and put a file there before the copy runs.
    const QString target = base() + "/_20240305_140709/";
    ASSERT_TRUE(QDir().mkpath(target));
    QFile stored(target + "img.png");
    stored.open(QIODevice::WriteOnly);
    stored.write("stored before");
    stored.close();
    const QStringList files = {source("left/img.png", "left"), source("right/img.png", "right")};
    dialogs.answerWith(QMessageBox::Yes);

    // img.png is taken by the stored file, so the left one becomes img.png_1. The right one then
    // finds both names taken and becomes img.png_2. The number goes after the extension, not
    // before it.
    const QStringList copies = QtDataLoadingWidget::copyFiles(files, base(), "");

    EXPECT_EQ(copies, QStringList({target + "img.png_1", target + "img.png_2"}));
    EXPECT_EQ(contentOf(target + "img.png"), "stored before");
    EXPECT_EQ(contentOf(target + "img.png_1"), "left");
    EXPECT_EQ(contentOf(target + "img.png_2"), "right");
}

TEST_F(CopyFiles, AFailedCopyIsReportedAndLeftOutWhileTheOthersAreCopiedWithProgress)
{
    // Must be in place before copyFiles runs, as it records the progress calls as they happen.
    auto* monitor = krv::test::RecordingProgressMonitor::install();
    const QString missing = root.filePath("sources/gone.png");
    // The missing file stands in the middle, so the copy of two.png shows that the loop goes on
    // after a failure.
    const QStringList files = {source("one.png", "1"), missing, source("two.png", "2")};
    dialogs.answerWith(QMessageBox::Yes);

    const QStringList copies = QtDataLoadingWidget::copyFiles(files, base(), "MR");

    const QString target = base() + "/_MR_20240305_140709/";
    EXPECT_EQ(copies, QStringList({target + "one.png", target + "two.png"}));
    EXPECT_FALSE(QFile::exists(target + "gone.png"));
    // The error must name both the source file and the target folder, so that a user can tell
    // which copy failed.
    const std::string reported = krv::test::GuiTestSession::userLog("UERROR");
    EXPECT_NE(reported.find(missing.toStdString()), std::string::npos) << reported;
    EXPECT_NE(reported.find(target.toStdString()), std::string::npos) << reported;
    // Three files give three ticks: the failed copy counts as a step too, so the progress still
    // reaches its end.
    EXPECT_EQ(monitor->events,
              std::vector<std::string>({"start Copying data files... 3 01 1", "tick", "tick", "tick", "end"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
}

} // namespace
