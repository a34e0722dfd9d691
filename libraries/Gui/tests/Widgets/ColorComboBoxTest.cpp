// The colour chooser: unique names, choosing by colour and announcing the
// chosen colour.

#include "Widgets/QtColorComboBox.h"

#include "StdoutCapture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Names are compared with regard to case, and only a name can clash: "Crimson" may share its red
// with "Red". A refused entry leaves the list and the colour stored under that name as they were.
TEST(ColorComboBox, ANameIsRefusedOnlyWhenTheSameNameIsTaken)
{
    QtColorComboBox box;
    EXPECT_TRUE(box.addColor("Red", Qt::red));
    EXPECT_TRUE(box.addColor("red", QColor(200, 0, 0))) << "names differ in case";
    EXPECT_TRUE(box.addColor("Crimson", Qt::red)) << "colours may repeat";
    bool added = true;
    const std::string output = krv::test::stdoutOf([&] { added = box.addColor("Red", Qt::blue); });
    EXPECT_FALSE(added);
    EXPECT_NE(output.find("ERROR# "), std::string::npos) << output;
    EXPECT_NE(output.find("Cannot insert color Red in current list. Color is already in list."), std::string::npos)
        << output;
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(0), "Red");
    EXPECT_EQ(box.getCurrentColor(), QColor(Qt::red)) << "the first colour stays";
    // The pixel in the middle of the 30 by 30 icon shows that "red" kept its own colour and was
    // not merged with "Red".
    EXPECT_EQ(box.itemIcon(1).pixmap(30, 30).toImage().pixelColor(15, 15), QColor(200, 0, 0));
}

TEST(ColorComboBox, TheCurrentColourIsThatOfTheCurrentName)
{
    QtColorComboBox box;
    EXPECT_FALSE(box.getCurrentColor().isValid()) << "no entry";
    box.addColor("Green", Qt::green);
    box.addColor("Blue", Qt::blue);
    EXPECT_EQ(box.getCurrentColor(), QColor(Qt::green));
    box.setCurrentIndex(1);
    EXPECT_EQ(box.getCurrentColor(), QColor(Qt::blue));
}

// Among names sharing a colour the alphabet decides, not the order of adding: "Crimson" wins
// although "Red" came first. An unknown colour changes nothing, so "Zebra", the first entry, stays
// current.
TEST(ColorComboBox, ChoosingByColourTakesTheFirstNameInNameOrderAndIgnoresAlpha)
{
    struct Case
    {
        const char* what;
        QColor wanted;
        QString current;
    };
    const std::vector<Case> cases = {
        {"a colour two names share", QColor(255, 0, 0), "Crimson"},
        {"the same colour, half transparent", QColor(0, 0, 255, 128), "Blue"},
        {"a colour nobody has", QColor(1, 2, 3), "Zebra"},
    };
    for (const Case& c : cases) {
        // A new box for each case, so that no choice carries over to the next.
        QtColorComboBox box;
        box.addColor("Zebra", Qt::white);
        box.addColor("Red", Qt::red);
        box.addColor("Blue", Qt::blue);
        box.addColor("Crimson", Qt::red);
        box.setCurrentColor(c.wanted);
        EXPECT_EQ(box.currentText(), c.current) << c.what;
    }
}

// The signal carries a QColor in place of the index or text of a plain combo box.
TEST(ColorComboBox, TheUsersChoiceIsAnnouncedAsItsColour)
{
    QtColorComboBox box;
    box.addColor("Green", Qt::green);
    box.addColor("Blue", Qt::blue);
    QSignalSpy spy(&box, SIGNAL(activated(QColor)));
    // The key moves the choice from entry 0 to entry 1, as a user at the keyboard would.
    QTest::keyClick(&box, Qt::Key_Down);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QColor>(), QColor(Qt::blue));
    box.setCurrentIndex(0);
    EXPECT_EQ(spy.count(), 1) << "a change by the program is no choice of the user";
}

} // namespace
