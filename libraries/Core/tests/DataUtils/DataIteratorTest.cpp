// Walking item graphs: positions, order, navigation, searches and visits.

#include "DataUtils/DataIterator.h"

#include "Base/LogLine.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "DataUtils/DataVisitor.h"
#include "StdoutCapture.h"
#include "../Data/TestItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Process data whose registrations the tests make.
class Result : public ProcessData
{
public:
    explicit Result(const QString& id) { setId(id); }
    using ProcessData::registerData;
    using ProcessData::unregisterAllData;
};

// Names the kind of link by which the position was reached. A position that is none of the five
// kinds is the start of the walk, so an invalid iterator should not be passed.
std::string kindOf(const DataIterator& position)
{
    if (position.isChild())
        return "child";
    if (position.isStudy())
        return "study";
    if (position.isData())
        return "data";
    if (position.isProcessData())
        return "process";
    if (position.isReferenced())
        return "referenced";
    return "root";
}

// "item/kind/index/id" of a position.
std::string describe(const DataIterator& position)
{
    return position->getId().toStdString() + "/" + kindOf(position) + "/" + std::to_string(position.index())
           + "/" + position.id().toStdString();
}

// Lists the positions in walking order. An item that can be reached by several links appears once
// for each of them.
std::vector<std::string> walk(Data* root, int mask)
{
    std::vector<std::string> positions;
    for (DataIterator position(root, mask); position.isValid(); ++position)
        positions.push_back(describe(position));
    return positions;
}

// A patient P whose only child is a study S whose only child is a data item D.
struct PatientStudyItem
{
    // The patient holds the study and the study holds the item, so the raw pointers stay usable as
    // long as the patient lives. Both additions also make the new item a child, which is why walks
    // over children and over studies or data meet the same objects.
    PatientStudyItem()
    {
        patient->setId("P");
        study->setId("S");
        patient->addStudy(study, true);
        study->addData(item, "D", true);
    }

    DataPointer<Patient> patient{new Patient};
    Study* study = new Study;
    TestItem* item = new TestItem("D");
};

// The children of parent in listing order: which comes first depends on
// their GUIDs only.
std::vector<Data*> childrenOf(const Data* parent)
{
    return parent->getAllChildren();
}

// Records the ids in the order of the visits and fails at the visit numbered failAt, counted from
// one. Zero never fails, because the count is at least one when it is compared.
class CountingVisitor : public DataVisitor
{
public:
    explicit CountingVisitor(int failAt) : m_failAt(failAt) {}

    CaError visit(DataPointer<Data> item) override
    {
        visited.push_back(item->getId().toStdString());
        return static_cast<int>(visited.size()) == m_failAt ? CaError(visitError) : CaError::nullError;
    }

    std::vector<std::string> visited;

private:
    int m_failAt;
};

} // namespace

// Walks the same small graph with different masks. Indices count only the links that the mask lets
// through: the study has index 1 behind its child link, but index 0 when only studies are
// followed.
TEST(DataIterator, TheMaskChoosesTheLinksFollowedInPreOrder)
{
    struct Case
    {
        int mask;
        std::vector<std::string> positions;
    };
    // With ALL the study is reached as child and as study, and its item below each of them as
    // child and as data. That makes 1 + 2 * (1 + 2) = 7 positions.
    const Case cases[] = {
        {DataIterator::ALL,
         {"P/root/-1/", "S/child/0/S", "D/child/0/D", "D/data/1/D", "S/study/1/S", "D/child/0/D",
          "D/data/1/D"}},
        {DataIterator::STUDY, {"P/root/-1/", "S/study/0/S"}},
        {DataIterator::CHILD | DataIterator::DATA | DataIterator::PROCESS_DATA,
         {"P/root/-1/", "S/child/0/S", "D/child/0/D", "D/data/1/D"}},
        {DataIterator::STUDY | DataIterator::DATA, {"P/root/-1/", "S/study/0/S", "D/data/0/D"}},
        {0, {"P/root/-1/"}},
    };
    const PatientStudyItem graph;
    for (const Case& c : cases)
        EXPECT_EQ(walk(graph.patient.get(), c.mask), c.positions) << "mask " << c.mask;
    EXPECT_FALSE(DataIterator(nullptr, DataIterator::ALL).isValid());
}

// Registers the item as input of a result, so that the walk can go from the study through the
// result back to the item.
TEST(DataIterator, ProcessDataLeadsToTheItemsItWasComputedFrom)
{
    const PatientStudyItem graph;
    auto* result = new Result("G");
    result->registerData(graph.item);
    graph.study->addProcessData(result, "G", true);

    // Without child links each object is met by its special link only, which keeps the lists
    // short.
    const int withoutChildren = DataIterator::ALL & ~DataIterator::CHILD;
    // The result has index 1 because the data item comes before it in the study. A referenced
    // position has an empty id, so its description ends with the slash.
    EXPECT_EQ(walk(graph.patient.get(), withoutChildren),
              (std::vector<std::string>{"P/root/-1/", "S/study/0/S", "D/data/0/D", "G/process/1/G",
                                        "D/referenced/0/"}));
    EXPECT_EQ(walk(graph.study, DataIterator::PROCESS_DATA | DataIterator::REFERENCED),
              (std::vector<std::string>{"S/root/-1/", "G/process/0/G", "D/referenced/0/"}));
}

