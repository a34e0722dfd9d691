/*
 * Builds small trees of data items, prints them through DataOutput::output and compares the
 * captured standard output, line by line, with text put together by line(). The trees hold the
 * cases where an item is reached more than once: a shared child, a registered item, the data of a
 * study and a cycle. Each expected reference count is one above the number of holders that the
 * test sets up, because the item is also held while it is printed.
 */
#include "DataUtils/DataOutput.h"

#include "../Data/TestItem.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using krv::test::stdoutOf;

namespace {

// The using declaration makes registerData public here, so a test can register items from outside
// the class.
class Result : public ProcessData
{
public:
    explicit Result(const QString& id) { setId(id); }
    using ProcessData::registerData;
};

// A newline at the end of the output adds no empty last entry, because getline fails once nothing
// is left to read.
std::vector<std::string> printed(Data* item, bool expandRepeats)
{
    std::istringstream text(stdoutOf([&] { DataOutput::output(item, expandRepeats); }));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::string addressOf(const Data* item)
{
    std::ostringstream text;
    text << std::hex << reinterpret_cast<quintptr>(item);
    return text.str();
}

// The expected line of an item: number, indentation, the rest.
std::string line(int number, int level, const std::string& id, const Data* item, const std::string& kind,
                 int count, const std::string& end = "")
{
    std::ostringstream text;
    // The width holds for the next insertion only, so it pads the number and nothing after it:
    // number 2 at level 2 gives four spaces, "2: ", four more spaces and the id.
    text.width(5);
    text << number;
    text << ": " << std::string(2 * level, ' ') << id << " (" << item->getClassId() << ") (" << kind
         << ") Ref count: " << count << " Address: " << addressOf(item) << end;
    return text.str();
}

// root holds first and second (in child order), both hold shared, which
// holds leaf.
struct SharedTree
{
    SharedTree()
        : root(new TestItem("root")), shared(new TestItem("shared")), leaf(new TestItem("leaf"))
    {
        root->addChild(new TestItem, true);
        root->addChild(new TestItem, true);
        // The ids are given after root has been asked for its order, so first is the child printed
        // first, whatever order root keeps its children in.
        const std::vector<Data*> children = root->getAllChildren();
        first = children[0];
        second = children[1];
        first->setId("first");
        second->setId("second");
        first->addChild(shared, true);
        second->addChild(shared, true);
        shared->addChild(leaf, true);
    }

    // Holds the whole tree; the raw pointers below stay valid as long as the tree under root is
    // left as it is.
    DataPointer<Data> root;
    Data* first;
    Data* second;
    Data* shared;
    Data* leaf;
};

} // namespace

TEST(DataOutput, ASharedItemIsExpandedOnceUnlessRepeatsAreExpanded)
{
    SharedTree tree;
    const std::string head[] = {
        line(0, 0, "Top Level", tree.root.get(), "T", 2),
        line(1, 1, "first", tree.first, "C", 2),
        line(2, 2, "shared", tree.shared, "C", 3),
        line(3, 3, "leaf", tree.leaf, "C", 2),
        line(4, 1, "second", tree.second, "C", 2),
    };
    const std::vector<std::string> referredBack{
        line(5, 2, "shared", tree.shared, "C", 3, " See line 2"),
    };
    const std::vector<std::string> expandedAgain{
        line(5, 2, "shared", tree.shared, "C", 3),
        line(6, 3, "leaf", tree.leaf, "C", 2),
    };
    for (const bool expandRepeats : {false, true}) {
        std::vector<std::string> expected(std::begin(head), std::end(head));
        const std::vector<std::string>& tail = expandRepeats ? expandedAgain : referredBack;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(printed(tree.root.get(), expandRepeats), expected) << expandRepeats;
    }
}

TEST(DataOutput, RegisteredItemsFollowTheChildrenOfAResult)
{
    DataPointer<Data> root(new TestItem("root"));
    auto* result = new Result("result");
    auto* source = new TestItem("source");
    root->addChild(result, true);
    result->addChild(source, true);
    const DataPointer<Data> outside(new TestItem("outside"));
    // outside is printed with 3: its DataPointer, this registration and the reference held while
    // printing. source also gets 3, as a child that is registered too.
    result->registerData(outside.get());
    result->registerData(source);

    // A registered item printed before shows how it was first met.
    EXPECT_EQ(printed(root.get(), false), (std::vector<std::string>{
                                              line(0, 0, "Top Level", root.get(), "T", 2),
                                              line(1, 1, "result", result, "C", 2),
                                              line(2, 2, "source", source, "C", 3),
                                              line(3, 2, "", outside.get(), "RD", 3),
                                              line(4, 2, "source", source, "C", 3, " See line 2"),
                                          }));
}

TEST(DataOutput, StudiesAndTheirDataAreReferredBackToAfterTheChildren)
{
    DataPointer<Patient> patient(new Patient);
    auto* study = new Study;
    study->setId("visit");
    patient->addStudy(study, true);
    auto* scan = new TestItem("scan");
    study->addData(scan, "", true);
    study->addProcessData(new Result("segmentation"), "", true);

    // The data items are printed again with the study section, the process
    // data items are not; the study again with the patient section.
    const std::vector<Data*> children = study->getAllChildren();
    std::vector<std::string> expected{
        line(0, 0, "Top Level", patient.get(), "T", 2),
        line(1, 1, "visit", study, "C", 2),
    };
    for (Data* child : children)
        expected.push_back(line(static_cast<int>(expected.size()), 2, child->getId().toStdString(), child, "C", 2));
    // The two children take the numbers 2 and 3 in child order, so the place of scan decides which
    // line its second printing refers to.
    const std::string scanLine = children.front() == scan ? "2" : "3";
    expected.push_back(line(4, 2, "scan", scan, "C", 2, " See line " + scanLine));
    expected.push_back(line(5, 1, "visit", study, "C", 2, " See line 1"));
    EXPECT_EQ(printed(patient.get(), false), expected);
}

TEST(DataOutput, AnItemBelowItselfIsOnlyReferredBackToEvenWhenRepeatsAreExpanded)
{
    DataPointer<Data> root(new TestItem("root"));
    auto* child = new TestItem("child");
    root->addChild(child, true);
    child->addChild(root.get(), true);
    for (const bool expandRepeats : {false, true}) {
        EXPECT_EQ(printed(root.get(), expandRepeats), (std::vector<std::string>{
                                                          line(0, 0, "Top Level", root.get(), "T", 3),
                                                          line(1, 1, "child", child, "C", 2),
                                                          line(2, 2, "Top Level", root.get(), "T", 3, " See line 0"),
                                                      }))
            << expandRepeats;
    }
    // root and child hold each other; without this step the cycle would keep both alive after the
    // DataPointer is gone.
    child->removeChild(root.get());
}

TEST(DataOutput, PrintingNothingOrAnItemNobodyHoldsChangesNothing)
{
    EXPECT_EQ(stdoutOf([] { DataOutput::output(nullptr, false); }), "");

    // This item lives on the stack, so giving up the last reference must not delete it: output
    // shows a count of 1, and afterwards the count is 0 and the item still exists.
    TestItem alone("alone");
    EXPECT_EQ(printed(&alone, false), std::vector<std::string>{line(0, 0, "Top Level", &alone, "T", 1)});
    EXPECT_EQ(alone.getRefCount(), 0);
    EXPECT_EQ(TestItem::alive(), 1);
}
