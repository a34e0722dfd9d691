// The loading widget of volumes: the URIs it gives, the file dialog with
// its slice preview, the copy into the binary-data location, and the
// thumbnails of its model.

#include "DataLoadingWidgets/QtImage3DDataLoadingWidget.h"
#include "DataLoadingWidgets/QtImage3DDataModel.h"

#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "DataItems/Image3DData.h"
#include "FakeVolumeCodec.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using krv::UserDialogs;
using krv::test::FakeVolumeCodec;
using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;
using krv::test::stdoutOf;

namespace {

// Folder that receives the copies and in which the dialog for several files starts.
const char* const defaultFolderKey = "Korvel/Application/DefaultBinDataLocationDirectory";
// When true, the user is asked after choosing whether to copy the files. When false, they are
// listed where they are, without a question.
const char* const copyKey = "Korvel/Application/CopyBinData2DefaultLocationDirectory";
// Compared character by character with the dialog's title, so it has to repeat that text exactly.
const char* const caption = "Select Dicomor a NIfTI File";

bool contains(const std::string& text, const std::string& part)
{
    // An empty part is found in every text, so a table row with an empty log expects nothing of
    // the output.
    return text.find(part) != std::string::npos;
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" in "aaa" is found
// at 0 and at 1, which gives 2.
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The helpers take the widget as an argument instead of keeping pointers to its children, since a
// test here may hold two widgets at once.
class VolumeLoading : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The local QFile is closed and flushed when the function returns, so the caller gets the path
    // of a complete file.
    QString file(const QString& name, const QByteArray& content = "x")
    {
        QFile out(folder.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(content);
        return out.fileName();
    }

    static QPushButton* addButton(QWidget& widget) { return widget.findChild<QPushButton*>("addButton"); }

    static QStringList rows(QWidget& widget)
    {
        QStringList listed;
        const QAbstractItemModel* model = widget.findChild<QListView*>("fileList")->model();
        // The list has no model before the first Add; the test of the pointer in the loop
        // condition then yields an empty result.
        for (int row = 0; model && row < model->rowCount(); ++row)
            listed << model->index(row, 0).data().toString();
        return listed;
    }

    QTemporaryDir folder;
};

TEST_F(VolumeLoading, EachListedFileBecomesANumberedUriThroughTheCodecOfItsName)
{
    krv::Settings::set(copyKey, false);
    // The names cover a lower and an upper case suffix, a space with a "#" that a URI must encode,
    // and a name with no suffix at all.
    const QStringList paths = {file("head.nii"), file("slice 1#.dcm"), file("BRAIN.NII"), file("IM0001")};
    // Declared before the widget, which gets only the raw pointer, so the item outlives it.
    const DataPointer<Image3DData> item(new Image3DData);
    QtImage3DDataLoadingWidget widget(item.get(), QString());
    ScriptedDialogs dialogs;
    dialogs.choose(paths);
    addButton(widget)->click();
    ASSERT_EQ(rows(widget), paths) << "kept in place when the settings say so";

    ASSERT_TRUE(widget.ok());
    // Expected codec per row: "nii" for the suffix in either case, and "dicom" for the rest,
    // including the name without suffix.
    const char* const codecs[] = {"nii", "dicom", "nii", "dicom"};
    std::vector<QString> keys;
    item->getAvailableUriIds(keys);
    ASSERT_EQ(keys.size(), 4u);
    for (int row = 0; row < paths.size(); ++row) {
        SCOPED_TRACE(row);
        // The ids count from 0 in the order of the list, so row 2, "BRAIN.NII", is "DicomStack_2".
        const krv::URI uri = item->getUri("DicomStack_" + QString::number(row));
        EXPECT_EQ(uri.scheme(), QString("file++") + codecs[row]);
        // Fully decoded, because the encoded path of "slice 1#.dcm" would hold "%20" and "%23" and
        // differ from the file name.
        EXPECT_EQ(uri.path(QUrl::FullyDecoded), paths[row]);
    }
}

TEST_F(VolumeLoading, OkRefusesWithoutAListOrAnItem)
{
    {
        const DataPointer<Image3DData> item(new Image3DData);
        QtImage3DDataLoadingWidget widget(item.get(), QString());
        // Nothing was added, so there is no model yet and ok() stops there, although it has an
        // item to fill.
        EXPECT_TRUE(contains(stdoutOf([&] { EXPECT_FALSE(widget.ok()); }), "Cannot cast model to QtDataPathModel."));
    }
    krv::Settings::set(copyKey, false);
    // The reverse case: one file is listed, so ok() gets past the model and stops at the missing
    // item.
    QtImage3DDataLoadingWidget widget(nullptr, QString());
    ScriptedDialogs dialogs;
    dialogs.choose({file("a.dcm")});
    addButton(widget)->click();
    EXPECT_TRUE(contains(stdoutOf([&] { EXPECT_FALSE(widget.ok()); }), "Configuration data is not defined."));
}

TEST_F(VolumeLoading, ChosenFilesAreCopiedIntoTheBinaryDataLocationWhenTheUserAgrees)
{
    QTemporaryDir location;
    krv::Settings::set(defaultFolderKey, location.path());
    krv::Settings::set(copyKey, true);
    const QStringList chosen = {file("a.dcm"), file("b.dcm")};
    QtImage3DDataLoadingWidget widget(nullptr, QString());
    {
        ScriptedDialogs dialogs;
        // Two rounds with the same files: the first Add is answered with No, the second with Yes.
        dialogs.choose(chosen).answerWith(QMessageBox::No).choose(chosen).answerWith(QMessageBox::Yes);
        addButton(widget)->click();
        EXPECT_EQ(rows(widget), chosen) << "the user keeps them in place";
        const UserDialogs::FileRequest& request = dialogs.fileRequests().at(0);
        EXPECT_EQ(request.kind, UserDialogs::FileRequestKind::OpenFiles);
        EXPECT_EQ(request.caption, caption);
        // Compared as QDir, so a trailing slash in the directory does not matter.
        EXPECT_EQ(QDir(request.directory), QDir(location.path()));
        EXPECT_TRUE(dialogs.questions().at(0).text.contains(location.path()));

        addButton(widget)->click();
    }
    const QStringList listed = rows(widget);
    // Two paths in place and two copies. The copies have paths of their own, so they are not
    // refused as duplicates of the first round.
    ASSERT_EQ(listed.size(), 4);
    // Rows 2 and 3 are the copies of chosen[0] and chosen[1], hence the offset of 2.
    for (int copy = 2; copy < 4; ++copy) {
        const QFileInfo info(listed[copy]);
        EXPECT_TRUE(info.exists()) << listed[copy].toStdString();
        EXPECT_EQ(info.fileName(), QFileInfo(chosen[copy - 2]).fileName());
        // The copies lie in a folder directly below the location. canonicalPath() resolves the
        // ".." and symbolic links, which a plain comparison of the texts would trip over.
        EXPECT_EQ(QDir(info.dir().absolutePath() + "/..").canonicalPath(), QDir(location.path()).canonicalPath());
        // Only the beginning of the folder's name is fixed here; the rest is left open.
        EXPECT_TRUE(info.dir().dirName().startsWith("_CT_")) << info.dir().dirName().toStdString();
    }

    // Not copying: nobody is asked and the paths stay.
    krv::Settings::set(copyKey, false);
    QtImage3DDataLoadingWidget other(nullptr, QString());
    ScriptedDialogs dialogs;
    dialogs.choose(chosen).choose({});
    addButton(other)->click();
    EXPECT_EQ(rows(other), chosen);
    EXPECT_TRUE(dialogs.questions().empty());
    addButton(other)->click();
    EXPECT_EQ(rows(other), chosen) << "a cancelled dialog adds nothing";
}

TEST_F(VolumeLoading, WithoutAConfiguredLocationTheDialogStartsInTheHomePatientDataFolder)
{
    // mkpath() also succeeds when the folder exists already, so the test can be repeated.
    ASSERT_TRUE(QDir::home().mkpath("PatientData"));
    // A configured location would decide where the dialog starts, so it has to be gone for the
    // fallback to show.
    krv::Settings::remove(defaultFolderKey);
    krv::Settings::set(copyKey, false);
    QtImage3DDataLoadingWidget widget(nullptr, QString());
    ScriptedDialogs dialogs;
    dialogs.choose({});
    addButton(widget)->click();
    EXPECT_EQ(QDir(dialogs.fileRequests().at(0).directory), QDir(QDir::homePath() + "/PatientData/"));

    // One file at a time asks from the root without a history.
    widget.setSelectionMode(QtDataLoadingWidget::SingleFile);
    dialogs.choose({file("one.dcm")});
    addButton(widget)->click();
    // The cancelled dialog was recorded as request 0, so this one is request 1.
    const UserDialogs::FileRequest& single = dialogs.fileRequests().at(1);
    EXPECT_EQ(single.kind, UserDialogs::FileRequestKind::OpenFile);
    EXPECT_EQ(single.caption, "Select file");
    EXPECT_EQ(single.directory, "/");
    EXPECT_EQ(single.filter, "All files (*)");
}

// The preview beside the file list of the real dialog, for what the user
// highlights.
class VolumePreview : public VolumeLoading
{
protected:
    // Pointers to the dialog and to its children, none of them owned. They are valid only while
    // the dialog is open.
    struct Dialog
    {
        QFileDialog* dialog;
        QLineEdit* name;
        QLabel* preview;
        QLabel* info;
    };

    // Finds the children by object name. Another kind of modal window gives four null pointers,
    // and so does a missing child for its own field; inDialog() checks them all.
    static Dialog parts(QWidget* modal)
    {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return {};
        return {dialog, dialog->findChild<QLineEdit*>("fileNameEdit"), dialog->findChild<QLabel*>("previewLabel"),
                dialog->findChild<QLabel*>("infoLabel")};
    }

    // Highlights as the file list does: the earlier highlight goes first.
    void highlight(const Dialog& d, const QString& text)
    {
        // The names passed in are relative, so the dialog must stand in the folder of the test
        // files.
        d.dialog->setDirectory(folder.path());
        for (auto* view : d.dialog->findChildren<QAbstractItemView*>()) {
            // A view without a model has no selection model.
            if (view->selectionModel())
                view->selectionModel()->clearSelection();
        }
        // Read-only bars the user from typing but not setText(), so the test can name the files
        // here and let the dialog react to the new text.
        d.name->setText(text);
    }

    // The column of the preview that is bright; -1 when none or several.
    static int brightColumn(const QLabel& preview, int columns)
    {
        // A label that shows text instead of a picture returns a null pixmap, which ends in -1
        // below.
        const QImage shown = preview.pixmap(Qt::ReturnByValue).toImage();
        if (shown.isNull())
            return -1;
        int found = -1;
        for (int column = 0; column < columns; ++column) {
            // Takes the centre of each column in the scaled picture. For column 2 of 8 at a width
            // of 300 this is 5 * 300 / 16 = 93, well inside the column's span from 75 to 112.
            const int x = (2 * column + 1) * shown.width() / (2 * columns);
            if (qGray(shown.pixel(x, shown.height() / 2)) > 128) {
                if (found >= 0)
                    return -1;
                found = column;
            }
        }
        return found;
    }

    // Runs the action in the dialog that Add opens, then cancels it.
    void inDialog(QtImage3DDataLoadingWidget& widget, const std::function<void(const Dialog&)>& action)
    {
        ModalDriver driver;
        driver.then([&](QWidget* modal) {
            const Dialog d = parts(modal);
            if (!d.dialog || !d.name || !d.preview || !d.info) {
                ADD_FAILURE() << "not the volume file dialog";
                // An unexpected window must be closed as well, or click() would never return.
                krv::test::closeModal(modal);
                return;
            }
            // An ASSERT that fails inside the action returns from the action alone, so Cancel is
            // still clicked afterwards.
            action(d);
            ModalDriver::click(modal, QMessageBox::Cancel);
        });
        addButton(widget)->click();
    }
};

TEST_F(VolumePreview, TheDialogShowsTheMiddleSliceOfTheHighlightedVolume)
{
    krv::Settings::set(defaultFolderKey, folder.path());
    FakeVolumeCodec::writeVolume(folder.filePath("deep.dcm"), 8, 8, 5);
    FakeVolumeCodec::writeVolume(folder.filePath("flat.NII"), 8, 8, 1);
    QtImage3DDataLoadingWidget widget(nullptr, QString());
    // The decoders are there as long as this object lives, so it has to outlast the dialog.
    const FakeVolumeCodec codec;

    inDialog(widget, [&](const Dialog& d) {
        EXPECT_EQ(d.dialog->windowTitle(), caption);
        EXPECT_TRUE(d.dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(d.dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_GE(d.dialog->minimumWidth(), 900);
        EXPECT_TRUE(d.name->isReadOnly()) << "files are chosen in the list";
        EXPECT_EQ(d.preview->size(), QSize(300, 300));
        EXPECT_EQ(d.info->size(), QSize(300, 30));
        EXPECT_EQ(d.preview->text(), "No Preview");

        struct Slice
        {
            const char* name;
            int column;
        };
        // The bright column tells which slice is shown: of 5 slices the middle one is 5 / 2 = 2,
        // and of a single slice 1 / 2 = 0. The second name also tries the suffix in upper case.
        for (const Slice& slice : {Slice{"deep.dcm", 2}, Slice{"flat.NII", 0}}) {
            SCOPED_TRACE(slice.name);
            highlight(d, slice.name);
            EXPECT_EQ(brightColumn(*d.preview, 8), slice.column);
            // The slice has 8 by 8 pixels and is scaled up to fill the label.
            EXPECT_EQ(d.preview->pixmap(Qt::ReturnByValue).size(), QSize(300, 300));
            EXPECT_EQ(d.info->text(), slice.name);
        }
    });
    EXPECT_TRUE(rows(widget).isEmpty()) << "cancelled";
}

TEST_F(VolumePreview, WhatCannotBePreviewedIsSaidInThePreview)
{
    krv::Settings::set(defaultFolderKey, folder.path());
    FakeVolumeCodec::writeVolume(folder.filePath("deep.dcm"), 8, 8, 5);
    const QString broken = file("broken.dcm", "not a volume");
    FakeVolumeCodec::writeVolume(folder.filePath("flat.nii"), 8, 8, 1);
    QDir(folder.path()).mkdir("series");
    QtImage3DDataLoadingWidget widget(nullptr, QString());

    // One highlight and what it must lead to: the exact text in the preview and a part of the
    // output.
    struct Case
    {
        const char* what;
        // False takes the decoders away after the first file was shown and before the case is
        // highlighted.
        bool codecs;
        QString highlighted;
        QString preview;
        std::string log;
    };
    // Quoted names separated by a space are how QFileDialog writes several files in its name edit.
    const Case cases[] = {
        {"nothing", true, "", "No Preview", ""},
        {"a folder", true, "series", "Not a regular File", ""},
        {"two files", true, "\"deep.dcm\" \"flat.nii\"", "Multiple files selected... \nNo Preview", ""},
        {"a damaged file", true, "broken.dcm", "No Preview (No Volume ?)\nThe file could not be read as a volume.",
         "Cannot decode " + broken.toStdString() + "."},
        {"no codec installed", false, "deep.dcm",
         "No Preview (No Volume ?)\nNo decoder for \"dicom\" files is installed.", "Cannot create volume decoder."},
    };
    inDialog(widget, [&](const Dialog& d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Held in an optional so that it can be removed in the middle of a round. Each round
            // makes a new one, as the round before may have dropped it.
            std::optional<FakeVolumeCodec> codec;
            codec.emplace();
            // A file shown before leaves nothing behind.
            highlight(d, "flat.nii");
            // Makes sure that a name is shown first; otherwise the empty info text checked below
            // would prove nothing.
            ASSERT_FALSE(d.info->text().isEmpty());
            if (!c.codecs)
                codec.reset();
            const std::string output = stdoutOf([&] { highlight(d, c.highlighted); });
            EXPECT_EQ(d.preview->text(), c.preview);
            EXPECT_TRUE(d.info->text().isEmpty());
            EXPECT_TRUE(contains(output, c.log)) << output;
        }
    });
}

TEST_F(VolumeLoading, ThumbnailsShowTheFirstSliceAndAreMadeOncePerFile)
{
    const QString deep = FakeVolumeCodec::writeVolume(folder.filePath("deep.dcm"), 6, 4, 3);
    const QString broken = file("broken.nii", "damaged");
    // Written now but added to the model only later, when no codec is left.
    const QString unknown = FakeVolumeCodec::writeVolume(folder.filePath("later.dcm"), 6, 4, 3);
    QtImage3DDataModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.addPath(deep);
    model.addPath(broken);

    std::string output;
    {
        // Lives for this block only. Each update after it runs without decoders, so a renewed try
        // to decode a file would show in the output.
        const FakeVolumeCodec codec;
        output = stdoutOf([&] { EXPECT_TRUE(model.updateModel()); });
    }
    const QIcon icon = model.index(0, 0).data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    const QImage first = icon.pixmap(6, 4).toImage();
    // An icon may return a pixmap smaller than asked for; the pixels read below need the original
    // 6 by 4.
    ASSERT_EQ(first.size(), QSize(6, 4));
    EXPECT_EQ(qGray(first.pixel(0, 2)), FakeVolumeCodec::bright) << "slice 0 is bright in column 0";
    // Slice k is bright in column k. Were the middle slice used, as in the dialog, column 1 would
    // be bright instead.
    EXPECT_EQ(qGray(first.pixel(1, 2)), FakeVolumeCodec::dark);
    EXPECT_TRUE(model.index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(occurrences(output, "Cannot decode " + broken.toStdString() + "."), 1) << output;

    // A file added later, without a codec, costs only its thumbnail; the
    // earlier ones are not decoded again.
    model.addPath(unknown);
    output = stdoutOf([&] { EXPECT_TRUE(model.updateModel()); });
    // Exactly one message, for the new file. The damaged one is not tried again either, or there
    // would be two.
    EXPECT_EQ(occurrences(output, "Cannot create volume decoder."), 1) << output;
    EXPECT_FALSE(contains(output, "Cannot decode")) << output;
    EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(model.index(2, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // A path removed and listed again keeps its thumbnail.
    EXPECT_TRUE(model.removePath(deep));
    // The path returns at the end: "broken.nii" moves up to row 0, "later.dcm" to row 1, and
    // "deep.dcm" is now row 2.
    EXPECT_TRUE(model.addPath(deep));
    output = stdoutOf([&] { EXPECT_TRUE(model.updateModel()); });
    // No message at all means that the thumbnail was kept and that the two files without one were
    // not tried again.
    EXPECT_FALSE(contains(output, "Cannot")) << output;
    EXPECT_EQ(model.index(2, 0).data().toString(), deep);
    EXPECT_FALSE(model.index(2, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

} // namespace