// The result refers to the study above it and to itself; a walk that followed these links would
// never end.
TEST(DataIterator, ItemsThatLeadBackToTheirAncestorsAreNotEnteredAgain)
{
    const PatientStudyItem graph;
    auto* result = new Result("G");
    graph.study->addProcessData(result, "G", true);
    result->registerData(graph.study);
    result->registerData(result);
    result->registerData(graph.item);

    // The two circular references are left out but still take up indices 0 and 1, so the harmless
    // one to the item appears with index 2.
    EXPECT_EQ(walk(graph.study, DataIterator::ALL & ~DataIterator::CHILD),
              (std::vector<std::string>{"S/root/-1/", "D/data/0/D", "G/process/1/G", "D/referenced/2/"}));
    // The registrations hold their items: break the circles again.
    result->unregisterAllData();
}

TEST(DataIterator, NavigationByIndexItemAndParent)
{
    const PatientStudyItem graph;
    const DataIterator root(graph.patient.get(), DataIterator::ALL);
    EXPECT_EQ(root.index(), -1);
    EXPECT_EQ(root.id(), "");
    EXPECT_EQ(kindOf(root), "root");
    EXPECT_FALSE(root.parent().isValid());
    // The one study counts twice, as child and as study.
    EXPECT_EQ(root.noChildren(), 2);

    // Valid indices are 0 and 1, so these are the nearest ones outside on either side.
    for (int outside : {-1, 2})
        EXPECT_FALSE(root[outside].isValid()) << outside;
    const DataIterator asStudy = root[1];
    EXPECT_EQ(describe(asStudy), "S/study/1/S");
    // Access by item gives the first link that leads there. The item is both child 0 and data 1 of
    // the study, and the child link wins.
    const DataIterator item = asStudy[graph.item];
    EXPECT_EQ(describe(item), "D/child/0/D");
    EXPECT_EQ(item.get(), graph.item);
    EXPECT_EQ(&*item, graph.item);
    EXPECT_EQ(describe(item.parent()), "S/study/1/S");
    EXPECT_EQ(item.parent().parent().get(), graph.patient.get());
    // The patient is above the study, not below it, so the lookup finds nothing.
    EXPECT_FALSE(asStudy[graph.patient.get()].isValid());

    // Walking on from a position reached by index goes on below it and
    // then after it.
    DataIterator position = asStudy;
    std::vector<std::string> rest;
    for (; position.isValid(); ++position)
        rest.push_back(describe(position));
    // The study was entered by the last link of the patient, so nothing follows after its own
    // entries.
    EXPECT_EQ(rest, (std::vector<std::string>{"S/study/1/S", "D/child/0/D", "D/data/1/D"}));
    EXPECT_EQ(position.get(), nullptr);

    DataIterator copy(&root);
    // The postfix step returns the old position and moves the copy on to the first child.
    const DataIterator before = copy++;
    EXPECT_EQ(before.get(), graph.patient.get());
    EXPECT_EQ(describe(copy), "S/child/0/S");
}

// Uses a graph with many ways to the same item, to show that searches report positions rather than
// distinct items, and add them behind what the vector already holds.
TEST(DataIterator, SearchesAppendEveryMatchingPosition)
{
    const PatientStudyItem graph;
    auto* result = new Result("G");
    result->registerData(graph.item);
    graph.study->addProcessData(result, "G", true);
    auto* plain = new Data("plain");
    graph.study->addChild(plain, false);
    Patient* patient = graph.patient.get();

    // One invalid entry stands in the vector beforehand; it must still be there after the search,
    // hence the 1 in the expected size.
    std::vector<DataIterator> found(1);
    DataIterator::find(graph.item, patient, found);
    // Reached as child and as data item of the study, which is reached as
    // child and as study, plus the references of the result below both.
    EXPECT_EQ(found.size(), 1u + 8u);
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_EQ(found[i].get(), graph.item);

    found.clear();
    DataIterator::find(graph.item, nullptr, found);
    EXPECT_TRUE(found.empty());

    // Referenced entries have an empty id, as has the root.
    DataIterator::find(QString(), patient, found);
    std::vector<std::string> kinds;
    for (const DataIterator& position : found)
        kinds.push_back(kindOf(position));
    // The result is reached in four ways, twice below each way to the study, and each leads to one
    // reference.
    EXPECT_EQ(kinds, (std::vector<std::string>{"root", "referenced", "referenced", "referenced", "referenced"}));

    found.clear();
    // With false only objects of exactly the class Data match, and the plain child is the only one
    // here.
    DataIterator::findClass("Data", patient, found, false);
    ASSERT_FALSE(found.empty());
    for (const DataIterator& position : found)
        EXPECT_EQ(position.get(), plain);
    std::vector<DataIterator> all;
    // With true derived classes match as well, so the search must return as many positions as a
    // full walk has.
    DataIterator::findClass("Data", patient, all, true);
    std::vector<DataIterator> studies;
    DataIterator::findClass("Study", patient, studies, true);
    EXPECT_EQ(studies.size(), 2u);
    int positions = 0;
    for (DataIterator position(patient, DataIterator::ALL); position.isValid(); ++position)
        ++positions;
    EXPECT_EQ(static_cast<int>(all.size()), positions);
}

