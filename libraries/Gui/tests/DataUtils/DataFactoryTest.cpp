// The widget registry: links of data classes, registrations of widgets and
// the queries over them.

#include "DataUtils/DataFactory.h"

#include "DataLoadingWidgets/QtDataLoadingWidget.h"
#include "DataLoadingWidgets/QtDataLoadingWidgetDataFactoryRegistration.h"
#include "Data/DataPointer.h"
#include "ModalDriver.h"
#include "RecordingWidget.h"

#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using krv::test::ModalDriver;

namespace {

// The entries that start with prefix: other tests link classes too.
QStringList startingWith(const QStringList& list, const QString& prefix)
{
    // The order of the input is kept, so a comparison with an expected list also checks how the
    // registry sorts its entries.
    QStringList kept;
    for (const QString& entry : list) {
        if (entry.startsWith(prefix))
            kept << entry;
    }
    return kept;
}

TEST(DataFactory, LinksAreListedByClassIdWithTheirDescriptionsAndALaterLinkReplaces)
{
    // QueryB is linked before QueryA on purpose: the expected lists run A, B, C, so they follow
    // the class id and not the order of linking. The empty description of QueryA is later answered
    // with the class id itself.
    linkDataToWidget("QueryB", "SomeWidget", "B things", 12);
    linkDataToWidget("QueryA", "SomeWidget", "", 2);
    DataFactory::linkDataToWidget("QueryC", "SomeWidget", "C things", 4, "");
    // The second link of QueryC replaces the whole entry. Its type goes from 4 to 6 and its text
    // to "C again", so it is now also found under mask 2.
    DataFactory::linkDataToWidget("QueryC", "OtherWidget", "C again", 6, "");

    struct Case
    {
        int mask;
        QStringList ids;
        QStringList descriptions;
    };
    // A class is listed when its type holds all bits of the mask. QueryA has 2, QueryB 12 and
    // QueryC 6. Mask 12 finds QueryB alone, since 6 & 12 gives 4 and not 12. Mask 0 asks for no
    // bit and so lists each of them, and no type here has bit 1.
    const std::vector<Case> cases = {
        {0, {"QueryA", "QueryB", "QueryC"}, {"QueryA", "B things", "C again"}},
        {2, {"QueryA", "QueryC"}, {"QueryA", "C again"}},
        {4, {"QueryB", "QueryC"}, {"B things", "C again"}},
        {12, {"QueryB"}, {"B things"}},
        {1, {}, {}},
    };
    for (const Case& c : cases) {
        const QStringList ids = DataFactory::dataList(c.mask);
        const QStringList descriptions = DataFactory::dataDescriptionList(c.mask);
        // The two lists are parallel: entry i of one describes entry i of the other. The loop
        // below relies on equal lengths.
        ASSERT_EQ(ids.size(), descriptions.size()) << "mask " << c.mask;
        EXPECT_EQ(startingWith(ids, "Query"), c.ids) << "mask " << c.mask;
        for (int i = 0; i < ids.size(); ++i) {
            // Links made by other tests may stand between these, so each id is looked up in the
            // row and those it does not list are skipped.
            const int expected = c.ids.indexOf(ids[i]);
            if (expected >= 0) {
                EXPECT_EQ(descriptions[i], c.descriptions[expected]) << ids[i].toStdString();
            }
        }
    }
}

TEST(DataFactory, AnItemIsOfATypeWhenItsClassLinkHoldsEveryBitOfTheMask)
{
    // The type 12 is made of the bits 8 and 4. Mask 14 also asks for bit 2, and 12 & 14 gives 12,
    // not 14, so the answer is no.
    linkDataToWidget("TypeProbe", "SomeWidget", "Probe", 12);
    const DataPointer<Data> linked(new TaggedItem("TypeProbe"));
    const DataPointer<Data> unlinked(new TaggedItem("NeverLinked"));
    for (const auto& [mask, expected] : std::vector<std::pair<int, bool>>{
             {0, true}, {4, true}, {8, true}, {12, true}, {2, false}, {14, false}}) {
        EXPECT_EQ(DataFactory::isType(linked.get(), mask), expected) << "mask " << mask;
    }
    // Mask 0 is true for a linked class but false without a link or without an item: the link must
    // exist before its bits are compared.
    EXPECT_FALSE(DataFactory::isType(unlinked.get(), 0));
    EXPECT_FALSE(DataFactory::isType(nullptr, 0));
}

TEST(DataFactory, WidgetsAreBuiltByTheRegistrationThatTheClassLinkNames)
{
    const auto script = registerRecordingWidget("BuildProbeWidget", "built");
    linkDataToWidget("BuildProbe", "BuildProbeWidget", "Probe", 4, "extra text");
    // Linking to a widget name that nobody registered is accepted. It shows only when a widget is
    // asked for, as a null result.
    linkDataToWidget("DanglingProbe", "NobodyRegisteredThis", "Probe", 4);
    const DataPointer<Data> item(new TaggedItem("BuildProbe"));

    // The parent is declared after the item and is therefore destroyed first. It takes its child
    // widget along, which lets go of the item while the item's own pointer still holds it.
    QWidget parent;
    QtDataConfigurationWidget* widget = DataFactory::configurationWidget(item.get(), &parent);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget, script->lastWidget.data());
    EXPECT_EQ(script->lastWidget->item(), item.get());
    EXPECT_EQ(script->lastWidget->extraText(), "extra text");
    EXPECT_EQ(widget->parentWidget(), &parent);
    // One count belongs to the pointer in this test and one to the widget.
    EXPECT_EQ(item->getRefCount(), 2) << "the widget holds the item";

