// Configurations stored by name, and the stored form of storable items.

#include "IO/DataIOManager.h"

#include "../Data/TestItem.h"
#include "Data/Configuration.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "Data/Patient.h"
#include "FileBytes.h"
#include "IO/DataTreeIO.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using krv::test::RepositoryTest;

namespace {

// Both switches act inside DataIOManager, which reports success when one of them is off.
const char* const loadSetting = "Korvel/Application/LoadConfiguration";
const char* const storeSetting = "Korvel/Application/StoreConfiguration";

// Each call makes a separate object with the id "app" and one child, so a test can alter one copy
// without touching another. It has no location until a store or load gives it one.
DataPointer<Configuration> sampleConfiguration()
{
    DataPointer<Configuration> configuration(new Configuration);
    configuration->setId("app");
    auto* window = new TestItem("window");
    window->text = "maximised";
    configuration->addChild(window, true);
    return configuration;
}

QString textOfChild(const Data& parent, const QString& id)
{
    const auto* item = dynamic_cast<const TestItem*>(parent.getChild(id));
    return item ? item->text : QString("<none>");
}

} // namespace

TEST_F(RepositoryTest, ConfigurationsAreStoredAndLoadedByName)
{
    const DataPointer<Configuration> configuration = sampleConfiguration();
    ASSERT_EQ(DataIOManager::storeConfiguration("Fovelan", configuration), CaError::nullError);
    const QString path = configDir() + "/Fovelan.xml";
    EXPECT_TRUE(QFileInfo::exists(path));
    // Storing by name also sets the location of the stored object to the file that was written.
    EXPECT_EQ(configuration->location().path(), path);

    // An empty pointer is allowed here: the load makes the Configuration itself. When the pointer
    // already holds one, as further below, that object is filled again.
    DataPointer<Configuration> loaded;
    ASSERT_EQ(DataIOManager::loadConfiguration("Fovelan", loaded), CaError::nullError);
    EXPECT_EQ(loaded->getId(), "app");
    // The GUID comes from the file, so the loaded object has the identity of the stored one.
    EXPECT_EQ(loaded->getGUID(), configuration->getGUID());
    EXPECT_EQ(textOfChild(*loaded, "window"), "maximised");
    EXPECT_EQ(loaded->location().path(), path);

    // Loading again replaces the children instead of adding to them.
    loaded->addChild(new TestItem("extra"), true);
    ASSERT_EQ(DataIOManager::loadConfiguration("Fovelan", loaded), CaError::nullError);
    // Before this load there were two children, "window" and "extra". Only the one in the file is
    // left.
    EXPECT_EQ(loaded->childrenCount(), 1);

    DataPointer<Configuration> absent;
    // A missing file is an error, not an empty configuration. The empty result without an error
    // belongs to the case where loading is switched off.
    EXPECT_EQ(DataIOManager::loadConfiguration("Absent", absent).getId(), DataIOManager::ioError);
    EXPECT_EQ(DataIOManager::storeConfiguration("Fovelan", DataPointer<Configuration>()).getId(),
              DataIOManager::invalidDataError);
    // A name is a file name in the configuration repository, nothing else.
    EXPECT_EQ(DataIOManager::storeConfiguration("../Escaped", configuration).getId(),
              DataIOManager::accessSchemeUnknownError);
    // Joined to the folder unchecked, the name would lead one level up, which is where this looks
    // for a stray file.
    EXPECT_FALSE(QFileInfo::exists(rootDir() + "/Escaped.xml"));
}

// The configuration folder moved away while the program runs: a store
// says why in the words the user is told, and nothing is made or written in
// its place; back, the stores go on there.
TEST_F(RepositoryTest, AConfigurationFolderThatWentIsNotMadeAgainAndTakesNoStore)
{
    const DataPointer<Configuration> configuration = sampleConfiguration();
    // The first store leaves a file in the folder, so that the listing after the move has
    // something known to compare with.
    ASSERT_EQ(DataIOManager::storeConfiguration("Fovelan", configuration), CaError::nullError);
    const QString away = rootDir() + "/away";
    ASSERT_TRUE(QDir().rename(configDir(), away));

    const CaError refused = DataIOManager::storeConfiguration("Other", sampleConfiguration());
    EXPECT_EQ(refused.getId(), DataTreeIO::folderUnusableError) << refused;
    // Searching with rfind from position 0 can match only at the start, so this tests the
    // beginning of the message and leaves the rest of its wording open.
    EXPECT_EQ(refused.getMessage().rfind("The folder '" + configDir().toStdString()
                                             + "' of the configuration repository, which the setting "
                                               "\"Korvel/Application/ConfigurationBaseUri\" names, is gone",
                                         0),
              0u)
        << refused;
    EXPECT_FALSE(QFileInfo::exists(configDir()));
    // The moved folder must not receive the refused file either.
    EXPECT_EQ(QDir(away).entryList(QDir::Files), QStringList{"Fovelan.xml"});

    ASSERT_TRUE(QDir().rename(away, configDir()));
    // No new set-up is needed once the folder is back: the refusal is not remembered.
    EXPECT_EQ(DataIOManager::storeConfiguration("Other", sampleConfiguration()), CaError::nullError);
    EXPECT_TRUE(QFileInfo::exists(configDir() + "/Other.xml"));
}

