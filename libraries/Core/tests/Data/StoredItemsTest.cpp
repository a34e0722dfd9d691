// Stored items and configurations: class identity, copies, text form and
// the registration of the item classes.

#include "Data/Configuration.h"

#include "Base/CaFactory.h"
#include "Data/DataPointer.h"
#include "Data/DataTreeNode.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "QtPrinters.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A configuration of its own class with one attribute.
class Preferences : public Configuration
{
public:
    // Also the key that metaInformation is expected to report for a Preferences object, through
    // the getClassId override below.
    static _krv::StringMixer classId() { return "Preferences"; }
    _krv::StringMixer getClassId() const override { return classId(); }
    // The own id is tried first and the rest left to the base class, so a Preferences object also
    // answers to the ids that Configuration accepts.
    bool isA(const _krv::StringMixer& id) const override { return id == classId() || Configuration::isA(id); }

    QString theme = "dark";

protected:
    using Configuration::doLoad;
    using Configuration::doSave;
    // Configuration writes its part first, and its error is passed on unchanged. The theme is
    // added only after success, so a failed base save leaves no m_theme in the node.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override
    {
        const CaError error = Configuration::doSave(node, savedPaths);
        if (error == CaError::nullError)
            node->insertAttribute("m_theme", theme);
        return error;
    }
};

// A factory of another library that wants a key the core holds.
class IntruderFactory : public CaFactory<Data>::Factory
{
public:
    // Registration runs in the constructor, which cannot return a result, so the outcome is kept
    // in registered. The member's default of false is set before this body runs and does not
    // overwrite it.
    explicit IntruderFactory(const char* key) { registered = Data::getFactory().registerFactory(key, this); }
    Data* createInstance() override { return new TestItem; }
    bool registered = false;
};

} // namespace

TEST(StoredItems, ClassesAreRegisteredOnceUnderTheirIdsWhenTheLibraryLoads)
{
    struct Case
    {
        const char* classId;
        // The registration function of the class, held as a pointer so that the loop can call it
        // again.
        int (*create)();
        const char* acceptedIds;
    };
    const Case cases[] = {
        {"Configuration", &createConfigurationFactory, "Configuration StorableData Data"},
        {"Patient", &createPatientFactory, "Patient StorableData Data"},
        {"Study", &createStudyFactory, "Study Data"},
    };
    for (const Case& c : cases) {
        // Two calls in a row must both give 1, so repeating a registration is harmless and does
        // not report a failure.
        EXPECT_EQ(c.create(), 1) << c.classId;
        EXPECT_EQ(c.create(), 1) << c.classId;
        std::unique_ptr<Data> item(Data::createInstance(c.classId));
        ASSERT_TRUE(item) << c.classId;
        EXPECT_EQ(item->getClassId().toStdString(), c.classId);
        // The list is split at blanks: "Study Data" gives the two checks isA("Study") and
        // isA("Data").
        for (const QString& id : QString(c.acceptedIds).split(' '))
            EXPECT_TRUE(item->isA(id)) << c.classId << " isA " << id.toStdString();
        EXPECT_FALSE(item->isA("ProcessData")) << c.classId;

        // A later factory under the same key is not used.
        auto* intruder = new IntruderFactory(c.classId);
        // The intruder can be deleted straight away because it was refused. Had it been used, the
        // next item would be a TestItem and report that class id instead of the expected one.
        EXPECT_FALSE(intruder->registered);
        delete intruder;
        EXPECT_EQ(std::unique_ptr<Data>(Data::createInstance(c.classId))->getClassId().toStdString(),
                  c.classId);
    }
    EXPECT_EQ(Study::DATA_ID_IN_USE, "Study::DATA_ID_IN_USE");
    EXPECT_EQ(Study::INVALID_DATA_ID, "Study::INVALID_DATA_ID");
}

TEST(StoredItems, StorableItemsKeepTheirLocationAndGiveTheirClassInTheHead)
{
    const DataPointer<StorableData> item(new StorableData);
    EXPECT_FALSE(item->location().isValid());
    EXPECT_EQ(item->getId(), "");
    item->setLocation(krv::URI("file++xml:/repo/a.xml"));
    EXPECT_EQ(item->location(), krv::URI("file++xml:/repo/a.xml"));
    EXPECT_EQ(item->metaInformation(), MetaInformation("StorableData"));
    // The head follows the virtual class id, so a derived class is named by its own id and not as
    // Configuration.
    EXPECT_EQ(Preferences().metaInformation(), MetaInformation("Preferences"));

    // A copied StorableData keeps both location and GUID. Copies of a Configuration behave
    // differently, as the next test shows.
    const DataPointer<StorableData> copy(new StorableData(*item));
    EXPECT_EQ(copy->location(), item->location());
    EXPECT_EQ(copy->getGUID(), item->getGUID());

    // A null argument has to come back as an error id, for saving and loading alike.
    const CaError refused = item->save(nullptr);
    EXPECT_EQ(refused.getId(), Data::invalidDataError);
    EXPECT_EQ(item->load(nullptr).getId(), Data::invalidDataError);
}

TEST(StoredItems, ConfigurationCopiesAreEmptyAndAssignmentKeepsTheLocation)
{
    const DataPointer<Configuration> source(new Configuration);
    source->setId("app");
    source->setLocation(krv::URI("file++xml:/config/app.xml"));
    source->addChild(new TestItem("item"), true);

    // Copy construction takes neither the child nor the location, and the copy gets a GUID of its
    // own.
    const DataPointer<Configuration> copy(new Configuration(*source));
    EXPECT_EQ(copy->childrenCount(), 0);
    EXPECT_NE(copy->getGUID(), source->getGUID());
    EXPECT_FALSE(copy->location().isValid());

    const DataPointer<Configuration> assigned(new Configuration);
    // The target gets a location that differs from the source's, so an assignment that copied it
    // would show.
    assigned->setLocation(krv::URI("file++xml:/config/other.xml"));
    *assigned = *source;
    EXPECT_EQ(assigned->childrenCount(), 1);
    // Unlike the copy constructor, assignment takes over the child and the GUID; only the location
    // stays with the target.
    EXPECT_EQ(assigned->getGUID(), source->getGUID());
    EXPECT_EQ(assigned->location(), krv::URI("file++xml:/config/other.xml"));
}

TEST(StoredItems, TheTextOfAConfigurationTellsWhenItCannotBeSaved)
{
    const DataPointer<Preferences> preferences(new Preferences);
    // The plain pointer is kept so that the failure can be switched on after the child has been
    // added.
    auto* broken = new TestItem("broken");
    preferences->addChild(broken, true);
    EXPECT_NE(preferences->toString(), "Error while serializing the Configuration object !");
    // From here on the child's doSave returns this error after its base part. The failure reaches
    // the parent's toString, which then gives a fixed text that says Configuration even for a
    // Preferences object.
    broken->saveError = CaError(TestItem::loadFailed);
    EXPECT_EQ(preferences->toString(), "Error while serializing the Configuration object !");
}
