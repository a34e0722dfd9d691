// The colour bar: its pixels, tick rows and value labels.

#include "GIViewers/TransferFunctionWidget.h"

#include "Base/Exception.h"
#include "FunctionColors.h"
#include "ImageLib/PredefinedTransferfunctions.h"
#include "QtPrinters.h"
#include "Widgets/ImageWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace krv::test {
namespace {

// Every value in one colour.
std::unique_ptr<FunctionColors> constant(double low, double high, double red, double green, double blue)
{
    auto colors = std::make_unique<FunctionColors>([red](double) { return red; }, [green](double) { return green; },
                                                   [blue](double) { return blue; });
    colors->setInputRange(low, high);
    return colors;
}

ImageWidget* colorBarOf(const TransferFunctionWidget& widget)
{
    return widget.findChild<ImageWidget*>();
}

// The labels from top to bottom as laid out.
QList<QLabel*> labelsOf(const TransferFunctionWidget& widget)
{
    QList<QLabel*> labels = widget.findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [](const QLabel* a, const QLabel* b) { return a->y() < b->y(); });
    return labels;
}

QStringList textsOf(const TransferFunctionWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : labelsOf(widget))
        texts << label->text();
    return texts;
}

// The image rows of the bar whose grabbed screen rows are all but white.
std::set<int> whiteRowsSeen(ImageWidget& bar)
{
    const QImage shot = bar.grab().toImage();
    std::set<int> rows;
    for (int y = 0; y < shot.height(); ++y) {
        bool white = true;
        for (int x = 0; x < shot.width() && white; ++x) {
            const QColor c = shot.pixelColor(x, y);
            white = c.red() >= 180 && c.green() >= 180 && c.blue() >= 180;
        }
        if (white)
            rows.insert(y * 150 / shot.height());
    }
    return rows;
}

class TransferFunctionWidgetTest : public ::testing::Test
{
protected:
    // Lays the widget out and shows it, with the bar twice as tall as its
    // image.
    void layOut()
    {
        widget.resize(120, 300 + 2 * widget.layout()->contentsMargins().top());
        widget.show();
        QApplication::processEvents();
    }

    TransferFunctionWidget widget;
};

TEST_F(TransferFunctionWidgetTest, OverZeroToFiveHundredTheLabelsAndWhiteRowsAreWhereTheTicksBelong)
{
    widget.setLabelSuffix(" um");
    widget.setTransferFunction(*constant(0, 500, 0.2, 0.4, 0.6));
    layOut();

    EXPECT_EQ(textsOf(widget), QStringList({"500 um", "375 um", "250 um", "125 um", "0 um"}));
    ImageWidget* bar = colorBarOf(widget);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(whiteRowsSeen(*bar), std::set<int>({0, 37, 74, 111, 148}));

    // The bar fills the height and the labels spread over it, top to bottom.
    const QList<QLabel*> labels = labelsOf(widget);
    EXPECT_LE(labels.first()->geometry().top(), bar->geometry().top() + 5);
    EXPECT_GE(labels.last()->geometry().bottom(), bar->geometry().bottom() - 5);
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_GT(labels[i]->x(), bar->geometry().right()) << "labels stand right of the bar";
        if (i > 1) {
            const int gap = labels[i]->y() - labels[i - 1]->y();
            const int before = labels[i - 1]->y() - labels[i - 2]->y();
            EXPECT_LE(std::abs(gap - before), 2) << "evenly spread, label " << i;
        }
    }
}

