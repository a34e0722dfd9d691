// The program's window on the help tab, for eyes, at 1600 x 1000 and
// 1024 x 768. Written only when KRV_SCREENSHOT_DIR names a folder; run under
// a real X server (xvfb-run) with QT_QPA_PLATFORM=xcb.

#include "FovelanStartup.h"

#include "AppBase/AppBase.h"
#include "Screenshots.h"

#include <QSize>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

TEST(FovelanScreenshot, TheWindowOnTheHelpTab)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    std::ostringstream trace;
    const std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
    application->activateModule("OCT Help");
    QWidget* window = application->getMainWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window->resize(size);
        window->move(0, 0);
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenshot(
            *window, QString("fovelan-help-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

} // namespace