TEST_F(RepositoryTest, SettingsSwitchTheStoringAndLoadingOfConfigurationsOff)
{
    const DataPointer<Configuration> stored = sampleConfiguration();
    ASSERT_EQ(DataIOManager::storeConfiguration("Fovelan", stored), CaError::nullError);

    krv::Settings::set(storeSetting, false);
    const DataPointer<Configuration> changed = sampleConfiguration();
    changed->setId("changed");
    // Success is reported although nothing is written. That the old file survived is seen at the
    // end, where the loaded id is still "app" and not "changed".
    EXPECT_EQ(DataIOManager::storeConfiguration("Fovelan", changed), CaError::nullError);
    EXPECT_EQ(DataIOManager::storeConfiguration("Other", changed), CaError::nullError);
    EXPECT_FALSE(QFileInfo::exists(configDir() + "/Other.xml"));
    // The location stays unset when the store is skipped, which lets a caller tell this apart from
    // a real store.
    EXPECT_FALSE(changed->location().isValid());

    krv::Settings::set(loadSetting, false);
    DataPointer<Configuration> empty;
    EXPECT_EQ(DataIOManager::loadConfiguration("Fovelan", empty), CaError::nullError);
    // With loading off, an empty pointer still receives a Configuration without children, so
    // callers may use the result without a null check.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->childrenCount(), 0);
    DataPointer<Configuration> kept = sampleConfiguration();
    kept->setId("kept");
    EXPECT_EQ(DataIOManager::loadConfiguration("Fovelan", kept), CaError::nullError);
    // An object that is already there keeps its content, unlike in a real load, which replaces it.
    EXPECT_EQ(kept->getId(), "kept");

    // Only loading is switched on again, so the file read next is the one from before both
    // switches were changed.
    krv::Settings::set(loadSetting, true);
    DataPointer<Configuration> loaded;
    ASSERT_EQ(DataIOManager::loadConfiguration("Fovelan", loaded), CaError::nullError);
    EXPECT_EQ(loaded->getId(), "app");
}

TEST_F(RepositoryTest, AStoredItemIsOneNodeNamedAfterItsClassBelowAnEmptyRoot)
{
    const DataPointer<Configuration> configuration(new Configuration);
    const krv::URI uri = fileUri(configDir() + "/plain.xml", "xml");
    // The item is stored at a location set by hand, so the test sees to the folder itself. mkpath
    // also succeeds when the folder exists.
    QDir().mkpath(configDir());
    configuration->setLocation(uri);
    ASSERT_EQ(DataIOManager::store(configuration.get()), CaError::nullError);

    // The file is read as a bare tree, past DataIOManager, to check its layout and not just that
    // an item can be loaded from it.
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO("xml");
    codec->setUri(uri);
    DataTree tree;
    ASSERT_EQ(tree.read(codec.get()), CaError::nullError);
    std::vector<QString> ids;
    tree.getRootNode()->getChildrenIds(ids);
    EXPECT_EQ(ids, std::vector<QString>{"Configuration"});
    MetaInformation head;
    ASSERT_EQ(codec->loadPatientMetaInfo(uri, head), CaError::nullError);
    EXPECT_EQ(head, MetaInformation("Configuration"));

    // A file is found only by the class of the item that loads it.
    const DataPointer<Patient> patient(new Patient);
    // The patient goes to the same file and replaces the configuration, so the file is well formed
    // but holds a node of another class.
    patient->setLocation(uri);
    ASSERT_EQ(DataIOManager::store(patient.get()), CaError::nullError);
    const DataPointer<Configuration> other = sampleConfiguration();
    const CaError error = DataIOManager::load(uri, other.get());
    EXPECT_EQ(error.getId(), DataIOManager::ioError);
    // The error has two levels: DataIOManager reports the failed load, and its cause carries what
    // the tree reading found.
    EXPECT_EQ(error.getCause().getId(), DataTree::TREE_READ_ERROR);
    EXPECT_EQ(error.getCause().getMessage(), "No Configuration node found in the file!");
    // A failed load must leave the target as it was, with neither children nor location changed.
    EXPECT_EQ(textOfChild(*other, "window"), "maximised");
    EXPECT_FALSE(other->location().isValid());
}
