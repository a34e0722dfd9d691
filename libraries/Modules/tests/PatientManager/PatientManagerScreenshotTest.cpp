// Pictures for eyes: the patient manager's configuration dialog, the
// patient table over the sample patients, and the patient manager's tab in
// the shell as the program shows it. Written only when
// KRV_SCREENSHOT_DIR names a folder; run under a real X server (xvfb-run)
// with QT_QPA_PLATFORM=xcb.

#include "PMConfig.h"
#include "QtPMModule.h"
#include "QtPatientModel.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "ModalDriver.h"
#include "SampleRepository.h"
#include "Screenshots.h"
#include "TestShell.h"

#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using krv::test::ModalDriver;

namespace {

// After a moment on the screen.
bool save(QWidget* window, const QString& name)
{
    QTest::qWait(200);
    return krv::test::saveScreenshot(*window, name);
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

TEST(PatientManagerScreenshot, ThePatientManagerTab)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    const krv::test::SampleRepository sample;
    krv::test::TestShell shell;
    shell.application().setApplicationIdentification("Fovelan", QIcon(), "Fovelan");
    shell.application().setModuleSelector(new QtModuleTabSelector(QtModuleSelector::Top, true, false, true, true));
    ASSERT_TRUE(shell.application().addModule(new QtPMModule));
    for (const char* name : {"Automatic Segmentation", "Manual Segmentation", "Measurement"})
        ASSERT_TRUE(shell.application().addModule(new krv::test::LabelModule(name)));
    QWidget& window = shell.window();
    // The second patient with its second study and an item chosen.
    auto* table = window.findChild<QTableView*>("patientTable");
    auto* tree = window.findChild<QTreeView*>("studyTree");
    ASSERT_TRUE(table && tree);
    table->selectRow(1);
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    ASSERT_NE(patient, nullptr);
    if (Study* study = patient->getStudy("Study_0"))
        AppBase::setCurrentDataItem(DataPointer<Data>(study->getData("Scan")));
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(save(&window, QStringLiteral("patient-manager-tab-%1x%2.png")
                                               .arg(size.width())
                                               .arg(size.height())));
    }
}

} // namespace
