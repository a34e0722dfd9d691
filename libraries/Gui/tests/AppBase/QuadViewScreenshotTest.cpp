// A picture of the quad view for eyes: four coloured cells in the colours
// of the quad-view configuration, the handles between them with their zoom
// buttons. Written only when KRV_SCREENSHOT_DIR names a folder; run under a
// real X server (xvfb-run) with QT_QPA_PLATFORM=xcb.

#include "AppBase/QtQuadView.h"

#include "AppBase/QtQVViewFrame.h"
#include "AppBase/QuadViewConfig.h"
#include "Base/Settings.h"
#include "Patience.h"
#include "Screenshots.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(QuadViewScreenshot, FourColouredCellsAndTheirHandles)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";

    // The zoom buttons show until the first timeout: long enough to look.
    krv::Settings::set("Korvel/Application/QtQuadView/ExpandButtonTimeoutInMS", 60000);
    const QuadViewConfig colours;
    const char* const names[] = {"0  upper left", "1  upper right", "2  lower left", "3  lower right"};

    QtQuadView view;
    view.setWindowTitle("Quad view");
    for (int cell = 0; cell < 4; ++cell) {
        auto* label = new QLabel(names[cell]);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, colours.resourceColor(cell).lighter(130));
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
        view.getView(cell)->cellLayout()->addWidget(label);
    }
    view.resize(800, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, krv::test::patienceMs));
    // Upper and lower vertical handles apart, so that the horizontal centre
    // piece joins them.
    view.setViewerDimensions({380, 450}, {620, 450}, {600, 550}, {400, 550});
    QTest::qWait(200);

    EXPECT_TRUE(krv::test::saveScreenshot(view, "quad-view.png"));
    krv::Settings::remove("Korvel/Application/QtQuadView/ExpandButtonTimeoutInMS");
}

} // namespace