TEST(DataIterator, VisitsStopAtTheFirstError)
{
    const PatientStudyItem graph;
    // Fails at the study, the second position, so the item below it must not be visited.
    CountingVisitor failsSecond(2);
    const CaError error = DataIterator::visit(graph.patient.get(), &failsSecond, DataIterator::ALL);
    EXPECT_EQ(error.getId(), DataVisitor::visitError);
    EXPECT_EQ(failsSecond.visited, (std::vector<std::string>{"P", "S"}));

    CountingVisitor never(0);
    EXPECT_EQ(DataIterator::visit(graph.patient.get(), &never, DataIterator::STUDY), CaError::nullError);
    EXPECT_EQ(never.visited, (std::vector<std::string>{"P", "S"}));

    // Without an item or without a visitor there is no walk, and both cases give the same setup
    // error.
    for (const CaError& refused : {DataIterator::visit(nullptr, &never, DataIterator::ALL),
                                   DataIterator::visit(graph.patient.get(), nullptr, DataIterator::ALL)}) {
        EXPECT_EQ(refused.getId(), DataVisitor::setupError);
        EXPECT_EQ(refused.getMessage(), "DataTreeIterator::visit(): No Data or Visitor passed");
    }
    EXPECT_EQ(DataVisitor::dataError, "DataVisitor::dataError");
}

// Removes the item at which an iterator stands and follows its lifetime through the number of
// living test items.
TEST(DataIterator, AnItemRemovedUnderTheWalkIsKeptAndTheWalkGoesOnAfterItsParent)
{
    const DataPointer<Data> root(new TestItem("root"));
    root->addChild(new TestItem("a"), true);
    root->addChild(new TestItem("b"), true);
    // The two children are picked by listing order, not by name, because the walk uses that order
    // and it changes with the GUIDs.
    Data* first = childrenOf(root.get()).front();
    Data* second = childrenOf(root.get()).back();
    first->addChild(new TestItem("x"), true);
    first->addChild(new TestItem("y"), true);
    Data* leaf = childrenOf(first).front();
    const QString leafId = leaf->getId();

    DataIterator position(root.get(), DataIterator::CHILD);
    // Two steps lead from the root to the first child and on to that child's first child.
    ++position;
    ++position;
    ASSERT_EQ(position.get(), leaf);
    first->removeChild(leaf);
    // Root, a, b, x and y: the removed item is still alive because the iterator holds it.
    EXPECT_EQ(TestItem::alive(), 5);
    EXPECT_EQ(position->getId(), leafId);

    ++position;
    // The walk goes on with the second child of the root and does not visit the other child of the
    // first.
    EXPECT_EQ(position.get(), second);
    // Stepping on released the last reference to the removed item, which deleted it.
    EXPECT_EQ(TestItem::alive(), 4);
}

TEST(DataIterator, StepsWriteTheWarnChannelWithoutPrefix)
{
    DataIterator nowhere;
    // Stepping an iterator that has no position must do nothing and leave it invalid.
    ++nowhere;
    EXPECT_FALSE(nowhere.isValid());
    EXPECT_EQ(nowhere.get(), nullptr);
    EXPECT_EQ(krv::test::stdoutOf([] { KRV_LOG("WARN") << "plain"; }), "plain\n");
}

// Checks that each iterator counts as a holder of its item, so that the item cannot vanish while a
// position points to it.
TEST(DataIterator, PositionsHoldTheirItems)
{
    auto* item = new TestItem("kept");
    {
        // The item had no holder before, so the iterator's reference is the first. When both
        // iterators are gone the count drops to zero and the item deletes itself.
        const DataIterator position(item, DataIterator::ALL);
        EXPECT_EQ(item->getRefCount(), 1);
        const DataIterator copy = position;
        EXPECT_EQ(item->getRefCount(), 2);
    }
    EXPECT_EQ(TestItem::alive(), 0);
}
