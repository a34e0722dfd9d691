// The dialog that picks one string of a list.

#include "Widgets/QtListSelectionDialog.h"

#include "Base/Resources.h"
#include "ModalDriver.h"

#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

using krv::test::ModalDriver;

namespace {

TEST(ListSelectionDialog, TheFirstRowIsCurrentAndOnlyExistingRowsCanBeChosen)
{
    struct Case
    {
        const char* what;
        QStringList list;
        int chosen; // passed to setSelected unless it is 99
        // Expected index after the call, with -1 for no row.
        int selected;
    };
    // With three rows the valid indices are 0 to 2. Asking for 3 has no effect and row 0 stays
    // current, whereas -1 is accepted and leaves no row chosen.
    const std::vector<Case> cases = {
        {"a list", {"Scan", "Image", "Surface"}, 99, 0},
        {"an empty list", {}, 99, -1},
        {"the last row", {"Scan", "Image", "Surface"}, 2, 2},
        {"one past the rows", {"Scan", "Image", "Surface"}, 3, 0},
        {"a negative index", {"Scan", "Image"}, -1, -1},
    };
    for (const Case& c : cases) {
        QtListSelectionDialog dialog;
        QStringList list = c.list;
        dialog.setList(list);
        if (c.chosen != 99)
            dialog.setSelected(c.chosen);
        EXPECT_EQ(dialog.selectedIndex(), c.selected) << c.what;
    }
}

TEST(ListSelectionDialog, ANewListReplacesTheRows)
{
    QtListSelectionDialog dialog;
    dialog.setList({"a", "b", "c"});
    // Index 2 no longer exists in the new list of one row, so a selection carried over would be
    // out of range. The dialog must start again at row 0.
    dialog.setSelected(2);
    dialog.setList({"d"});
    const QListWidget* list = dialog.findChild<QListWidget*>();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "d");
    EXPECT_EQ(dialog.selectedIndex(), 0);
}

TEST(ListSelectionDialog, OkAcceptsAndCancelRejects)
{
    for (const char* button : {"Ok", "Cancel"}) {
        QtListSelectionDialog dialog;
        dialog.setList({"Scan", "Image"});
        ModalDriver driver;
        // Row 1 is chosen while the dialog is open, because row 0 is current anyway and would
        // prove nothing.
        driver.then([](QWidget* modal) { static_cast<QtListSelectionDialog*>(modal)->setSelected(1); })
            .then(ModalDriver::clicking(button));
        const int result = dialog.exec();
        EXPECT_EQ(result, QString(button) == "Ok" ? QDialog::Accepted : QDialog::Rejected) << button;
        // The chosen row can be read after Cancel too, so a caller has to look at the result of
        // exec() and not at the index alone.
        EXPECT_EQ(dialog.selectedIndex(), 1);
    }
}

TEST(ListSelectionDialog, TheButtonsCarryTheirOwnIcons)
{
    QtListSelectionDialog dialog;
    // findChildren lists siblings in the order in which they were added to their parent, hence Ok
    // before Cancel.
    const QList<QToolButton*> buttons = dialog.findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Ok");
    EXPECT_EQ(buttons[1]->text(), "Cancel");
    // What a name without an icon yields. A button whose icon could not be found would show the
    // same picture, so both are compared with it, at the same size, and then with each other.
    const QImage placeholder = Resources::icon("NoIconHasThisName").pixmap(32, 32).toImage();
    const QImage ok = buttons[0]->icon().pixmap(32, 32).toImage();
    const QImage cancel = buttons[1]->icon().pixmap(32, 32).toImage();
    EXPECT_NE(ok, placeholder);
    EXPECT_NE(cancel, placeholder);
    EXPECT_NE(ok, cancel);
}

TEST(ListSelectionDialog, ReturnChoosesTheHighlightedRowUnlessTheKeyboardIsOnCancel)
{
    struct Case
    {
        const char* what;
        std::vector<ModalDriver::Action> keys;
        int result;
        int selected;
    };
    // The focus goes from the list to Ok and then to Cancel. Down moves from row 0 to 1, and
    // tabbing to Ok keeps that choice. On Cancel, Return rejects instead of taking the row.
    const std::vector<Case> cases = {
        {"Down, Return", {ModalDriver::pressingKey(Qt::Key_Down), ModalDriver::pressingKey(Qt::Key_Return)},
         QDialog::Accepted, 1},
        {"Enter", {[](QWidget* modal) { QTest::keyClick(modal->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier); }},
         QDialog::Accepted, 0},
        {"Tab to Ok, Return",
         {ModalDriver::pressingKey(Qt::Key_Down), ModalDriver::pressingKey(Qt::Key_Tab),
          ModalDriver::pressingKey(Qt::Key_Return)},
         QDialog::Accepted, 1},
        {"Tab to Cancel, Return",
         {ModalDriver::pressingKey(Qt::Key_Tab), ModalDriver::pressingKey(Qt::Key_Tab),
          ModalDriver::pressingKey(Qt::Key_Return)},
         QDialog::Rejected, 0},
        {"Escape", {ModalDriver::pressingKey(Qt::Key_Escape)}, QDialog::Rejected, 0},
    };
    for (const Case& c : cases) {
        QtListSelectionDialog dialog;
        dialog.setList({"Scan", "Image", "Surface"});
        ModalDriver driver;
        bool listFocused = false;
        // Runs before the first key, since Tab would already have moved the focus away from the
        // list.
        driver.then([&listFocused](QWidget* modal) {
            listFocused = qobject_cast<QListWidget*>(modal->focusWidget()) != nullptr;
        });
        for (const ModalDriver::Action& key : c.keys)
            driver.then(key);
        EXPECT_EQ(dialog.exec(), c.result) << c.what;
        EXPECT_EQ(dialog.selectedIndex(), c.selected) << c.what;
        EXPECT_TRUE(listFocused) << c.what << ": the list has the keyboard when the dialog opens";
    }
}

// A header says what the choice is for; it stands above the list, which
// keeps the keyboard, so that Return still takes the highlighted row.
TEST(ListSelectionDialog, AHeaderStandsAboveTheListWhichKeepsTheKeyboard)
{
    QtListSelectionDialog dialog;
    // Created without a parent. The dialog becomes its parent in setHeader, as checked below, and
    // therefore deletes it, so the test must not.
    auto* header = new QLabel("Add to Doe^Jane");
    dialog.setHeader(header);
    dialog.setList({"Scan", "Image"});
    EXPECT_EQ(header->parentWidget(), &dialog);
    EXPECT_EQ(dialog.layout()->indexOf(header), 0);
    EXPECT_EQ(dialog.layout()->indexOf(dialog.findChild<QListWidget*>()), 1);
    ModalDriver driver;
    // No Tab comes first: Down reaches the list only if the header has not taken the keyboard
    // focus, and then changes the row from 0 to 1.
    driver.then(ModalDriver::pressingKey(Qt::Key_Down)).then(ModalDriver::pressingKey(Qt::Key_Return));
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedIndex(), 1);
}

} // namespace
