// The user's file, folder and yes/no choices: the toolkit's dialogs, or an
// installed answerer in their place.

#include "Base/UserDialogs.h"

#include "ModalDriver.h"
#include "ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using krv::UserDialogs;
using krv::test::ModalDriver;

namespace {

// No answerer is installed in this test, so each call opens a real modal dialog and blocks until
// it closes. The driver's steps must therefore be queued before the first call. Four steps serve
// three calls: the caption step leaves the file dialog open, so the next step, picking the file,
// still finds that same dialog.
TEST(UserDialogs, TheToolkitsDialogsAnswerWhenNothingIsInstalled)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("scan.xml");
    // Opening for writing creates an empty file, and the temporary QFile closes it again at the
    // end of the statement. The result of the open is not looked at here, so the assertion after
    // it stops the test if the file is missing.
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(file));

    QString caption;
    ModalDriver driver;
    driver.then([&caption](QWidget* modal) { caption = modal->windowTitle(); })
        .then(ModalDriver::picking(file))
        .then(ModalDriver::picking(dir.path()))
        .then(ModalDriver::clicking(QMessageBox::No));

    EXPECT_EQ(UserDialogs::getOpenFileName(nullptr, "Select file", dir.path(), "Any files (*)"), file);
    EXPECT_EQ(caption, "Select file");
    // Both sides are compared as QDir, not as text, so a different spelling of the same folder
    // still matches. The dialog starts at "/", so a right answer can come only from the pick and
    // not from the start folder.
    EXPECT_EQ(QDir(UserDialogs::getExistingDirectory(nullptr, "Select directory", "/")), QDir(dir.path()));
    EXPECT_EQ(UserDialogs::question(nullptr, "Copy", "Copy the files?"), QMessageBox::No);
}

TEST(UserDialogs, ACancelledOrClosedDialogGivesNothing)
{
    ModalDriver driver;
    // One step for each of the two calls below: Cancel ends the file dialog, and the second step
    // closes the question box without pressing a button.
    driver.then(ModalDriver::clicking(QMessageBox::Cancel)).then([](QWidget* box) { box->close(); });
    EXPECT_TRUE(UserDialogs::getOpenFileNames(nullptr, "Select files", "/", QString()).isEmpty());
    EXPECT_EQ(UserDialogs::question(nullptr, "Copy", "Copy the files?"), QMessageBox::No)
        << "closing the window answers as Escape does";
}

TEST(UserDialogs, AnInstalledAnswererIsAskedInsteadAndThenGivesTheDialogsBack)
{
    {
        // The inner block bounds the life of the answerer, so that the check after the block sees
        // what its destruction leaves behind.
        krv::test::ScriptedDialogs answers;
        // Answers are used up in the order given. The first list holds two paths, but
        // getOpenFileName gives back one, "/a/one.png". The empty list stands for a cancelled
        // dialog and makes getSaveFileName return an empty string. None of these paths has to
        // exist.
        answers.choose({"/a/one.png", "/b/two.png"}).choose({}).answerWith(QMessageBox::Yes);

        EXPECT_EQ(UserDialogs::getOpenFileName(nullptr, "Select file", "/start", "Images (*.png)"), "/a/one.png");
        EXPECT_TRUE(UserDialogs::getSaveFileName(nullptr, "Save", "/", QString()).isEmpty());
        EXPECT_EQ(UserDialogs::question(nullptr, "Creating Data Items...", "Copy?", QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::Yes, QMessageBox::Critical),
                  QMessageBox::Yes);

        // The sizes are asserted, not just expected, because the lines below index into the
        // recorded requests and questions.
        ASSERT_EQ(answers.fileRequests().size(), 2u);
        const UserDialogs::FileRequest& open = answers.fileRequests()[0];
        EXPECT_EQ(open.kind, UserDialogs::FileRequestKind::OpenFile);
        EXPECT_EQ(open.caption, "Select file");
        EXPECT_EQ(open.directory, "/start");
        EXPECT_EQ(open.filter, "Images (*.png)");
        EXPECT_EQ(answers.fileRequests()[1].kind, UserDialogs::FileRequestKind::SaveFile);
        ASSERT_EQ(answers.questions().size(), 1u);
        EXPECT_EQ(answers.questions()[0].icon, QMessageBox::Critical);
    }
    // setAnswerer returns the answerer it replaces. A null here shows that none was left installed
    // when the block ended, so later tests get the toolkit's dialogs again.
    EXPECT_EQ(UserDialogs::setAnswerer(nullptr), nullptr);
}

