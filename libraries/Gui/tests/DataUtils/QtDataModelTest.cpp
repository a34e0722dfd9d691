// The item model of a patient tree: its rows with and without group rows,
// how it follows added and removed items, and how its configuration shapes
// texts, colours and columns.

#include "DataUtils/QtDataModel.h"

#include "AppBase/QtScreenShotData.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "Data/UnknownData.h"
#include "QtPrinters.h"
#include "SampleRepository.h"
#include "SampleResult.h"
#include "StoredItems.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using krv::test::SampleRepository;

namespace {

// Collects what the model tester reports.
class ModelFailures
{
public:
    // Qt has one message handler for the whole process, so the one found here is kept and put back
    // at the end. While this object lives, messages reach handle() and are not passed on to the
    // earlier handler.
    ModelFailures() { m_previous = qInstallMessageHandler(&ModelFailures::handle); }
    ~ModelFailures() { qInstallMessageHandler(m_previous); }
    // A copy would put the earlier handler back when it goes, while the first object still counts
    // on its own being installed.
    ModelFailures(const ModelFailures&) = delete;
    ModelFailures& operator=(const ModelFailures&) = delete;

    // Swapping with an empty list hands out the failures and clears the store in one step, so a
    // second call returns just what came in since. The store is static: what a test does not take
    // stays there for the next take() in the same process.
    static QStringList take()
    {
        QStringList taken;
        taken.swap(failures());
        return taken;
    }

private:
    // handle() is a plain function without an object to write to, hence the static list, which is
    // built on first use.
    static QStringList& failures()
    {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // The tester words its findings as "FAIL! ..." and, in Warning mode, sends them as
        // warnings. Other messages, and debug output that happens to contain the word, are dropped
        // here.
        if (type != QtDebugMsg && message.contains(QLatin1String("FAIL")))
            failures() << message;
    }

    // May be null, which qInstallMessageHandler() takes as Qt's default handler.
    QtMessageHandler m_previous = nullptr;
};

// The rows below parent, one line each, indented by depth. The rows of data
// items are sorted among themselves (their order follows their GUIDs);
// group rows keep theirs.
QStringList rows(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex(), int depth = 0)
{
    // One entry per child: its own line first, then the lines of its whole subtree, so that
    // sorting moves a row together with what is below it.
    std::vector<QStringList> children;
    bool onlyItems = true;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // Group rows are enabled but not selectable, which is how they are told from data items. A
        // single group row among the siblings switches the sorting off for that level.
        onlyItems = onlyItems && (model.flags(index) & Qt::ItemIsSelectable);
        // Two spaces per level: with group rows "Studies" has none, "Study_0 (Study)" two, "Data
        // Items" four and "Fundus (KeyValueData)" six. The expected texts of the tests below rely
        // on this.
        QStringList lines = {QString(depth * 2, ' ') + index.data().toString()};
        lines << rows(model, index, depth + 1);
        children.push_back(lines);
    }
    // Comparing the first lines is enough, as siblings share the same indent and differ in their
    // own text.
    if (onlyItems)
        std::sort(children.begin(), children.end(), [](const QStringList& a, const QStringList& b) { return a.first() < b.first(); });
    QStringList all;
    for (const QStringList& child : children)
        all << child;
    return all;
}

// Joins the lines into one string for comparison, so that a mismatch prints as a readable block.
// Expected and actual rows both pass through here, so the added line breaks cancel out.
std::string text(const QStringList& lines)
{
    return "\n" + lines.join('\n').toStdString() + "\n";
}

// The order of the members matters. The sample is built first and goes last, so its items outlive
// the model that shows them; the message handler is in place before the tester starts checking the
// model and stays until the tester is gone.
class DataModel : public ::testing::Test
{
protected:
    // Builds a new configuration each time and sets it before the data. A second call in the same
    // test switches the model that is already showing the patient, so the change itself is under
    // the tester's eyes too.
    void show(bool groups)
    {
        DataPointer<DataModelConfig> config(new DataModelConfig);
        config->setDisplayParentItemsEnabled(groups);
        model.setConfiguration(config);
        model.setData(DataPointer<Data>(sample.jane()));
    }

    Study* study(const QString& id) const { return SampleRepository::study(sample.jane(), id); }

    SampleRepository sample;
    QtDataModel model;
    ModelFailures failures;
    // Warning mode turns a broken model rule into a message that ModelFailures collects, where
    // Fatal mode would end the program. The tester repeats its checks whenever the model signals a
    // change.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};
};

