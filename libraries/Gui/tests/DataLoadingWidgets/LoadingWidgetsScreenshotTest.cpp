// Pictures of the picture and volume loading widgets for eyes: a 2D image
// widget on its "Preview" tab, and the volume file dialog with the middle
// slice of the highlighted file beside the list. Written only when
// KRV_SCREENSHOT_DIR names a folder; run under a real X server (xvfb-run)
// with QT_QPA_PLATFORM=xcb.

#include "DataLoadingWidgets/QtImage2DDataLoadingWidget.h"
#include "DataLoadingWidgets/QtImage3DDataLoadingWidget.h"

#include "Base/Settings.h"
#include "FakeVolumeCodec.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "ScriptedDialogs.h"
#include "Screenshots.h"

#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fills the widget the way a user would, by Add and a change of tab, and then saves a picture of
// it.
TEST(LoadingWidgetsScreenshot, APictureOnThePreviewTab)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    QTemporaryDir folder;
    const QString path = folder.filePath("Fundus OD.png");
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(40, 20, 10));
    QPainter painter(&picture);
    painter.setBrush(QColor(230, 120, 60));
    painter.drawEllipse(QPoint(200, 120), 90, 90);
    painter.setBrush(QColor(250, 230, 150));
    painter.drawEllipse(QPoint(240, 110), 25, 25);
    // The painter must let go of the image before the image is saved.
    painter.end();
    ASSERT_TRUE(picture.save(path));

    QtImage2DDataLoadingWidget widget(nullptr, QString());
    widget.setWindowTitle("2D image loading widget");
    krv::test::ScriptedDialogs dialogs;
    // The answer has to be queued before the click, since Add asks for the file at once.
    dialogs.choose({path});
    widget.findChild<QPushButton*>("addButton")->click();
    // Thumbnails are made when the preview tab at index 1 is shown, so the file has to be listed
    // before this switch.
    widget.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
    widget.resize(420, 320);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, krv::test::patienceMs));
    // An exposed window need not have painted its final content yet; the short wait lets pending
    // events run.
    QTest::qWait(200);
    EXPECT_TRUE(krv::test::saveScreenshot(widget, "image2d-loading-widget-preview.png"));
}

TEST(LoadingWidgetsScreenshot, TheVolumeDialogWithTheMiddleSlice)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    QTemporaryDir folder;
    // The name typed into the dialog below has no folder, so the dialog has to open in this one.
    krv::Settings::set("Korvel/Application/DefaultBinDataLocationDirectory", folder.path());
    // With 21 slices, numbered 0 to 20, the middle one is slice 10, whose bright column lies at x
    // = 10 of 40.
    krv::test::FakeVolumeCodec::writeVolume(folder.filePath("head.dcm"), 40, 30, 21);
    krv::test::FakeVolumeCodec::writeVolume(folder.filePath("knee.nii"), 40, 40, 3);
    // Has to live until the dialog is closed, as the files can be decoded only while it exists.
    const krv::test::FakeVolumeCodec codec;

    QtImage3DDataLoadingWidget widget(nullptr, QString());
    bool saved = false;
    krv::test::ModalDriver driver;
    // Runs while the click on Add below is blocked in the modal dialog. The Cancel click stands
    // outside the check for the dialog and its name field, so that an unexpected modal window is
    // also closed and the test can end. In that case "saved" stays false and the last check fails.
    driver.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* name = modal->findChild<QLineEdit*>("fileNameEdit");
        if (dialog && name) {
            dialog->resize(1200, 520);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, krv::test::patienceMs));
            // Setting the text highlights the file as typing its name would; the wait after it
            // gives the preview time to appear.
            name->setText("head.dcm");
            QTest::qWait(300);
            saved = krv::test::saveScreenshot(*dialog, "volume-file-dialog-preview.png");
        }
        krv::test::ModalDriver::click(modal, QMessageBox::Cancel);
    });
    widget.findChild<QPushButton*>("addButton")->click();
    EXPECT_TRUE(saved);
}

} // namespace