TEST(UserDialogs, ADialogBuiltByTheCallerIsRunOrAnsweredInItsPlace)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("series.dcm");
    QFile(file).open(QIODevice::WriteOnly);

    // One way a caller can set up a QFileDialog, and the kind of request the answerer should be
    // told about. Both modes are given, as a save dialog is marked by its accept mode.
    struct Kind
    {
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
        UserDialogs::FileRequestKind asked;
    };
    const Kind kinds[] = {
        {QFileDialog::ExistingFiles, QFileDialog::AcceptOpen, UserDialogs::FileRequestKind::OpenFiles},
        {QFileDialog::ExistingFile, QFileDialog::AcceptOpen, UserDialogs::FileRequestKind::OpenFile},
        {QFileDialog::Directory, QFileDialog::AcceptOpen, UserDialogs::FileRequestKind::ExistingDirectory},
        {QFileDialog::AnyFile, QFileDialog::AcceptSave, UserDialogs::FileRequestKind::SaveFile},
    };
    for (const Kind& kind : kinds) {
        // A fresh answerer for each row starts with an empty record, so request 0 below belongs to
        // this row.
        krv::test::ScriptedDialogs answers;
        answers.choose({file});
        QFileDialog dialog(nullptr, "Pick", dir.path(), "Volumes (*.dcm)");
        dialog.setFileMode(kind.mode);
        dialog.setAcceptMode(kind.accept);
        EXPECT_EQ(UserDialogs::runFileDialog(dialog), QStringList(file));
        // The dialog serves as a description of the request here: its caption, folder and filter
        // are read from it, but it is not left on the screen.
        EXPECT_FALSE(dialog.isVisible());
        const UserDialogs::FileRequest& request = answers.fileRequests().at(0);
        EXPECT_EQ(request.kind, kind.asked);
        EXPECT_EQ(request.caption, "Pick");
        EXPECT_EQ(QDir(request.directory), QDir(dir.path()));
        EXPECT_EQ(request.filter, "Volumes (*.dcm)");
    }

    // Without an answerer the dialog itself runs.
    QFileDialog dialog(nullptr, "Pick", dir.path());
    // The driver works on the dialog's widgets, which a native platform dialog does not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    ModalDriver driver;
    // Two steps for two runs of the same dialog object. The second run is cancelled and must
    // return an empty list, although the file picked in the first run may still be selected in the
    // dialog.
    driver.then(ModalDriver::picking(file)).then(ModalDriver::clicking(QMessageBox::Cancel));
    EXPECT_EQ(UserDialogs::runFileDialog(dialog), QStringList(file));
    EXPECT_TRUE(UserDialogs::runFileDialog(dialog).isEmpty()) << "cancelled";
}

// Saving over an existing file asks once, whoever chooses the file; only a
// yes gives the path back.
TEST(UserDialogs, SavingOverAnExistingFileAsksFirst)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("map.png");
    QFile(existing).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(existing));
    const QString fresh = dir.filePath("new.png");

    struct Case
    {
        QString chosen;
        QMessageBox::StandardButton answer; // NoButton: no question expected
        QString expected;
    };
    // For example, the second row picks map.png, which exists, and answers No: one question is
    // recorded and the path comes back empty. The last row picks new.png, which does not exist, so
    // its path is returned without a question.
    const Case cases[] = {
        {existing, QMessageBox::Yes, existing},
        {existing, QMessageBox::No, QString()},
        {existing, QMessageBox::NoButton, QString()}, // the box closed without a choice
        {fresh, QMessageBox::NoButton, fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString() + " answered " + std::to_string(c.answer));
        krv::test::ScriptedDialogs answers;
        answers.choose({c.chosen});
        // NoButton appears both with the existing and with the fresh file, so whether a question
        // is due follows from the path and not from the answer.
        const bool asked = c.chosen == existing;
        if (asked)
            answers.answerWith(c.answer);
        EXPECT_EQ(UserDialogs::getSaveFileName(nullptr, "Save Image", dir.path(), "Images (*.png)"), c.expected);
        ASSERT_EQ(answers.questions().size(), asked ? 1u : 0u);
        if (asked) {
            // Safe to index only inside this branch, where the size check above has established
            // that there is one question.
            const UserDialogs::Question& question = answers.questions()[0];
            EXPECT_EQ(question.title, "Save Image");
            EXPECT_TRUE(question.text.contains(QDir::toNativeSeparators(existing))) << question.text.toStdString();
            EXPECT_EQ(question.defaultButton, QMessageBox::No) << "a hasty Enter keeps the file";
        }
    }

    // The toolkit's dialog leaves the question to us: the one box that
    // follows it is ours, not one of its own.
    bool askedByFileDialog = true;
    ModalDriver driver;
    // The first step picks the existing file, the second handles the box that follows. A box
    // raised by the file dialog itself would have that dialog as its parent; a box without a
    // parent gives null and counts as ours. The flag starts as true, so the check below also fails
    // if this step never runs.
    driver.then(ModalDriver::picking(existing)).then([&askedByFileDialog](QWidget* box) {
        askedByFileDialog = qobject_cast<QFileDialog*>(box->parentWidget()) != nullptr;
        ModalDriver::click(box, QMessageBox::Yes);
    });
    EXPECT_EQ(UserDialogs::getSaveFileName(nullptr, "Save Image", dir.path(), "Images (*.png)"), existing);
    EXPECT_FALSE(askedByFileDialog);
}

} // namespace