    const DataPointer<Data> dangling(new TaggedItem("DanglingProbe"));
    const DataPointer<Data> unlinked(new TaggedItem("NeverLinked"));
    // A missing registration, a missing link and a missing item each give null, so callers have to
    // check the result before they use it.
    EXPECT_EQ(DataFactory::configurationWidget(dangling.get(), nullptr), nullptr);
    EXPECT_EQ(DataFactory::configurationWidget(unlinked.get(), nullptr), nullptr);
    EXPECT_EQ(DataFactory::configurationWidget(nullptr, nullptr), nullptr);
}

TEST(DataFactory, ALaterRegistrationOfTheSameNameReplacesAndDeletesTheEarlierOne)
{
    // The script is kept apart from the registration it describes, so its flag can still be read
    // after the registration has been deleted.
    const auto first = registerRecordingWidget("ReplacedWidget", "first");
    const auto second = registerRecordingWidget("ReplacedWidget", "second");
    EXPECT_TRUE(first->registrationDeleted);
    EXPECT_FALSE(second->registrationDeleted);

    linkDataToWidget("ReplaceProbe", "ReplacedWidget", "", 4);
    const DataPointer<Data> item(new TaggedItem("ReplaceProbe"));
    // The widget has no parent to delete it, so the unique_ptr owns it.
    std::unique_ptr<QtDataConfigurationWidget> widget(DataFactory::configurationWidget(item.get(), nullptr));
    ASSERT_TRUE(second->lastWidget);
    EXPECT_EQ(second->lastWidget->tag(), "second");
    // The first registration never built a widget, which shows that the link's name led to the
    // second one.
    EXPECT_FALSE(first->lastWidget);
}

TEST(DataFactory, TheLoadingWidgetIsRegisteredWhenTheLibraryLoads)
{
    linkDataToWidget("LoadingProbe", "QtDataLoadingWidget", "Files", 2);
    const DataPointer<Data> item(new TaggedItem("LoadingProbe"));
    // The first round uses the registration that is already there, as the test itself adds only a
    // link. The second round uses the one made by the create function at the end of the first,
    // which must work just as well.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<QtDataConfigurationWidget> widget(DataFactory::configurationWidget(item.get(), nullptr));
        auto* loading = qobject_cast<QtDataLoadingWidget*>(widget.get());
        ASSERT_NE(loading, nullptr) << "round " << round;
        const auto* tabs = loading->findChild<QTabWidget*>("tabs");
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 2) << "built with a preview";
        EXPECT_EQ(tabs->tabText(1), "Preview");
        // The create function registers once more and keeps it working.
        EXPECT_EQ(createQtDataLoadingWidgetFactory(), 1);
    }
}

TEST(DataFactory, AFreshItemHeldByItsCallerSurvivesQueriesAndTheDialog)
{
    // The new item has a count of 0: nobody owns it until a DataPointer takes it. An unknown class
    // id gives null instead of an item.
    Data* fresh = DataFactory::dataInstance("KeyValueData");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getRefCount(), 0);
    EXPECT_EQ(DataFactory::dataInstance("NoSuchClass"), nullptr);

    // Asking for the type of an item that nobody holds yet leaves it alive,
    // whether the answer is yes or no. The registry keeps a link for good, so
    // the link of the real class is made here, not assumed absent.
    const auto script = registerRecordingWidget("FreshItemWidget");
    linkDataToWidget("KeyValueData", "FreshItemWidget", "Key values", 4);
    EXPECT_TRUE(DataFactory::isType(fresh, 4));
    EXPECT_FALSE(DataFactory::isType(fresh, 2));
    // A count of 0 after the queries shows that they left no hold behind. Had one of them held the
    // item in a DataPointer and released it, the item would have been deleted on the way.
    EXPECT_EQ(fresh->getRefCount(), 0);
    Data* freshUnlinked = new TaggedItem("FreshUnlinkedProbe");
    EXPECT_FALSE(DataFactory::isType(freshUnlinked, 0));
    EXPECT_EQ(freshUnlinked->getRefCount(), 0);
    // From here on the item is owned, and it is deleted when the test ends.
    const DataPointer<Data> unlinked(freshUnlinked);

    const DataPointer<Data> item(fresh);
    ModalDriver driver;
    // The steps are queued before any dialog opens, because the call that shows one returns only
    // after it is closed. The OK ends the first dialog and the Cancel the second.
    driver.then(ModalDriver::clicking("OK")).then(ModalDriver::clicking("Cancel"));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(item.get()), CaError::nullError);
    // Cancelling is reported as an error with its own id, so callers can tell it from a real
    // failure.
    EXPECT_EQ(DataFactory::displayConfigurationDialog(item.get()).getId(), DataFactory::operationCanceledError);
    // Both dialogs have let go of the item, and the pointer in this test is again its only holder.
    EXPECT_EQ(item->getRefCount(), 1);
    EXPECT_EQ(item->getClassId(), std::string("KeyValueData"));
}

} // namespace