// The same patient is shown both ways by one model. With group rows, empty groups are listed as
// well, such as "Process Data" and "Children" of Study_1. Without them the items move up directly
// below their study; the line "     (KeyValueData)" is four spaces of indent for depth 2, an empty
// name, and the space before the class.
TEST_F(DataModel, ShowsAPatientTreeWithOrWithoutGroupRows)
{
    show(true);
    EXPECT_EQ(text(rows(model)), text({
                                     "Studies",
                                     "  Study_0 (Study)",
                                     "    Data Items",
                                     "      Fundus (KeyValueData)",
                                     "      Scan (KeyValueData)",
                                     "    Process Data",
                                     "      Segmentation (SampleResult)",
                                     "    Children",
                                     "  Study_1 (Study)",
                                     "    Data Items",
                                     "      Notes (KeyValueData)",
                                     "    Process Data",
                                     "    Children",
                                     "Children",
                                 }));

    show(false);
    EXPECT_EQ(text(rows(model)), text({
                                     "Study_0 (Study)",
                                     "  Fundus (KeyValueData)",
                                     "  Scan (KeyValueData)",
                                     "  Segmentation (SampleResult)",
                                     "     (KeyValueData)",
                                     "Study_1 (Study)",
                                     "  Notes (KeyValueData)",
                                 }))
        << "without group rows a process data item shows what is registered in it";
    EXPECT_TRUE(ModelFailures::take().isEmpty());
}

// With group rows shown (true) and hidden (false).
class DataModelUpdates : public DataModel, public ::testing::WithParamInterface<bool>
{
};

