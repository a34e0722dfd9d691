// The selection list of the current study's items: which items its filters
// let through, how it follows the current study, and what it hands out as
// the selection.

#include "Widgets/QtDataSelectionList.h"

#include "AppBase/AppBase.h"
#include "Data/KeyValueData.h"
#include "Data/Study.h"
#include "SampleResult.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the list widget through its public interface and compares the rows, the selection and the
// signals it emits with items looked up in the study. The fixture makes a fresh study for each
// test and sets it as the application's current one before a list is built. The list takes its
// items from that current study, not from an argument, so tests change what is listed by switching
// the study, changing its contents or changing the filters. Rows are matched to items by their
// text, which is also the name the study finds an item under.
DataPointer<Study> makeStudy(const QString& id, const QStringList& items, const QStringList& results = {})
{
    DataPointer<Study> study(new Study);
    study->setId(id);
    for (const QString& item : items)
        study->addData(new KeyValueData(item), QString(), true);
    for (const QString& result : results)
        study->addProcessData(new SampleResult(result), QString(), true);
    return study;
}

// Sorted, so a comparison does not depend on the order of the rows. Expected lists must therefore
// be written in sorted order, such as "Added" before "Notes".
QStringList rowsOf(const QtDataSelectionList& list)
{
    QStringList texts;
    for (int row = 0; row < list.listWidget()->count(); ++row)
        texts << list.listWidget()->item(row)->text();
    texts.sort();
    return texts;
}

class SelectionList : public ::testing::Test
{
protected:
    // Runs after the member study is built and before the test body, so a list made in a test
    // finds this study. It also replaces whatever study an earlier test left current.
    void SetUp() override { AppBase::setCurrentStudy(study); }

    // A list of the key-value items of the current study.
    std::unique_ptr<QtDataSelectionList> makeList(int buttons = 0)
    {
        // With the filter below, the fixture's study gives two rows, "Fundus" and "Scan";
        // "Segmentation" is no key-value item and stays out. The selection mode is left as
        // constructed, which lets several rows be selected together.
        auto list = std::make_unique<QtDataSelectionList>(buttons, nullptr);
        list->addFilter("KeyValueData", QtDataSelectionList::ClassIdFilter);
        return list;
    }

    DataPointer<Study> study = makeStudy("Study_0", {"Fundus", "Scan"}, {"Segmentation"});
};

TEST_F(SelectionList, ListsWhatPassesOneOfItsFilters)
{
    using Filters = std::vector<std::pair<std::string, int>>;
    struct Case
    {
        const char* what;
        // The type is an int so that the table can also hold 7, which is no filter type.
        Filters filters;
        bool processData;
        QStringList listed;
    };
    // Filters add up: an item is listed when one of them matches. "ProcessData" with 0 asks for
    // exactly that class and misses the SampleResult, while with 1 it accepts derived classes and
    // lists "Segmentation". That row goes away again when process data is left out, although the
    // filter still matches.
    const std::vector<Case> cases = {
        {"no filter", {}, true, {}},
        {"exact class", {{"KeyValueData", 0}}, true, {"Fundus", "Scan"}},
        {"exact base class", {{"ProcessData", 0}}, true, {}},
        {"derived from the class", {{"ProcessData", 1}}, true, {"Segmentation"}},
        {"process data left out", {{"ProcessData", 1}}, false, {}},
        {"either filter", {{"KeyValueData", 0}, {"ProcessData", 1}}, true, {"Fundus", "Scan", "Segmentation"}},
        {"unknown filter type", {{"KeyValueData", 7}}, true, {}},
    };
    for (const Case& c : cases) {
        // A new list for each case, as filters would otherwise pile up from one case to the next.
        QtDataSelectionList list;
        list.includeProcessData(c.processData);
        for (const auto& filter : c.filters)
            list.addFilter(filter.first, static_cast<QtDataSelectionList::FilterType>(filter.second));
        EXPECT_EQ(rowsOf(list), c.listed) << c.what;
    }
}

TEST_F(SelectionList, AFilterAddedTwiceIsRemovedOnce)
{
    QtDataSelectionList list;
    list.addFilter("KeyValueData", QtDataSelectionList::ClassIdFilter);
    list.addFilter("KeyValueData", QtDataSelectionList::ClassIdFilter);
    list.addFilter("KeyValueData", QtDataSelectionList::IsAFilter);
    // One removal must undo both additions. The check that follows passes through the IsA filter
    // either way; it is the last check, with that filter gone too, that would still find two rows
    // if a duplicate had stayed behind.
    list.removeFilter("KeyValueData", QtDataSelectionList::ClassIdFilter);
    EXPECT_EQ(rowsOf(list), QStringList({"Fundus", "Scan"})) << "the IsA filter is still there";
    list.removeFilter("KeyValueData", QtDataSelectionList::IsAFilter);
    EXPECT_EQ(rowsOf(list), QStringList());
}

