// The strips that keep tall columns and long rows of controls in reach on a
// small screen: they give up room along their length, never across, and
// follow their contents when these grow.

#include "view/ScrollStrip.h"

#include "Patience.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

// A column of 20 labels, or a row of them, in a strip that fills a window.
struct Strip
{
    explicit Strip(Qt::Orientation orientation)
    {
        auto* layout = new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight,
                                      contents);
        for (int i = 0; i < 20; ++i)
            layout->addWidget(new QLabel(QStringLiteral("Control %1").arg(i)));
        strip = new ScrollStrip(orientation, contents, &window);
        (new QVBoxLayout(&window))->addWidget(strip);
        window.show();
        QApplication::processEvents();
    }

    QWidget window;
    QWidget* contents = new QWidget;
    ScrollStrip* strip;
};

int along(const QSize& size, Qt::Orientation orientation)
{
    return orientation == Qt::Vertical ? size.height() : size.width();
}

int across(const QSize& size, Qt::Orientation orientation)
{
    return orientation == Qt::Vertical ? size.width() : size.height();
}

TEST(ScrollStrip, GivesUpLengthButNeverThicknessAndFollowsItsContents)
{
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        SCOPED_TRACE(orientation == Qt::Vertical ? "a column" : "a row");
        Strip s(orientation);
        const QScrollBar* bar =
            orientation == Qt::Vertical ? s.strip->verticalScrollBar() : s.strip->horizontalScrollBar();
        const int barThickness = across(bar->sizeHint(), orientation);
        const QSize contentsMinimum = s.contents->minimumSizeHint();

        EXPECT_LT(along(s.strip->minimumSizeHint(), orientation), along(contentsMinimum, orientation) / 4);
        // Room for the bar across, so that nothing is squeezed when it shows.
        EXPECT_EQ(across(s.strip->minimumSizeHint(), orientation), across(contentsMinimum, orientation) + barThickness);
        EXPECT_EQ(along(s.strip->sizeHint(), orientation), along(s.contents->sizeHint(), orientation));

        // Cut to a tenth of its length, it scrolls.
        const int length = along(contentsMinimum, orientation) / 10;
        s.window.resize(orientation == Qt::Vertical ? QSize(s.window.width(), length)
                                                    : QSize(length, s.window.height()));
        QApplication::processEvents();
        EXPECT_LT(along(s.strip->size(), orientation), along(contentsMinimum, orientation));
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_GE(across(s.contents->size(), orientation), across(contentsMinimum, orientation));

        // Contents that grow across get the room in the window.
        auto* large = new QLabel(QStringLiteral("A control larger than the others"));
        large->setMinimumSize(800, 300);
        s.contents->layout()->addWidget(large);
        const int grown = across(large->minimumSize(), orientation);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return across(s.strip->size(), orientation) >= grown + barThickness; }, krv::test::patienceMs))
            << across(s.strip->size(), orientation);
        EXPECT_GE(across(s.contents->size(), orientation), grown);
    }
}

} // namespace
} // namespace krv::oct
