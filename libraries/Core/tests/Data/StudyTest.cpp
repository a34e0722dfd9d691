// Studies: their data and process data, dates and stored form.

#include "Data/Study.h"

#include "Announcements.h"
#include "Data/DataPointer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/ProcessData.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using krv::test::addItemNode;
using krv::test::itemNode;
using krv::test::savedTree;

namespace {

// Both warnings are searched for in the captured output, so they must match the printed text
// character by character.
const char* const dataWarning = "Data items with an empty ID are obsolete and should not be attached to a parent.";
const char* const processDataWarning =
    "Processdata items with an empty ID are obsolete and should not be attached to a parent.";

// Counts how often piece occurs in text. The search goes on one character after each hit, so
// overlapping hits count too: "aa" occurs twice in "aaa".
int occurrences(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Date and time go into the node as raw text, so a test can store forms that a Study would not
// write itself. The institution is fixed.
DataTreeNode* addStudyNode(DataTree& tree, const QString& date, const QString& time)
{
    DataTreeNode* node = addItemNode(tree.getRootNode(), "Study", "Study");
    node->insertAttribute("m_date", date);
    node->insertAttribute("m_time", time);
    node->insertAttribute("m_institution", "Eye Clinic");
    return node;
}

// An item node as files of the second version hold it: no id of its own.
DataTreeNode* addOldMemberNode(DataTreeNode* parent, const QString& id, const QString& classId)
{
    // The id is only the name of the member node. In contrast to addItemNode, no "Data::m_id" and
    // no "GUID" attribute is written, and the version is 2.
    DataTreeNode* node = parent->insertMemberNode(id);
    node->setClassId(classId);
    node->insertAttribute("DataVersion", "2");
    node->insertAttribute("UriNo", "0");
    return node;
}

// Loads a study and reports an error as a test failure without stopping the test. A caller that
// goes on to use the result should check the pointer first.
DataPointer<Study> loadedFrom(DataTreeNode* node)
{
    QMap<QString, Data*> loadedItems;
    CaError error;
    DataPointer<Study> study(TestItem::loadFromNode(node, loadedItems, error));
    EXPECT_EQ(error, CaError::nullError) << error.toString();
    return study;
}

// Keeps the order of the items, so a test that does not rely on that order has to sort the result.
std::vector<QString> idsOf(const std::vector<Data*>& items)
{
    std::vector<QString> ids;
    for (const Data* item : items)
        ids.push_back(item->getId());
    return ids;
}

} // namespace

TEST(Study, ItemsKeepTheirOwnIdsAndItemsWithoutOneAreNamedWithAWarning)
{
    const DataPointer<Study> study(new Study);
    // This item has an id, so the name passed to addData is dropped and no warning is due. The
    // other two have none: they take the passed name, and each causes one warning of its kind.
    auto* named = new TestItem("scan");
    auto* unnamed = new TestItem;
    auto* result = new ProcessData;

    // The warnings go to standard output, so the calls run inside the capture. The counts below
    // therefore cover exactly these three calls.
    const std::string log = krv::test::stdoutOf([&] {
        study->addData(named, "ignored", true);
        study->addData(unnamed, "given", false);
        study->addProcessData(result, "segmentation", true);
    });
    EXPECT_EQ(named->getId(), "scan");
    EXPECT_EQ(unnamed->getId(), "given");
    EXPECT_EQ(result->getId(), "segmentation");
    EXPECT_EQ(occurrences(log, dataWarning), 1) << log;
    EXPECT_EQ(occurrences(log, processDataWarning), 1) << log;
    // The persistent flag can be asked for by id or by item, and both ways are used here.
    EXPECT_TRUE(study->isDataPersistent("scan"));
    EXPECT_FALSE(study->isDataPersistent(unnamed));
    EXPECT_TRUE(study->isProcessDataPersistent(result));
    study->setProcessDataPersistent("segmentation", false);
    EXPECT_FALSE(study->isProcessDataPersistent("segmentation"));
}

TEST(Study, DataAndProcessDataAreTheChildrenSplitByClass)
{
    const DataPointer<Study> study(new Study);
    study->addData(new TestItem("scan"), "", true);
    auto* result = new ProcessData;
    result->setId("segmentation");
    study->addProcessData(result, "", true);

    // The vector starts with two entries so that a getter that appends would be caught: after
    // getAllData it must hold only "scan", not three items.
    std::vector<Data*> items{result, result};
    study->getAllData(items);
    EXPECT_EQ(idsOf(items), std::vector<QString>{"scan"});
    study->getAllProcessData(items);
    EXPECT_EQ(items, std::vector<Data*>{result});
    // The count covers both kinds: one data item and one process data item give 2.
    EXPECT_EQ(study->dataCount(), 2);
    // getData finds a child of either kind, whereas getProcessData gives null for an id that
    // belongs to an item of another class.
    EXPECT_EQ(study->getData("segmentation"), result);
    EXPECT_EQ(study->getProcessData("segmentation"), result);
    EXPECT_EQ(study->getProcessData("scan"), nullptr);
    EXPECT_EQ(study->getDataId(result), "segmentation");

    // Both removals of everything take data and process data alike.
    study->removeAllProcessData();
    // Zero means that "scan" went too, although the call names only process data.
    EXPECT_EQ(study->dataCount(), 0);
}

TEST(Study, RemovalByIdAnnouncesForDataButNotForProcessData)
{
    krv::test::Announcements announcements;
    const DataPointer<Study> study(new Study);
    study->setId("study");
    study->addData(new TestItem("scan"), "", true);
    auto* result = new ProcessData;
    result->setId("segmentation");
    study->addProcessData(result, "", true);
    // Watching starts after the items were added, so their own announcements do not show up in the
    // lines.
    announcements.watch(*study);

    // An unknown id changes nothing and announces nothing. The removal after it does take the
    // process data away, which only the count of 1 reveals.
    study->removeData("nothing");
    study->removeProcessData("segmentation");
    EXPECT_TRUE(announcements.take().empty());
    EXPECT_EQ(study->dataCount(), 1);

    study->removeData("scan");
    // The order is part of the expectation: first the two signal lines, then the two events. The
    // removal names the child, while the content event carries null.
    EXPECT_EQ(announcements.take(),
              (std::vector<std::string>{"study childRemoved scan", "study contentChanged",
                                        "study event Data::CHILD_REMOVED scan",
                                        "study event Data::CONTENT_CHANGED null"}));
    EXPECT_EQ(study->dataCount(), 0);
}

TEST(Study, DatesAndTimesAreReadInTheIsoAndTheTextForm)
{
    struct Case
    {
        const char* date;
        const char* time;
        QDate expectedDate;
        QTime expectedTime;
    };
    // The second row checks that milliseconds are read. Text in neither form, such as
    // "20.05.2019", and empty text give a null date or time, but the load itself still succeeds.
    const Case cases[] = {
        {"2019-05-20", "08:15:30", QDate(2019, 5, 20), QTime(8, 15, 30)},
        {"2019-05-20", "08:15:30.250", QDate(2019, 5, 20), QTime(8, 15, 30, 250)},
        // Older files hold Qt's text form.
        {"Mon May 20 2019", "08:15:30", QDate(2019, 5, 20), QTime(8, 15, 30)},
        {"20.05.2019", "8 o'clock", QDate(), QTime()},
        {"", "", QDate(), QTime()},
    };
    for (const Case& c : cases) {
        // Each case gets its own tree, so its node is the only study below the root.
        DataTree tree;
        const DataPointer<Study> study = loadedFrom(addStudyNode(tree, c.date, c.time));
        ASSERT_TRUE(study) << c.date;
        EXPECT_EQ(study->getDate(), c.expectedDate) << c.date;
        EXPECT_EQ(study->getTime(), c.expectedTime) << c.time;
        EXPECT_EQ(study->getInstitution(), "Eye Clinic");
    }
}

TEST(Study, FieldsAndPersistentItemsSurviveSavingAndLoading)
{
    const DataPointer<Study> study(new Study);
    study->setId("visit");
    study->setDate(QDate(2021, 2, 28));
    // The 7 milliseconds are there on purpose: a stored form with whole seconds only would lose
    // them and fail the comparison below.
    study->setTime(QTime(23, 59, 58, 7));
    // Characters with a meaning in markup must come back unchanged.
    study->setInstitution("Clinic <A & B>");
    study->addData(new TestItem("scan"), "", true);
    // Not persistent, so this item must be missing after loading. The check below expects "scan"
    // alone.
    study->addData(new TestItem("preview"), "", false);
    auto* result = new ProcessData;
    result->setId("segmentation");
    study->addProcessData(result, "", true);

    // The tree stays in a variable because itemNode returns a pointer into it.
    const DataTree tree = savedTree(*study);
    const DataPointer<Study> loaded = loadedFrom(itemNode(tree));
    EXPECT_EQ(loaded->getId(), "visit");
    EXPECT_EQ(loaded->getDate(), QDate(2021, 2, 28));
    EXPECT_EQ(loaded->getTime(), QTime(23, 59, 58, 7));
    EXPECT_EQ(loaded->getInstitution(), "Clinic <A & B>");
    std::vector<Data*> items;
    loaded->getAllData(items);
    EXPECT_EQ(idsOf(items), std::vector<QString>{"scan"});
    loaded->getAllProcessData(items);
    EXPECT_EQ(idsOf(items), std::vector<QString>{"segmentation"});
}

// Each round leaves out one of the three attributes and stores the other two empty. Empty values
// load without an exception, so the throw can only come from the absent one.
TEST(Study, RequiredFieldsMissingThrow)
{
    const char* const fields[] = {"m_date", "m_time", "m_institution"};
    for (const char* missing : fields) {
        DataTree tree;
        DataTreeNode* node = addItemNode(tree.getRootNode(), "Study", "Study");
        for (const char* field : fields) {
            if (QString(field) != missing)
                node->insertAttribute(field, "");
        }
        QMap<QString, Data*> loadedItems;
        CaError error;
        // A missing field is reported by an exception and not through the error argument.
        EXPECT_THROW(TestItem::loadFromNode(node, loadedItems, error), std::exception) << missing;
    }
}

TEST(Study, ItemsInMemberNodesAreAttachedAndStrayOnesLetGo)
{
    DataTree tree;
    DataTreeNode* node = addStudyNode(tree, "2019-05-20", "08:15:30");
    DataTreeNode* data = node->insertMemberNode("m_data");
    addOldMemberNode(data, "scan", "TestItem");
    // Stored under "m_data" but of the process data class. It is expected among the process data
    // afterwards, because the class decides and not the member node it came from.
    addOldMemberNode(data, "result", "ProcessData");
    DataTreeNode* processData = node->insertMemberNode("m_processData");
    addOldMemberNode(processData, "segmentation", "ProcessData");
    // No process data: not attached, and not kept alive by anyone.
    DataTreeNode* stray = addOldMemberNode(processData, "stray", "TestItem");
    // The child makes a leak of the stray item easier to notice: if stray stayed alive with it,
    // the count would be 3 instead of 1.
    addItemNode(stray, "strayChild");

    {
        // The inner block ends the life of the study, so the count after it shows whether its
        // items were freed as well.
        const DataPointer<Study> study = loadedFrom(node);
        ASSERT_TRUE(study);
        std::vector<Data*> items;
        study->getAllData(items);
        EXPECT_EQ(idsOf(items), std::vector<QString>{"scan"});
        study->getAllProcessData(items);
        std::vector<QString> ids = idsOf(items);
        // Sorted because the order of items from the two member nodes is not what is tested.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<QString>{"result", "segmentation"}));
        EXPECT_TRUE(study->isDataPersistent("scan"));
        // Only "scan" is left while the study still exists, so the stray item and its child were
        // freed during loading, not with the study.
        EXPECT_EQ(TestItem::alive(), 1);
    }
    // The counter is shared by the whole test program, so this also needs earlier tests to have
    // freed their items.
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(Study, CopiesAreFreshItemsWithTheSameFields)
{
    const DataPointer<Study> study(new Study);
    study->setId("visit");
    study->setDate(QDate(2000, 1, 1));
    study->setTime(QTime(12, 0));
    study->setInstitution("here");
    study->addData(new TestItem("scan"), "", true);

    // The copy constructor takes date, time and institution only. Id, children and GUID are not
    // taken over.
    const DataPointer<Study> copy(new Study(*study));
    EXPECT_EQ(copy->getId(), "");
    EXPECT_EQ(copy->getDate(), QDate(2000, 1, 1));
    EXPECT_EQ(copy->getTime(), QTime(12, 0));
    EXPECT_EQ(copy->getInstitution(), "here");
    EXPECT_EQ(copy->dataCount(), 0);
    EXPECT_NE(copy->getGUID(), study->getGUID());

    const DataPointer<Study> assigned(new Study);
    *assigned = *study;
    EXPECT_EQ(assigned->getInstitution(), "here");
    // Assignment differs from copying here: the child comes along.
    EXPECT_EQ(assigned->dataCount(), 1);
    EXPECT_TRUE(study->isA("Study"));
    EXPECT_TRUE(study->isA("Data"));
    EXPECT_FALSE(study->isA("ProcessData"));
}
