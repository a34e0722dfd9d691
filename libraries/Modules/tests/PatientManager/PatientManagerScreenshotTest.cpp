// Pictures for eyes: the patient manager's configuration dialog and the
// patient table over the sample patients. Written only when
// KRV_SCREENSHOT_DIR names a folder; run under a real X server (xvfb-run)
// with QT_QPA_PLATFORM=xcb.

#include "PMConfig.h"
#include "QtPatientModel.h"

#include "DataUtils/DataFactory.h"
#include "Data/Patient.h"
#include "ModalDriver.h"
#include "SampleRepository.h"
#include "Screenshots.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using krv::test::ModalDriver;

namespace {

// Once the window has been drawn.
bool save(QWidget* window, const QString& fileName)
{
    QTest::qWait(200);
    return krv::test::saveScreenshot(window, fileName);
}

TEST(PatientManagerScreenshot, TheConfigurationDialog)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    linkDataToWidget("PMConfig", "QtPMConfigWidget", "Patient Manager Configuration", 12);
    const DataPointer<PMConfig> config(new PMConfig);
    ModalDriver driver;
    // Taken once the dialog has been on the screen for a moment.
    driver.then([](QWidget* dialog) {
        QTimer::singleShot(300, dialog, [dialog] {
            EXPECT_TRUE(save(dialog, "patient-manager-configuration-dialog.png"));
            ModalDriver::click(dialog, "Cancel");
        });
    });
    DataFactory::displayConfigurationDialog(config.get());
}

TEST(PatientManagerScreenshot, ThePatientTable)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    const krv::test::SampleRepository sample;
    QtPatientModel model;
    QTableView view;
    view.setWindowTitle("Patient table");
    view.setModel(&model);
    view.horizontalHeader()->setStretchLastSection(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSortingEnabled(true);
    view.selectRow(1);
    view.resize(560, 160);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(save(&view, "patient-table.png"));
}

} // namespace
