// The dialog that picks data items of the current study: its rows, the
// grouped selection of a process-data item and its registered items, and
// what Ok resolves.

#include "Widgets/QtDataSelectionDialog.h"

#include "AppBase/AppBase.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

namespace {

// Stands for a plain data class. isA answers to its own id and then asks the base, which lets a
// filter naming a base class find derived items.
class ScanItem : public Data
{
public:
    explicit ScanItem(const QString& id) : Data(id) {}
    _krv::StringMixer getClassId() const override { return std::string("TestScan"); }
    bool isA(const _krv::StringMixer& id) const override { return id == std::string("TestScan") || Data::isA(id); }
};

// Answers to "TestWideScan" and, through its base, to "TestScan", so either filter finds it.
class WideScanItem : public ScanItem
{
public:
    using ScanItem::ScanItem;
    _krv::StringMixer getClassId() const override { return std::string("TestWideScan"); }
    bool isA(const _krv::StringMixer& id) const override
    {
        return id == std::string("TestWideScan") || ScanItem::isA(id);
    }
};

class ImageItem : public Data
{
public:
    explicit ImageItem(const QString& id) : Data(id) {}
    _krv::StringMixer getClassId() const override { return std::string("TestImage"); }
    bool isA(const _krv::StringMixer& id) const override { return id == std::string("TestImage") || Data::isA(id); }
};

// A process-data item with a class id of its own, although its row in the tree shows "ProcessData"
// as the type. The using declaration makes registerData callable from the tests.
class ResultItem : public ProcessData
{
public:
    explicit ResultItem(const QString& id) { setId(id); }
    _krv::StringMixer getClassId() const override { return std::string("TestResult"); }
    bool isA(const _krv::StringMixer& id) const override
    {
        return id == std::string("TestResult") || ProcessData::isA(id);
    }
    using ProcessData::registerData;
};

// Every top-level row: its columns joined by "|", followed by those of its
// registered rows in brackets.
QStringList rowsOf(const QtDataSelectionDialog& dialog)
{
    // Top-level rows carry their text in columns 0 and 1 and registered rows in columns 2 and 3.
    // The result row reads "seg|ProcessData [a|TestScan, img|TestImage]".
    QStringList texts;
    const QTreeWidget* tree = dialog.findChild<QTreeWidget*>();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = tree->topLevelItem(i);
        QString text = row->text(0) + "|" + row->text(1);
        QStringList registered;
        for (int j = 0; j < row->childCount(); ++j)
            registered << row->child(j)->text(2) + "|" + row->child(j)->text(3);
        if (!registered.isEmpty())
            text += " [" + registered.join(", ") + "]";
        texts << text;
    }
    return texts;
}

// The same, in name order: the study lists its items in an order of its own.
QStringList sortedRowsOf(const QtDataSelectionDialog& dialog)
{
    QStringList texts = rowsOf(dialog);
    texts.sort();
    return texts;
}

// A current study with scans "a" and "w" (a wide scan), image "img", and
// result "seg" computed from "a" and "img". "loose" is a scan of no study.
class DataSelection : public ::testing::Test
{
protected:
    // Builds the study first and makes it current last, since the dialog looks up its items and
    // their ids in the current study. "loose" is deliberately not added.
    void SetUp() override
    {
        study->addData(scan.get(), "a", true);
        study->addData(wide.get(), "w", true);
        study->addData(image.get(), "img", true);
        result->registerData(scan.get());
        result->registerData(image.get());
        study->addProcessData(result.get(), "seg", true);
        patient->addStudy(study.get(), true);
        AppBase::setCurrentPatient(patient);
        AppBase::setCurrentStudy(study);
    }

    QStringList rows() const { return rowsOf(dialog); }