// Changes the patient step by step while it is shown, without setting the data again, so the rows
// can be right only if the model follows the items' own changes.
TEST_P(DataModelUpdates, FollowAddedAndRemovedItems)
{
    show(GetParam());
    // An item of a study stands at depth 3 below "Studies", the study and its group row, hence six
    // spaces; without group rows it stands at depth 1, hence two.
    const QString indent = GetParam() ? "      " : "  ";
    // Reads the model anew on each call, so every check sees the state after the change just
    // before it.
    const auto shown = [this] { return rows(model); };

    study("Study_1")->addData(new KeyValueData("Added"), QString(), true);
    EXPECT_TRUE(shown().contains(indent + "Added (KeyValueData)")) << text(shown());

    study("Study_1")->addProcessData(new SampleResult("Result"), QString(), true);
    EXPECT_TRUE(shown().contains(indent + "Result (SampleResult)")) << text(shown());

    // A new study shows the items added to it later.
    auto* third = new Study;
    third->setId("Study_2");
    sample.jane()->addStudy(third, true);
    // Added after the study has entered the tree; AStudyAddedWithItemsShowsThem covers the
    // opposite order.
    third->addData(new KeyValueData("Later"), QString(), true);
    EXPECT_TRUE(shown().contains(indent + "Later (KeyValueData)")) << text(shown());

    study("Study_1")->removeData(study("Study_1")->getData("Notes"));
    EXPECT_FALSE(shown().contains(indent + "Notes (KeyValueData)")) << text(shown());

    // The study goes with every row below it.
    sample.jane()->removeStudy(study("Study_0"));
    // One string, so that a name is found at whatever depth it is left. The separator keeps the
    // end of one row and the start of the next from forming a match.
    const QString left = shown().join('|');
    for (const char* gone : {"Study_0", "Fundus", "Scan", "Segmentation"})
        EXPECT_FALSE(left.contains(gone)) << gone << text(shown());
    // A study that stays proves that the rows were not simply all dropped.
    EXPECT_TRUE(left.contains("Study_2 (Study)")) << text(shown());

    // Compared with an empty list, not just tested for emptiness, so that a failure prints the
    // tester's messages.
    EXPECT_EQ(ModelFailures::take(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(GroupRows, DataModelUpdates, ::testing::Bool());

// The item is in the study before the patient gets it, as with a study read from a file: the model
// has to pick up the whole subtree on one addition.
TEST_F(DataModel, AStudyAddedWithItemsShowsThem)
{
    show(true);
    DataPointer<Study> loaded(new Study);
    loaded->setId("Study_9");
    loaded->addData(new KeyValueData("Brought"), QString(), true);
    sample.jane()->addStudy(loaded.get(), true);
    EXPECT_TRUE(rows(model).contains("      Brought (KeyValueData)")) << text(rows(model));
    EXPECT_TRUE(ModelFailures::take().isEmpty());
}

// Items held by the patient itself (a picture of Create Screenshot, an item
// of a class this program does not know, a lab's) are no studies: listed
// apart from them, shown with the class they were stored as, also when they
// are added while shown, and no study is theirs.
TEST_F(DataModel, ItemsOfThePatientItselfAreListedApartFromItsStudiesUnderTheirClass)
{
    auto* picture = new QtScreenShotData;
    picture->setId("SCD_Shot");
    sample.jane()->addChild(picture, true);
    auto* marks = new UnknownData("LabMarks");
    marks->setId("Marks");
    sample.jane()->addChild(marks, true);

    show(true);
    // The part of the tree that the patient's own items must leave untouched. Its "Children" rows
    // are those of the studies, indented by four spaces.
    const QStringList studyRows = {
        "  Study_0 (Study)",  "    Data Items", "      Fundus (KeyValueData)", "      Scan (KeyValueData)",
        "    Process Data",   "      Segmentation (SampleResult)",          "    Children",
        "  Study_1 (Study)",  "    Data Items", "      Notes (KeyValueData)", "    Process Data",
        "    Children",
    };
    EXPECT_EQ(text(rows(model)),
              text(QStringList{"Studies"} + studyRows
                   + QStringList{"Children", "  Marks (LabMarks)", "  SCD_Shot (QtScreenShotData)"}));
    const QModelIndex pictureRow = model.index(DataPointer<Data>(picture));
    ASSERT_TRUE(pictureRow.isValid());
    EXPECT_EQ(model.study(pictureRow), nullptr);
    // The row of a child takes a colour of its own from the configuration, distinct from the
    // study, data and process data colours checked in TextsColoursAndFlagsFollowTheKindOfRow.
    EXPECT_EQ(pictureRow.data(Qt::BackgroundRole).value<QColor>(), model.configuration()->childBackgroundColor());

    auto* later = new QtScreenShotData;
    later->setId("SCD_Later");
    sample.jane()->addChild(later, true);
    const QStringList shown = rows(model);
    // indexOf() compares whole strings, so the unindented "Children" matches the patient's group
    // and not the "    Children" of a study. The search may start at 1 because row 0 is "Studies";
    // everything from the match to the end belongs to the group.
    EXPECT_EQ(shown.mid(shown.indexOf("Children", 1)),
              QStringList({"Children", "  Marks (LabMarks)", "  SCD_Later (QtScreenShotData)",
                           "  SCD_Shot (QtScreenShotData)"}))
        << text(shown);
    // Counted over the whole tree: the check above would not notice a second row of the same item
    // among the studies.
    EXPECT_EQ(shown.count("  SCD_Later (QtScreenShotData)"), 1) << text(shown);

    show(false);
    // The pattern keeps lines that begin without a space, which are the top-level rows. They come
    // sorted by text, so "SCD_Shot" stands before "Study_0" because "C" sorts before "t".
    EXPECT_EQ(rows(model).filter(QRegularExpression("^\\S")),
              QStringList({"Marks (LabMarks)", "SCD_Later (QtScreenShotData)", "SCD_Shot (QtScreenShotData)",
                           "Study_0 (Study)", "Study_1 (Study)"}))
        << text(rows(model));
    EXPECT_TRUE(ModelFailures::take().isEmpty());
}

// Goes both ways, from an item to its row and from a row back to its item and study, and covers
// the rows and items for which there is no answer.
TEST_F(DataModel, FindsTheRowOfAnItemAndTheStudyOfARow)
{
    show(true);
    Study* first = study("Study_0");
    Data* scan = first->getData("Scan");
    const QModelIndex scanRow = model.index(DataPointer<Data>(scan));
    ASSERT_TRUE(scanRow.isValid());
    EXPECT_EQ(model.data(scanRow).get(), scan);
    EXPECT_EQ(model.study(scanRow), first);
    EXPECT_EQ(model.study(scanRow.parent()), first) << "a group row lies below the study too";
    EXPECT_EQ(model.study(model.index(0, 0)), nullptr) << "the \"Studies\" group lies above every study";
    // A group row stands for no data item, so the pointer is null.
    EXPECT_FALSE(model.data(model.index(0, 0)));
    EXPECT_FALSE(model.index(DataPointer<Data>(sample.jane())).isValid()) << "the shown item has no row";
    EXPECT_FALSE(model.index(DataPointer<Data>(new KeyValueData("elsewhere"))).isValid());

    show(false);
    // The scan also appears under the segmentation that registered it.
    const QModelIndex segmentation = model.index(DataPointer<Data>(sample.segmentation()));
    // Without group rows the first child of the segmentation is the registered scan, so one item
    // has two rows: this one and its own below the study. Both lead back to the same item and the
    // same study.
    const QModelIndex registered = model.index(0, 0, segmentation);
    EXPECT_EQ(model.data(registered).get(), scan);
    EXPECT_EQ(model.study(registered), first);
}

// Takes one row of each kind and compares its texts, colours and flags with the configuration that
// the model really holds, not with fixed colours.
TEST_F(DataModel, TextsColoursAndFlagsFollowTheKindOfRow)
{
    show(true);
    const DataPointer<DataModelConfig> config = model.configuration();
    const QModelIndex study0 = model.index(DataPointer<Data>(study("Study_0")));
    // Below a study the groups come as "Data Items" at row 0 and "Process Data" at row 1; the
    // indexes here depend on that order.
    const QModelIndex dataItems = model.index(0, 0, study0);
    const QModelIndex processData = model.index(1, 0, study0);
    const QModelIndex segmentation = model.index(0, 0, processData);

    EXPECT_EQ(model.index(0, 1).data(), QVariant()) << "group rows have text in column 0 only";
    EXPECT_EQ(model.index(0, 1).data(Qt::BackgroundRole).value<QColor>(), config->studyBackgroundColor());
    // The expected text is formatted by Qt at run time, so the check depends on the date stored in
    // the sample and not on one spelling of it.
    EXPECT_EQ(study0.siblingAtColumn(1).data().toString(), QDate(2019, 5, 20).toString(Qt::TextDate));
    EXPECT_EQ(study0.siblingAtColumn(2).data().toString(), QTime(8, 15, 30).toString(Qt::TextDate));
    EXPECT_EQ(study0.data(Qt::BackgroundRole).value<QColor>(), config->studyBackgroundColor());
    // Whether this row is Fundus or Scan depends on their GUIDs; the colour is the same for both.
    EXPECT_EQ(model.index(0, 0, dataItems).data(Qt::BackgroundRole).value<QColor>(), config->dataBackgroundColor());
    EXPECT_EQ(segmentation.data(Qt::BackgroundRole).value<QColor>(), config->processDataBackgroundColor());
    EXPECT_EQ(model.index(0, 1, dataItems).data(), QVariant()) << "items other than patients and studies have no date";
    EXPECT_EQ(processData.data(Qt::BackgroundRole).value<QColor>(), config->processDataBackgroundColor());
    EXPECT_EQ(processData.data(Qt::ToolTipRole), QVariant());

    // Leaving out ItemIsSelectable marks a group row, and rows() above depends on exactly this
    // difference.
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(study0), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model.columnCount(), 3);
    // Children hang below column 0 alone, as item views expect, so the "Studies" row has none when
    // asked through column 1.
    EXPECT_EQ(model.rowCount(model.index(0, 1)), 0);
}

TEST_F(DataModel, AColourChangeRebuildsTheRowsInTheNewColour)
{
    show(true);
    // Created after show(), whose own resets would otherwise be counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Changes the configuration in place, without a new setConfiguration(): the model has to
    // notice it by itself, and with one reset, not several.
    model.configuration()->setStudyBackgroundColor(QColor(10, 20, 30));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(10, 20, 30));
    EXPECT_TRUE(ModelFailures::take().isEmpty());
}

TEST_F(DataModel, StoredPositionsMoveTheColumnsAndTheirHeaders)
{
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Name");
    using krv::test::replacingAttribute;
    // Rewrites the stored text before it is read back. Name moves from 0 to 2, Date from 1 to 0
    // and Time from 2 to 1, which gives the order Date, Time, Name. Each replacement names its
    // attribute, so none touches the result of another.
    const DataPointer<DataModelConfig> moved = krv::test::reloaded(new DataModelConfig, [](QString& text) {
        replacingAttribute("Position_0", "0", "2")(text);
        replacingAttribute("Position_1", "1", "0")(text);
        replacingAttribute("Position_2", "2", "1")(text);
    });
    ASSERT_TRUE(moved);
    model.setConfiguration(moved);
    model.setData(DataPointer<Data>(sample.jane()));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Date");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Time");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model.headerData(0, Qt::Vertical), QVariant());

    const QModelIndex study0 = model.index(DataPointer<Data>(SampleRepository::study(sample.jane(), "Study_0")));
    // The index of an item is the one in column 0, wherever the name stands, so its text is now
    // the date.
    EXPECT_EQ(study0.data().toString(), QDate(2019, 5, 20).toString(Qt::TextDate));
    EXPECT_EQ(study0.siblingAtColumn(2).data().toString(), "Study_0 (Study)");
}

TEST_F(DataModel, AStoredConfigurationColoursTheGroupRowsAsStored)
{
    auto* stored = new DataModelConfig;
    stored->setDataBackgroundColor(QColor(0, 0, 255));
    // Stored along with the colour, since the row examined below exists just when group rows are
    // shown.
    stored->setDisplayParentItemsEnabled(true);
    model.setConfiguration(krv::test::reloaded(stored));
    model.setData(DataPointer<Data>(sample.jane()));
    // Read from the inside out: "Studies", its first study, and that study's first group. Either
    // study may come first, as both have "Data Items" at row 0.
    const QModelIndex dataItems = model.index(0, 0, model.index(0, 0, model.index(0, 0)));
    EXPECT_EQ(dataItems.data().toString(), "Data Items");
    EXPECT_EQ(dataItems.data(Qt::BackgroundRole).value<QColor>(), QColor(0, 0, 255));
}

} // namespace