TEST_F(SelectionList, FollowsTheCurrentStudyAndOnlyIt)
{
    const auto list = makeList();
    const DataPointer<Study> other = makeStudy("Study_1", {"Notes"});
    // The list was built over the first study and is not told of the switch by the test; it has to
    // pick up the change itself.
    AppBase::setCurrentStudy(other);
    EXPECT_EQ(rowsOf(*list), QStringList({"Notes"}));

    study->addData(new KeyValueData("Late"), QString(), true);
    EXPECT_EQ(rowsOf(*list), QStringList({"Notes"})) << "the former study is not watched any more";
    other->addData(new KeyValueData("Added"), QString(), true);
    EXPECT_EQ(rowsOf(*list), QStringList({"Added", "Notes"}));
    other->removeData(other->getData("Notes"));
    EXPECT_EQ(rowsOf(*list), QStringList({"Added"}));
}

TEST_F(SelectionList, WithoutCurrentStudyItIsEmptyAndHandsOutNothing)
{
    const auto list = makeList();
    // Selects a row first, so that the null selection further down comes from losing the study and
    // not from nothing having been selected.
    list->listWidget()->item(0)->setSelected(true);
    ASSERT_NE(list->getSelection(), nullptr);

    AppBase::setCurrentStudy(DataPointer<Study>());
    EXPECT_EQ(list->listWidget()->count(), 0);
    EXPECT_EQ(list->getSelection(), nullptr);
    std::vector<Data*> selection;
    list->getSelection(selection);
    EXPECT_TRUE(selection.empty());
    // The one reference left is the fixture's own pointer.
    EXPECT_EQ(study->getRefCount(), 1) << "the list lets go of the study";
}

TEST_F(SelectionList, AnItemRemovedWithoutNoticeIsNotHandedOut)
{
    // The current data item could otherwise hold a reference to "Fundus" and keep it alive past
    // its removal.
    AppBase::setCurrentDataItem(DataPointer<Data>());
    const auto list = makeList();
    // A plain pointer that holds no reference: once the study drops the item it dangles, so it
    // must not be used after the removal.
    Data* fundus = study->getData("Fundus");
    list->setSelected(fundus);
    ASSERT_EQ(list->getSelection(), fundus);
    // Removal by id announces nothing; the study held the only reference.
    study->removeChild(QString("Fundus"));
    EXPECT_EQ(list->getSelection(), nullptr);
}

TEST_F(SelectionList, AutoSelectFirstMakesTheFirstRowCurrentWhenThereIsOne)
{
    const auto list = makeList();
    list->setSelectionMode(QtDataSelectionList::SingleSelection);
    list->autoSelectFirst(true);
    EXPECT_EQ(list->listWidget()->currentRow(), 0);
    // Looks the item up by the first row's text, so the test does not assume which of the two
    // items comes first.
    EXPECT_EQ(list->getSelection(), study->getData(list->listWidget()->item(0)->text()));

    list->removeFilter("KeyValueData", QtDataSelectionList::ClassIdFilter);
    // The study holds no item of this class, so the list runs empty with automatic selection still
    // on, and there must be no current row.
    list->addFilter("Patient", QtDataSelectionList::ClassIdFilter);
    EXPECT_EQ(list->listWidget()->count(), 0);
    EXPECT_EQ(list->listWidget()->currentItem(), nullptr);
}

