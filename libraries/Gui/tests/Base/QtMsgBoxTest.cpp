// The printf-style message box.

#include "Base/QtMsgBox.h"

#include "ModalDriver.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using krv::test::ModalDriver;

namespace {

// The tests call QtMsgBox::postAndWait, which returns only when its box is closed, so the answer
// is prepared beforehand. A ModalDriver runs the action made by record, which copies the open box
// into a Shown and then closes it in the way the test chose. The checks compare that copy and the
// returned button code with what the message type should give.
struct Shown
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString defaultText;
};

// Writes the box down, then closes it as close does.
ModalDriver::Action record(Shown& shown, const std::function<void(QMessageBox*)>& close)
{
    // The action runs later, so it holds its own copy of close but only a reference to shown,
    // which has to outlive the driver.
    return [&shown, close](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.buttons = box->standardButtons();
        // Button texts can hold an & that marks the shortcut key, so "&Yes" is compared as "Yes".
        shown.defaultText = box->defaultButton() ? box->defaultButton()->text().remove('&') : QString();
        close(box);
    };
}

void pressEscape(QMessageBox* box)
{
    QTest::keyClick(box, Qt::Key_Escape);
}

TEST(QtMsgBox, EachTypeShowsItsBoxAndReturnsTheClassicButtonCode)
{
    struct Case
    {
        int type;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        std::function<void(QMessageBox*)> close;
        int result;
    };
    const auto pressOk = [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); };
    const auto pressYes = [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); };
    // The results are the values of QMessageBox's standard buttons: 1024 is Ok, 16384 is Yes and
    // 65536 is No. Escape counts as Ok where that is the only button, and as No in a question.
    const std::vector<Case> cases = {
        {QtMsgBox::Information, QMessageBox::Information, QMessageBox::Ok, pressOk, 1024},
        {QtMsgBox::Critical, QMessageBox::Critical, QMessageBox::Ok, pressOk, 1024},
        {QtMsgBox::Warning, QMessageBox::Warning, QMessageBox::Ok, pressEscape, 1024},
        {QtMsgBox::Question, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, pressYes, 16384},
        {QtMsgBox::Question, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, pressEscape, 65536},
        // Unknown types are information boxes.
        {7, QMessageBox::Information, QMessageBox::Ok, pressOk, 1024},
    };
    for (const Case& c : cases) {
        Shown shown;
        ModalDriver driver;
        driver.then(record(shown, c.close));
        const int result = QtMsgBox::postAndWait(nullptr, static_cast<QtMsgBox::MsgType>(c.type), "Caption",
                                                 "%d files in %s", 3, "/data");
        EXPECT_EQ(result, c.result) << "type " << c.type;
        EXPECT_EQ(shown.icon, c.icon) << "type " << c.type;
        EXPECT_EQ(shown.buttons, c.buttons) << "type " << c.type;
        EXPECT_EQ(shown.title, "Caption");
        EXPECT_EQ(shown.text, "3 files in /data");
    }
}

TEST(QtMsgBox, TheQuestionDefaultsToYes)
{
    Shown shown;
    ModalDriver driver;
    driver.then(record(shown, pressEscape));
    QtMsgBox::postAndWait(nullptr, QtMsgBox::Question, "Delete", "Delete %s?", "scan 1");
    EXPECT_EQ(shown.defaultText, "Yes");
}

TEST(QtMsgBox, LongMessagesArriveWholeAndUserTextIsNotAFormat)
{
    // The path is an argument and not the format, so its percent signs must arrive unchanged. Its
    // 3000 letters would show a text cut to a shorter buffer.
    const std::string path = "/data/" + std::string(3000, 'x') + "/%s%n%d.xml";
    Shown shown;
    ModalDriver driver;
    driver.then(record(shown, pressEscape));
    QtMsgBox::postAndWait(nullptr, QtMsgBox::Critical, nullptr, "Cannot open %s", path.c_str());
    EXPECT_EQ(shown.text.toStdString(), "Cannot open " + path);
    EXPECT_TRUE(shown.title.isEmpty()) << "a null caption";
}

} // namespace