TEST_F(TransferFunctionWidgetTest, EachRowShowsItsValueWithTruncatedBytes)
{
    // Red rises with the value, green is just below full, blue falls.
    FunctionColors ramp([](double v) { return v / 300; }, [](double) { return 0.999; },
                        [](double v) { return 1 - v / 300; });
    ramp.setInputRange(0, 300);
    widget.setTransferFunction(ramp);
    const QImage bar = colorBarOf(widget)->getQImage();
    ASSERT_EQ(bar.size(), QSize(20, 150));

    struct Case
    {
        int row;
        QColor colour;
    };
    const std::vector<Case> cases = {
        {149, QColor(0, 254, 255)},   // the bottom row shows the low end
        {148, QColor(255, 255, 255)}, // a tick row
        {147, QColor(3, 254, 251)},   // value 4: 3.4 and 251.6 truncated
        {100, QColor(83, 254, 171)},  // value 98: 83.3 and 171.7
        {1, QColor(251, 254, 3)},     // value 296: the top row of colour, not the high end
        {0, QColor(255, 255, 255)},   // the top row is a tick row
    };
    for (const Case& c : cases) {
        for (int x : {0, 19})
            EXPECT_EQ(bar.pixelColor(x, c.row), c.colour) << "row " << c.row << " column " << x;
    }
    EXPECT_EQ(colorBarOf(widget)->minimumSize(), QSize(30, 200));
}

TEST_F(TransferFunctionWidgetTest, LabelsSplitTheInputRangeEvenly)
{
    struct Case
    {
        double low;
        double high;
        QStringList texts;
    };
    const std::vector<Case> cases = {
        {200, 400, {"400", "350", "300", "250", "200"}},
        {-1, 1, {"1", "0.5", "0", "-0.5", "-1"}},
        {0, 1e6, {"1e+06", "750000", "500000", "250000", "0"}},
        {0.1, 0.3, {"0.3", "0.25", "0.2", "0.15", "0.1"}},
        {7, 7, {"7", "7", "7", "7", "7"}},
    };
    for (const Case& c : cases) {
        PredefinedTransferfunctions grey(PredefinedTransferfunctions::GRAY);
        grey.setInputRange(c.low, c.high);
        widget.setTransferFunction(grey);
        EXPECT_EQ(textsOf(widget), c.texts) << c.low << " to " << c.high;
    }
}

TEST_F(TransferFunctionWidgetTest, NewLabelTicksReplaceTheOldOnesAndMoveTheTickRows)
{
    widget.setLabelSuffix("%");
    widget.resetLabelTicks(3);
    layOut();

    const QList<QLabel*> labels = labelsOf(widget);
    ASSERT_EQ(labels.size(), 3);
    auto* grid = qobject_cast<QGridLayout*>(widget.layout());
    for (int i = 0; i < 3; ++i) {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(labels[i]), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, 2 * i);
        EXPECT_EQ(column, 1);
        EXPECT_EQ(labels[i]->text(), "%") << "a new label shows the suffix";
    }

    widget.setTransferFunction(*constant(10, 20, 0, 0, 0));
    EXPECT_EQ(textsOf(widget), QStringList({"20%", "15%", "10%"}));
    EXPECT_EQ(whiteRowsSeen(*colorBarOf(widget)), std::set<int>({0, 75}));

    // The last label still reaches the bottom of the bar: the rows of the
    // five old labels take no room.
    QApplication::processEvents();
    EXPECT_GE(labels.last()->geometry().bottom(), colorBarOf(widget)->geometry().bottom() - 5);
}

TEST_F(TransferFunctionWidgetTest, LabelCountsWithoutRoomBetweenTicksAreRefused)
{
    widget.setLabelSuffix("x");
    for (int count : {1, 0, -3, 152}) {
        EXPECT_THROW(widget.resetLabelTicks(count), krv::InvalidArgument) << count;
        EXPECT_EQ(labelsOf(widget).size(), 5) << count << ": the labels stay";
    }
    widget.resetLabelTicks(151);
    widget.setTransferFunction(*constant(0, 150, 0, 0, 0));
    EXPECT_EQ(labelsOf(widget).size(), 151);
    const QImage bar = colorBarOf(widget)->getQImage();
    EXPECT_EQ(bar.pixelColor(3, 149), QColor(Qt::white)) << "one tick per row";
}

} // namespace
} // namespace krv::test
