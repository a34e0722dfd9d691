// The generic item classes and the error ids of the data model exist as soon
// as the core library is loaded.

#include "Base/CaFactory.h"
#include "Data/Data.h"
#include "Data/Configuration.h"
#include "Data/DataContainer.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "Data/TrackableData.h"
#include "Data/UnknownData.h"
#include "Data/UriMap.h"
#include "DataUtils/DataVisitor.h"
#include "IO/CodecManager.h"
#include "IO/Decoder.h"
#include "IO/Encoder.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Ties a registry key to the function that registers its factory. The key doubles as the class id
// that a created item must report.
struct GenericItem
{
    std::string key;
    int (*create)();
};

// Has to stand above atLoad: objects at namespace scope in one source file are initialised in the
// order of their definitions, and the capture loops over this list.
const std::vector<GenericItem> genericItems{
    {"Configuration", &createConfigurationFactory},
    {"KeyValueData", &createKeyValueDataFactory},
    {"Patient", &createPatientFactory},
    {"ProcessData", &createProcessDataFactory},
    {"Study", &createStudyFactory},
    {"TrackableData", &createTrackableDataFactory},
    {"UnknownData", &createUnknownDataFactory},
    {"DataContainer", &createDataContainerFactory},
};

// Each error id constant of the data model with the text it is to carry.
std::vector<std::pair<const std::string*, std::string>> errorIds()
{
    // Holds addresses, so each call lets the caller read the constants as they are at that moment.
    // The expected texts are written out because they do not always match the constant's name:
    // idInUseError carries "Data::IdInUseError" with a capital I.
    return {
        {&CodecManager::codecNotFoundError, "CodecManager::codecNotFoundError"},
        {&Decoder::dataNotFoundError, "Decoder::dataNotFoundError"},
        {&Decoder::generalDecodingError, "Decoder::generalDecodingError"},
        {&Decoder::unsupportedFormatError, "Decoder::unsupportedFormatError"},
        {&Decoder::urisNotSetError, "Decoder::urisNotSetError"},
        {&Encoder::codecNotFoundError, "Encoder::codecNotFoundError"},
        {&Encoder::invalidDataError, "Encoder::invalidDataError"},
        {&Encoder::ioError, "Encoder::ioError"},
        {&Data::dataAlreadyAddedError, "Data::dataAlreadyAddedError"},
        {&Data::dataNotFoundError, "Data::dataNotFoundError"},
        {&Data::idInUseError, "Data::IdInUseError"},
        {&Data::invalidDataError, "Data::invalidDataError"},
        {&Data::invalidIdError, "Data::invalidIdError"},
        {&Data::noSuchIdError, "Data::noSuchIdError"},
        {&Data::unableToCreateValidUriError, "Data::UnableToCreateValidUriError"},
        {&Data::uriNotValidError, "Data::uriNotValidError"},
        {&Study::DATA_ID_IN_USE, "Study::DATA_ID_IN_USE"},
        {&Study::INVALID_DATA_ID, "Study::INVALID_DATA_ID"},
        {&TrackableData::ATTRIBUTE_NOT_FOUND, "TrackableData::ATTRIBUTE_NOT_FOUND"},
        {&UriMap::idExistsError, "UriMap::idExistsError"},
        {&UriMap::noSuchIdError, "UriMap::noSuchIdError"},
        {&UriMap::uriInvalidError, "UriMap::uriInvalidError"},
        {&DataVisitor::dataError, "DataVisitor::dataError"},
        {&DataVisitor::setupError, "DataVisitor::setupError"},
        {&DataVisitor::visitError, "DataVisitor::visitError"},
    };
}

// What the registry made and the constants read while the test program was
// being loaded, before main: the libraries it links are initialised first.
struct LoadTimeState
{
    std::map<std::string, std::string> classIdsByKey;
    std::vector<std::string> idTexts;
    // Kept apart from idTexts because these two constants are CaError objects, whose ids come from
    // getId(), and not strings.
    std::vector<std::string> containerErrorIds;
};

LoadTimeState captureLoadTimeState()
{
    LoadTimeState state;
    for (const GenericItem& item : genericItems) {
        const std::unique_ptr<Data> made(Data::createInstance(QString::fromStdString(item.key)));
        // A key without a factory is recorded as "none", so it shows up later as a failed
        // comparison and not as a null access before main.
        state.classIdsByKey[item.key] = made ? made->getClassId().toStdString() : "none";
    }
    for (const auto& id : errorIds())
        state.idTexts.push_back(*id.first);
    state.containerErrorIds = {DataContainer::DataTypeError.getId(), DataContainer::GenericError.getId()};
    return state;
}

// Needs a function call for its value, so it is filled during start-up, ahead of the test bodies.
// Calling the capture from a test would no longer show what existed before main.
const LoadTimeState atLoad = captureLoadTimeState();

// A factory of another library that wants a key of the core.
class LaterFactory : public CaFactory<Data>::Factory
{
public:
    // Makes an item whose class id is "TestItem", which differs from every generic key, so a
    // replaced factory would be noticed.
    Data* createInstance() override { return new TestItem; }
};

} // namespace

TEST(ItemRegistration, EveryGenericItemClassIsRegisteredBeforeMainRuns)
{
    for (const GenericItem& item : genericItems)
        EXPECT_EQ(atLoad.classIdsByKey.at(item.key), item.key);
}

TEST(ItemRegistration, TheErrorIdsHoldTheirTextsBeforeMainRuns)
{
    const auto ids = errorIds();
    // Asserted, since the loop below indexes both lists with the same i.
    ASSERT_EQ(atLoad.idTexts.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(atLoad.idTexts[i], ids[i].second);
    EXPECT_EQ(atLoad.containerErrorIds,
              (std::vector<std::string>{"DataContainer::DataTypeError", "DataContainer::GenericError"}));
    // With neither message nor cause, the text is the id and a line break, as in
    // "DataContainer::GenericError\n".
    for (const CaError* error : {&DataContainer::DataTypeError, &DataContainer::GenericError})
        EXPECT_EQ(error->toString(), error->getId() + "\n");
}

TEST(ItemRegistration, TheFirstFactoryOfAKeyStaysWhateverComesLater)
{
    for (const GenericItem& item : genericItems) {
        // Called twice because registering again must be harmless: both calls return 1 although
        // the key has been taken since load time.
        EXPECT_EQ(item.create(), 1) << item.key;
        EXPECT_EQ(item.create(), 1) << item.key;

        auto later = std::make_unique<LaterFactory>();
        // The registry refuses the second factory and must not keep its pointer, as the unique_ptr
        // destroys the factory at the end of this round. The item made next has to come from the
        // first factory still.
        EXPECT_FALSE(Data::getFactory().registerFactory(item.key, later.get())) << item.key;
        const std::unique_ptr<Data> made(Data::createInstance(QString::fromStdString(item.key)));
        ASSERT_TRUE(made) << item.key;
        EXPECT_EQ(made->getClassId(), item.key);
    }
}
