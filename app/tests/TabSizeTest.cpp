// Every tab of the program must be usable on a 1024 x 768 screen: no tab
// may ask for more than the screen less the window's frame and the tab bar,
// with a scan and a segmentation of every layer shown.

#include "ProgramTabs.h"

#include "QtPrinters.h"

#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

namespace krv::oct::test {
namespace {

TEST_F(ProgramTabs, EveryTabFitsA1024x700Screen)
{
    const QSize room(1024, 700);
    for (const QString& name : tabNames) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NO_FATAL_FAILURE(openTab(name));
        const QWidget& tab = shownWidget();
        const QSize needed = tab.minimumSizeHint().expandedTo(tab.minimumSize());
        EXPECT_LE(needed.width(), room.width()) << "needs " << needed.width() << " x " << needed.height();
        EXPECT_LE(needed.height(), room.height()) << "needs " << needed.width() << " x " << needed.height();
    }
}

} // namespace
} // namespace krv::oct::test