    // Runs the dialog; the action acts on the open dialog, then it is
    // cancelled unless the action closed it.
    int run(const std::function<void(QtDataSelectionDialog&)>& action = {})
    {
        dialog.resize(600, 400);
        // exec() blocks until the dialog ends, so the action has to be handed to the driver
        // beforehand.
        ModalDriver driver;
        driver.then([this, action](QWidget*) {
            // Clicks land where the laid-out dialog shows its rows.
            QApplication::processEvents();
            tree()->doItemsLayout();
            if (action)
                action(dialog);
            // An action that accepted the dialog has already closed it; rejecting it then would
            // overwrite the result code.
            if (dialog.isVisible())
                dialog.reject();
        });
        return dialog.exec();
    }

    QTreeWidget* tree() const { return dialog.findChild<QTreeWidget*>(); }
    QTreeWidgetItem* row(const QString& id) const
    {
        // Searches the top level only, by the id in column 0, and gives null if there is no such
        // row.
        const QList<QTreeWidgetItem*> found = tree()->findItems(id, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    QTreeWidgetItem* registeredRow(const QString& id) const
    {
        // Registered rows are children, so the search must be recursive, and their id stands in
        // column 2. If an id is registered in several places, the first match is taken.
        const QList<QTreeWidgetItem*> found = tree()->findItems(id, Qt::MatchExactly | Qt::MatchRecursive, 2);
        return found.isEmpty() ? nullptr : found.first();
    }
    // A click in the middle of the row's cell in the column, as the user
    // makes it (clear of the branch indicator).
    void click(QTreeWidgetItem* item, int column) const
    {
        // Scrolling comes first, because the cell's rectangle is in viewport coordinates and moves
        // with it.
        tree()->scrollToItem(item);
        const QRect cell = tree()->visualItemRect(item);
        const QHeaderView* header = tree()->header();
        // The middle of the column: one that starts at 300 and is 150 wide is clicked at 375.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, cell.center().y()));
    }
    QStringList selected() const
    {
        QStringList ids;
        // Registered rows are indented by two blanks, which tells "a" as a row of its own from "
        // a" inside the group and sorts the indented ones first.
        for (const QTreeWidgetItem* item : tree()->selectedItems())
            ids << (item->parent() ? "  " + item->text(2) : item->text(0));
        ids.sort();
        return ids;
    }
    bool okEnabled() const
    {
        for (const QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Ok")
                return button->isEnabled();
        return false;
    }
    // The dialog appends to the vector it is given, so an empty one yields just its own choice.
    std::vector<Data*> chosen()
    {
        std::vector<Data*> items;
        dialog.getSelectedDataItems(items);
        return items;
    }

    DataPointer<Patient> patient{new Patient};
    DataPointer<Study> study{new Study};
    // Held as Data pointers, which gives the tests access to the reference counts that show what
    // the dialog holds.
    DataPointer<Data> scan{new ScanItem("a")};
    DataPointer<Data> wide{new WideScanItem("w")};
    DataPointer<Data> image{new ImageItem("img")};
    DataPointer<ResultItem> result{new ResultItem("seg")};
    DataPointer<Data> loose{new ScanItem("loose")};
    // Declared last, so it is destroyed first and lets go of its items while the fixture still
    // holds them.
    QtDataSelectionDialog dialog;
};

TEST_F(DataSelection, TheTreeHasFourColumnsUnderTheirHeaders)
{
    const QTreeWidgetItem* header = tree()->headerItem();
    ASSERT_EQ(tree()->columnCount(), 4);
    EXPECT_EQ(QStringList({header->text(0), header->text(1), header->text(2), header->text(3)}),
              QStringList({"Data Items", "Type", "Registered Data Items", "Type"}));
}

// A filter matches a class and those derived from it. Each filter lists an item once, but two
// filters that both match list it twice: "w" appears for "TestWideScan" and again for "TestScan".
TEST_F(DataSelection, FiltersListTheStudysItemsOfTheirClassesAndDerivedOnesOnce)
{
    struct Case
    {
        const char* what;
        QStringList filters;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {"no filter", {}, {}},
        {"a class and its derived class", {"TestScan"}, {"a|TestScan", "w|TestWideScan"}},
        {"the derived class only", {"TestWideScan"}, {"w|TestWideScan"}},
        {"process data with its registered items", {"TestResult"},
         {"seg|ProcessData [a|TestScan, img|TestImage]"}},
        {"the base of process data", {"ProcessData"}, {"seg|ProcessData [a|TestScan, img|TestImage]"}},
        {"an item found by two filters", {"TestWideScan", "TestScan"},
         {"a|TestScan", "w|TestWideScan", "w|TestWideScan"}},
        {"an unknown class", {"Nothing"}, {}},
    };
    for (const Case& c : cases) {
        // Rows from an earlier run stay in the tree, so each case needs a new dialog. The rows can
        // still be read after Cancel.
        QtDataSelectionDialog fresh;
        fresh.setFilters(c.filters);
        ModalDriver driver;
        driver.then(ModalDriver::clicking("Cancel"));
        fresh.exec();
        EXPECT_EQ(sortedRowsOf(fresh), c.rows) << c.what;
    }
}

// Items handed in take the place of the filters: "w" matches the filter and is still not listed.
// "loose" has no id in the study, so it is logged and gets no row.
TEST_F(DataSelection, DefinedItemsAreListedInTheirOrderAndTheFiltersAreNotUsed)
{
    dialog.addFilter("TestScan");
    std::vector<Data*> items = {image.get(), result.get(), loose.get(), scan.get()};
    dialog.setSelectableDataItems(items);
    EXPECT_EQ(loose->getRefCount(), 2) << "the dialog holds the items handed in";

    const std::string output = krv::test::stdoutOf([this] { run(); });
    EXPECT_EQ(rows(), QStringList({"img|TestImage", "seg|ProcessData [a|TestScan, img|TestImage]", "a|TestScan"}));
    EXPECT_NE(output.find("Data has undefined id."), std::string::npos) << output;
    EXPECT_TRUE(row("seg")->isExpanded()) << "registered items are in view";

    // A new list releases the old one right away, without the dialog being run: "loose" falls back
    // to the one reference held by the fixture.
    std::vector<Data*> others = {scan.get()};
    dialog.setSelectableDataItems(others);
    EXPECT_EQ(loose->getRefCount(), 1) << "replaced items are let go";
}

// An unknown process-data item loses its whole row, even though one of its registered items is in
// the study. An unknown registered item is only left out of the brackets, and the row of its owner
// stays. Each case has its own message.
TEST_F(DataSelection, ItemsOutsideTheStudyAreLoggedAndLeftOut)
{
    DataPointer<ResultItem> strayResult(new ResultItem("stray"));
    strayResult->registerData(loose.get());
    strayResult->registerData(scan.get());
    std::vector<Data*> items = {strayResult.get(), result.get()};
    result->registerData(loose.get());
    dialog.setSelectableDataItems(items);
    const std::string output = krv::test::stdoutOf([this] { run(); });
    EXPECT_EQ(rows(), QStringList({"seg|ProcessData [a|TestScan, img|TestImage]"}));
    EXPECT_NE(output.find("Process data has undefined id."), std::string::npos) << output;
    EXPECT_NE(output.find("Cannot find id of registered data item."), std::string::npos) << output;
}

// Filters without a study simply find nothing, while items handed in cannot be resolved and are
// reported.
TEST_F(DataSelection, WithoutCurrentStudyTheTreeStaysEmpty)
{
    AppBase::setCurrentStudy(DataPointer<Study>());
    dialog.addFilter("TestScan");
    std::string output = krv::test::stdoutOf([this] { run(); });
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << "the filters log nothing";

    std::vector<Data*> items = {scan.get()};
    dialog.setSelectableDataItems(items);
    output = krv::test::stdoutOf([this] { run(); });
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_NE(output.find("Current study is not defined."), std::string::npos) << output;
}

// Columns 0 and 1 act on the whole group, also when clicked on a registered row, and a second
// click there takes the group out again. Columns 2 and 3 change nothing: clicking "a" in column 3
// leaves the group selected. Ok is enabled only while something is selected.
TEST_F(DataSelection, AProcessDataRowAndItsRegisteredRowsAreChosenTogether)
{
    dialog.setSelectionMode(QtDataSelectionDialog::MultipleItems);
    dialog.setFilters({"TestResult", "TestScan"});
    struct Step
    {
        QString row;
        bool registered;
        int column;
        QStringList selected;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    // Sorted as selected() returns it, with the indented registered rows first.
    const QStringList group = {"  a", "  img", "seg"};
    const std::vector<Case> cases = {
        {"the process-data row", {{"seg", false, 0, group}, {"seg", false, 1, {}}}},
        {"a registered row in the first columns", {{"img", true, 0, group}, {"a", true, 1, {}}}},
        {"a registered row in its own columns", {{"img", true, 2, {}}, {"seg", false, 0, group},
                                                 {"a", true, 3, group}}},
        {"a plain row beside the group", {{"seg", false, 0, group}, {"w", false, 0, QStringList(group) << "w"}}},
        {"an empty cell of a plain row", {{"w", false, 2, {}}}},
    };
    for (const Case& c : cases) {
        run([&](QtDataSelectionDialog&) {
            tree()->clearSelection();
            // The steps of a case build on each other; the selection is cleared only before the
            // first one.
            for (const Step& s : c.steps) {
                click(s.registered ? registeredRow(s.row) : row(s.row), s.column);
                EXPECT_EQ(selected(), s.selected) << c.what << ", " << s.row.toStdString() << " in column " << s.column;
                EXPECT_EQ(okEnabled(), !s.selected.isEmpty()) << c.what;
            }
        });
        // The next run adds its rows to those already there, so the old ones have to go first.
        tree()->clear();
    }
}

// No mode is set, so this is the default. The whole group counts as one choice: clicking "w" drops
// all three of its rows, and clicking the registered "a" brings them back and drops "w".
TEST_F(DataSelection, InSingleModeAClickLeavesOnlyItsOwnGroupSelected)
{
    dialog.setFilters({"TestResult", "TestScan"});
    run([this](QtDataSelectionDialog&) {
        click(row("seg"), 0);
        click(row("w"), 0);
        EXPECT_EQ(selected(), QStringList({"w"}));
        click(registeredRow("a"), 0);
        EXPECT_EQ(selected(), QStringList({"  a", "  img", "seg"}));
    });
}

// Although three rows are selected, only the top one yields an item, so a group passes in single
// mode. Registered items are neither returned nor held: the count of the scan does not move.
TEST_F(DataSelection, OkResolvesTheTopRowsToTheStudysItemsAndHoldsThem)
{
    dialog.setFilters({"TestResult", "TestScan"});
    const int scanCount = scan->getRefCount();
    const int code = run([this](QtDataSelectionDialog& open) {
        click(registeredRow("img"), 0);
        // Presses the first button found, which has to be Ok for the run to end as accepted.
        open.findChild<QPushButton*>()->click();
    });
    EXPECT_EQ(code, QDialog::Accepted);
    EXPECT_EQ(chosen(), std::vector<Data*>({result.get()})) << "one item: the process data";
    EXPECT_EQ(dialog.getSelectedDataItem(), result.get());
    EXPECT_EQ(scan->getRefCount(), scanCount);

    dialog.setSelectionMode(QtDataSelectionDialog::MultipleItems);
    tree()->clear();
    // Taken while the dialog still holds the first choice, hence one less for the result after the
    // second Ok, and one more for the wide scan.
    const int resultCount = result->getRefCount();
    const int wideCount = wide->getRefCount();
    run([this](QtDataSelectionDialog& open) {
        click(row("w"), 0);
        click(row("a"), 1);
        open.accept();
    });
    // Starts with an item in the vector to show that the choice is added behind it and does not
    // replace it.
    std::vector<Data*> items = {image.get()};
    dialog.getSelectedDataItems(items);
    EXPECT_EQ(items, std::vector<Data*>({image.get(), wide.get(), scan.get()})) << "appended in the tree's order";
    EXPECT_EQ(result->getRefCount(), resultCount - 1) << "the last choice is let go at the next Ok";
    EXPECT_EQ(wide->getRefCount(), wideCount + 1) << "held by the dialog";
}

// Selecting the rows directly goes past the click handling, which in single mode would leave just
// one of them. The check on Ok is then what refuses the pair; nothing is chosen or held, and the
// user is told why.
TEST_F(DataSelection, TwoItemsInSingleModeEndRejectedWithAMessageToTheUser)
{
    dialog.setFilters({"TestScan"});
    const int before = scan->getRefCount();
    const int code = run([this](QtDataSelectionDialog& open) {
        row("a")->setSelected(true);
        row("w")->setSelected(true);
        open.accept();
    });
    EXPECT_EQ(code, QDialog::Rejected);
    EXPECT_TRUE(chosen().empty());
    EXPECT_EQ(dialog.getSelectedDataItem(), nullptr);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "Only one data item can be selected.\n");
    EXPECT_EQ(scan->getRefCount(), before);
}

// Ok with nothing selected ends the dialog as rejected, without a message. If the study has gone,
// the choice cannot be resolved, and the dialog logs this and stays open.
TEST_F(DataSelection, OkWithoutRowsRejectsAndWithoutStudyKeepsTheDialogOpen)
{
    dialog.setFilters({"TestScan"});
    EXPECT_EQ(run([](QtDataSelectionDialog& open) { open.accept(); }), QDialog::Rejected);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");

    bool stillOpen = false;
    std::string output;
    run([&](QtDataSelectionDialog& open) {
        row("a")->setSelected(true);
        // Taken away only now that the rows are listed, so that a row can be selected but no
        // longer looked up.
        AppBase::setCurrentStudy(DataPointer<Study>());
        output = krv::test::stdoutOf([&open] { open.accept(); });
        // Has to be read inside the action, because run() rejects a dialog that is still open as
        // soon as the action returns.
        stillOpen = open.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_NE(output.find("Study is not defined."), std::string::npos) << output;
}

// The tree is not cleared between runs, so whoever reuses a dialog has to clear it first, as other
// tests here do.
TEST_F(DataSelection, ASecondRunAddsTheRowsOnceMore)
{
    dialog.addFilter("TestWideScan");
    run();
    run();
    EXPECT_EQ(rows(), QStringList({"w|TestWideScan", "w|TestWideScan"}));
}

TEST_F(DataSelection, TheDialogLetsGoOfEveryItemWhenItEnds)
{
    // Only differences from this count are checked, since the fixture and its study may hold
    // references of their own.
    const int before = scan->getRefCount();
    {
        QtDataSelectionDialog own;
        std::vector<Data*> items = {scan.get()};
        own.setSelectableDataItems(items);
        own.setSelectionMode(QtDataSelectionDialog::MultipleItems);
        ModalDriver driver;
        driver.then([&own](QWidget*) {
            own.findChild<QTreeWidget*>()->topLevelItem(0)->setSelected(true);
            own.accept();
        });
        EXPECT_EQ(own.exec(), QDialog::Accepted);
        // The scan is held twice, once as an item offered and once as the item chosen. Both
        // references must be gone when the dialog leaves its scope.
        EXPECT_EQ(scan->getRefCount(), before + 2) << "defined and chosen";
    }
    EXPECT_EQ(scan->getRefCount(), before);
}

} // namespace