TEST_F(SelectionList, HandsOutTheSelectionAndAppendsToAVector)
{
    const auto list = makeList();
    QSignalSpy changed(list.get(), SIGNAL(selectionChanged(Data*)));
    list->listWidget()->item(0)->setSelected(true);
    list->listWidget()->item(1)->setSelected(true);
    // Two rows selected one after the other give two signals. This is an assertion because the
    // next line reads the last signal's argument.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.last().at(0).value<Data*>(), list->getSelection());

    // The study serves as an entry that is already in the vector and cannot be one of the listed
    // items. The call must keep it in front and append the two selected ones, 1 + 2 = 3.
    Data* already = study.get();
    std::vector<Data*> selection = {already};
    list->getSelection(selection);
    ASSERT_EQ(selection.size(), 3u);
    EXPECT_EQ(selection[0], already);
    std::vector<Data*> items = {selection[1], selection[2]};
    // Both sides are sorted by pointer, since the order in which selected items are handed out is
    // not part of what is checked.
    std::sort(items.begin(), items.end());
    std::vector<Data*> expected = {study->getData("Fundus"), study->getData("Scan")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(items, expected);

    list->clearSelection();
    EXPECT_EQ(list->getSelection(), nullptr);
    EXPECT_EQ(list->listWidget()->currentItem(), nullptr);
}

TEST_F(SelectionList, SetSelectedMakesTheItemsRowCurrent)
{
    const auto list = makeList();
    list->setSelectionMode(QtDataSelectionList::SingleSelection);
    Data* scan = study->getData("Scan");
    list->setSelected(scan);
    EXPECT_EQ(list->getSelection(), scan);
    // The study itself is a valid item but has no row in its own list, so the earlier selection
    // has to stay.
    list->setSelected(study.get());
    EXPECT_EQ(list->getSelection(), scan) << "an item without row changes nothing";

    // Even a row the list has not laid out yet is found.
    for (int i = 0; i < 50; ++i)
        study->addData(new KeyValueData(QString("Extra%1").arg(i, 2, 10, QChar('0'))), QString(), true);
    // The numbers are padded to two digits, so the 50 added items run from "Extra00" to "Extra49".
    Data* last = study->getData("Extra49");
    list->setSelected(last);
    EXPECT_EQ(list->getSelection(), last);
}

TEST_F(SelectionList, SetSelectedLeavesTheOnlyRowAloneWhenItIsSelected)
{
    const DataPointer<Study> single = makeStudy("Study_1", {"Only"});
    AppBase::setCurrentStudy(single);
    const auto list = makeList();
    list->listWidget()->item(0)->setSelected(true);
    // Made after the row is selected, so it counts just the signals that setSelected causes. In
    // the mode after construction several rows can be selected, and a call that toggled the row
    // would deselect it and be counted here.
    QSignalSpy changed(list.get(), SIGNAL(selectionChanged()));
    list->setSelected(single->getData("Only"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(list->listWidget()->item(0)->isSelected(), true);
}

TEST_F(SelectionList, TheOkButtonIsEnabledWhileARowIsSelected)
{
    struct Case
    {
        // 1 asks for Ok, 2 for Cancel and 3 for both. Neither 0 nor 9 gives a button box: 9 is not
        // reduced to the 1 it contains as a bit.
        int buttons;
        bool box;
        bool ok;
        bool cancel;
    };
    for (const Case& c : std::vector<Case>{
             {0, false, false, false}, {1, true, true, false}, {2, true, false, true}, {3, true, true, true}, {9, false, false, false}}) {
        const auto list = makeList(c.buttons);
        QDialogButtonBox* box = list->buttonBox();
        // An assertion, as the box is dereferenced below whenever the case expects one.
        ASSERT_EQ(box != nullptr, c.box) << c.buttons;
        if (!box)
            continue;
        EXPECT_EQ(box->button(QDialogButtonBox::Cancel) != nullptr, c.cancel) << c.buttons;
        QPushButton* ok = box->button(QDialogButtonBox::Ok);
        ASSERT_EQ(ok != nullptr, c.ok) << c.buttons;
        if (!ok)
            continue;
        EXPECT_FALSE(ok->isEnabled());
        list->listWidget()->item(0)->setSelected(true);
        EXPECT_TRUE(ok->isEnabled());
        list->clearSelection();
        EXPECT_FALSE(ok->isEnabled());
    }
}

TEST_F(SelectionList, SelectionModesMapOntoTheList)
{
    struct Case
    {
        int mode;
        QAbstractItemView::SelectionMode view;
    };
    const auto list = makeList();
    EXPECT_EQ(list->listWidget()->selectionMode(), QAbstractItemView::MultiSelection) << "the mode after construction";
    // One list goes through all the modes in this order. 1 comes after 3, so multiple selection
    // has to be set again and is not just left over from construction. For 8, which is no known
    // mode, the view uses multiple selection while selectionMode() still returns the 8 it was
    // given.
    for (const Case& c : std::vector<Case>{{0, QAbstractItemView::SingleSelection},
                                           {2, QAbstractItemView::ExtendedSelection},
                                           {3, QAbstractItemView::NoSelection},
                                           {1, QAbstractItemView::MultiSelection},
                                           {8, QAbstractItemView::MultiSelection}}) {
        list->setSelectionMode(static_cast<QtDataSelectionList::SelectionMode>(c.mode));
        EXPECT_EQ(list->listWidget()->selectionMode(), c.view) << c.mode;
        EXPECT_EQ(list->selectionMode(), c.mode);
    }
}

TEST_F(SelectionList, ADoubleClickNamesTheItemOfTheRow)
{
    const auto list = makeList();
    std::vector<QListWidgetItem*> rows;
    std::vector<Data*> items;
    // The signal has two overloads, one with the row and one with the item, and qOverload picks
    // which is connected. Both must fire once for a double click.
    QObject::connect(list.get(), qOverload<QListWidgetItem*>(&QtDataSelectionList::selectionDoubleClicked),
                     [&rows](QListWidgetItem* row) { rows.push_back(row); });
    QObject::connect(list.get(), qOverload<Data*>(&QtDataSelectionList::selectionDoubleClicked),
                     [&items](Data* item) { items.push_back(item); });
    // The second row, so that handing out the first item regardless of the click would be noticed.
    QListWidgetItem* row = list->listWidget()->item(1);
    // Emits the widget's own signal in place of a mouse event, so the list need not be shown. The
    // lambdas run during the emit, which is why the vectors can be compared straight after it.
    emit list->listWidget()->itemDoubleClicked(row);
    EXPECT_EQ(rows, std::vector<QListWidgetItem*>({row}));
    EXPECT_EQ(items, std::vector<Data*>({study->getData(row->text())}));
}

} // namespace
