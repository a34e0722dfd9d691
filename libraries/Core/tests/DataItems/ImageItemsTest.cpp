// The image items: pixels loaded on demand through the volume codecs of the
// item's URIs, the queries, and the binary part written through them.

#include "DataItems/CTData.h"
#include "DataItems/Image2DData.h"
#include "DataItems/Image3DData.h"
#include "DataItems/ImageData.h"
#include "DataItems/LabeledBitVolumeData.h"
#include "DataItems/MRIData.h"

#include "Data/DataPointer.h"
#include "EventLog.h"
#include "IO/CodecManager.h"
#include "IO/Decoder.h"
#include "LogCapture.h"
#include "MemoryVolumeCodec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::Vector3;
using krv::test::EventLog;
using krv::test::LogCapture;
using krv::test::MemoryVolumes;
using testing::HasSubstr;

namespace {

// The classes that share the ImageData interface. Tests that loop over them fix what holds for
// all, and name the class where one differs.
const std::vector<std::string> imageClasses{"ImageData",   "Image2DData", "Image3DData",
                                            "CTData",      "MRIData",     "LabeledBitVolumeData"};

// Makes the item through the registry, as its class is known only by name. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void; after a failure the caller
// therefore still gets the null pointer.
DataPointer<ImageData> newItem(const std::string& classId)
{
    DataPointer<ImageData> item(Data::createInstance(QString::fromStdString(classId)));
    EXPECT_TRUE(item) << classId;
    return item;
}

// Counts matches that do not overlap, as the search goes on behind each match: "aa" occurs once in
// "aaa". The part must not be empty, since the search would then never move forward.
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class ImageItems : public testing::Test
{
protected:
    void SetUp() override
    {
        // The codec's counters and stored volumes are static and outlive a test. The tests compare
        // absolute counts, so each has to start from a clean state.
        MemoryVolumes::reset();
        ASSERT_TRUE(MemoryVolumes::registerCodec());
        // Extents and spacings all differ from axis to axis, so a query that mixes up two axes
        // cannot pass by chance.
        MemoryVolumes::images["/volume"] = Image::create(ImageBase::UInt16, Vector3<int>(4, 5, 6),
                                                         Vector3<double>(0.5, 0.25, 2));
    }

    static krv::URI storedVolume() { return MemoryVolumes::uri("/volume"); }
    // Has the path of the stored volume but names a codec nobody registered, so what fails is the
    // lookup of the codec and not the reading of the volume.
    static krv::URI unknownCodec() { return krv::URI("mem", "", "nocodec", "", "/volume", "", ""); }
};

} // namespace

TEST_F(ImageItems, PixelsAreDecodedOnceOnTheFirstQueryAndAnswerEveryQuery)
{
    Image3DData item;
    ASSERT_EQ(item.setUri("pixels", storedVolume()), CaError::nullError);
    // Setting the URI alone decodes nothing; the load waits for the first query.
    EXPECT_EQ(MemoryVolumes::decodes, 0);

    Vector3<int> dimensions;
    ASSERT_TRUE(item.getDimensions(dimensions));
    EXPECT_EQ(dimensions, Vector3<int>(4, 5, 6));
    Vector3<double> spacing;
    ASSERT_TRUE(item.getSpacing(spacing));
    EXPECT_EQ(spacing, Vector3<double>(0.5, 0.25, 2));
    int slices = 0;
    EXPECT_TRUE(item.getNumberOfSlices(slices));
    EXPECT_EQ(slices, 6);
    EXPECT_EQ(item.getImageType(), ImageData::VolumeImage);
    int components = 0;
    EXPECT_TRUE(item.getNumberOfScalarComponents(components));
    EXPECT_EQ(components, 1);
    // Starts with a type other than the expected one, so a query that returns true without writing
    // its result is noticed.
    ImageBase::PixelTypeId type = ImageBase::UInt8;
    EXPECT_TRUE(item.getScalarComponentType(type));
    EXPECT_EQ(type, ImageBase::UInt16);
    EXPECT_EQ(item.getImage(), MemoryVolumes::images["/volume"]);

    // Seven calls were made above, from getDimensions to getImage, and only the first had to
    // decode.
    EXPECT_EQ(MemoryVolumes::decodes, 1);
    EXPECT_EQ(MemoryVolumes::liveCodecs, 0) << "the decoder the item found is deleted";
    EXPECT_FALSE(item.requestsSaveBinaryData()) << "loaded pixels are not written again";
}

TEST_F(ImageItems, AMissingCodecIsLoggedByEachClassInItsOwnWordsAndTriedAgainByTheNextQuery)
{
    const std::string notFound = "Reason: CodecManager::codecNotFoundError";
    // Only Image2DData and LabeledBitVolumeData pass on the reason of the failed lookup. The
    // wording differs by class, so a change to one class's message needs its own row changed here.
    const std::vector<std::pair<std::string, std::string>> lookupFailures{
        {"ImageData", "Decoder is not defined."},
        {"Image2DData", "Cannot load binary data. " + notFound},
        {"Image3DData", "Cannot get decoder."},
        {"CTData", "Cannot get decoder."},
        {"MRIData", "Cannot get decoder."},
        {"LabeledBitVolumeData", "Cannot get decoder. " + notFound},
    };
    for (const auto& [classId, lookupFailure] : lookupFailures) {
        const DataPointer<ImageData> item = newItem(classId);
        item->setUri("pixels", unknownCodec());
        // Starts after the URI is set, so the counts below cover the three queries alone.
        LogCapture errors("ERROR");
        EXPECT_EQ(item->getImageType(), ImageData::UndefinedImage) << classId;
        // An arbitrary start value: a failed query has to leave the caller's variable as it was.
        int components = 7;
        EXPECT_FALSE(item->getNumberOfScalarComponents(components)) << classId;
        EXPECT_EQ(components, 7) << classId;
        EXPECT_FALSE(item->getImage()) << classId;

        const std::string log = errors.text();
        // One lookup message for each of getImageType, getNumberOfScalarComponents and getImage. A
        // failed lookup is not remembered, so every query tries again.
        EXPECT_EQ(occurrences(log, lookupFailure), 3) << classId << "\n" << log;
        EXPECT_THAT(log, HasSubstr("Cannot load binary data for getting image type.")) << classId;
        EXPECT_THAT(log, HasSubstr("Cannot load binary data for getting number of scalar components."))
            << classId;
        // The line break picks out the bare message of getImage. Without it Image2DData would
        // count four, because its three lookup messages begin with the same words and go on with
        // the reason.
        EXPECT_EQ(occurrences(log, "Cannot load binary data.\n"), 1) << classId << "\n" << log;
    }
}

TEST_F(ImageItems, TheImageTypeFollowsWhichExtentsAreEmpty)
{
    // No empty extent gives a volume, exactly one gives a plane whichever axis it is on, and two
    // or three leave the type undefined.
    const std::vector<std::pair<Vector3<int>, ImageData::ImageType>> cases{
        {{4, 4, 4}, ImageData::VolumeImage},    {{4, 4, 0}, ImageData::PlanarImage},
        {{4, 0, 4}, ImageData::PlanarImage},    {{0, 4, 4}, ImageData::PlanarImage},
        {{4, 0, 0}, ImageData::UndefinedImage}, {{0, 0, 0}, ImageData::UndefinedImage},
    };
    for (const auto& [extent, type] : cases) {
        Image3DData item;
        item.setImage(Image::create(ImageBase::UInt8, extent));
        EXPECT_EQ(item.getImageType(), type) << extent.x << " " << extent.y << " " << extent.z;
        // Only z decides here. For 4 4 0 the query returns false but still writes 0 over the -1,
        // while 4 0 4 returns true with 4 slices although y is empty.
        int slices = -1;
        EXPECT_EQ(item.getNumberOfSlices(slices), extent.z > 0);
        EXPECT_EQ(slices, extent.z);
    }
}

TEST_F(ImageItems, ComponentsCountThePixelTypesChannelsAndTheTypeIsThePixelTypeItself)
{
    // Channels are counted, not bytes: BGR32 has three, BGRA32 four. YUYV gives -1 while the query
    // still returns true, so a caller must check the number as well as the result.
    const std::vector<std::pair<ImageBase::PixelTypeId, int>> cases{
        {ImageBase::UInt8, 1},  {ImageBase::Double, 1}, {ImageBase::RGB24, 3},
        {ImageBase::BGR32, 3},  {ImageBase::BGRA32, 4}, {ImageBase::YUYV, -1},
    };
    for (const auto& [pixelType, expected] : cases) {
        ImageData item;
        item.setImage(Image::create(pixelType, Vector3<int>(4, 2, 1)));
        int components = 0;
        EXPECT_TRUE(item.getNumberOfScalarComponents(components));
        EXPECT_EQ(components, expected) << pixelType;
        ImageBase::PixelTypeId type = ImageBase::UInt8;
        EXPECT_TRUE(item.getScalarComponentType(type));
        EXPECT_EQ(type, pixelType);
    }
}

TEST_F(ImageItems, ANewImageAsksForBeingWrittenAndOnlyThe2DItemAnnouncesIt)
{
    for (const std::string& classId : imageClasses) {
        // Declared before the item, so it is destroyed after it.
        EventLog events;
        const DataPointer<ImageData> item = newItem(classId);
        events.watch(*item, Data::CONTENT_CHANGED);
        item->setImage(Image::create(ImageBase::UInt8, Vector3<int>(2, 2, 2)));
        // Listeners for CONTENT_CHANGED hear of a new image from Image2DData only; with the other
        // five classes setImage stays silent on this key.
        EXPECT_EQ(events.take().size(), classId == "Image2DData" ? 1u : 0u) << classId;
        EXPECT_TRUE(item->requestsSaveBinaryData()) << classId;
        EXPECT_EQ(item->getImageType(), ImageData::VolumeImage) << classId;
        EXPECT_EQ(MemoryVolumes::decodes, 0) << classId;
    }
}

TEST_F(ImageItems, StoringWithoutAnImageFailsWithImageNotDefinedAndWritesNothing)
{
    for (const std::string& classId : imageClasses) {
        const DataPointer<ImageData> item = newItem(classId);
        // The URI names a working codec, so the missing image is the only thing that can make the
        // save fail.
        item->setUri("pixels", MemoryVolumes::uri("/written"));
        LogCapture errors("ERROR");
        const CaError error = item->doBinSave();
        EXPECT_EQ(error.getId(), "Image not defined") << classId;
        EXPECT_THAT(errors.text(), HasSubstr("Image not defined: 'Cannot store binary data'")) << classId;
        EXPECT_EQ(MemoryVolumes::encodes, 0) << classId;
        // Uses count because operator[] would itself insert the entry whose absence is checked.
        EXPECT_EQ(MemoryVolumes::images.count("/written"), 0u) << classId;
        EXPECT_EQ(MemoryVolumes::liveCodecs, 0) << classId;
    }
}

TEST_F(ImageItems, TheImageIsWrittenThroughTheEncoderOfTheUrisOrAHandedOneAndEitherIsDeleted)
{
    for (const std::string& classId : imageClasses) {
        // Otherwise the image written by the previous class would still be there under the same
        // path.
        MemoryVolumes::images.clear();
        const DataPointer<ImageData> item = newItem(classId);
        item->setUri("pixels", MemoryVolumes::uri("/written"));
        const ImagePtr image = Image::create(ImageBase::UInt8, Vector3<int>(3, 2, 1));
        item->setImage(image);

        // No encoder is handed over, so the item finds one through its URIs.
        EXPECT_EQ(item->doBinSave(), CaError::nullError) << classId;
        EXPECT_EQ(MemoryVolumes::images["/written"], image) << classId;
        // The unique_ptr gives the encoder away for good. The live count on the next line covers
        // both encoders: the one the item looked up and this one.
        EXPECT_EQ(item->doBinSave(std::make_unique<krv::test::MemoryVolumeEncoder>()), CaError::nullError);
        EXPECT_EQ(MemoryVolumes::liveCodecs, 0) << classId;
    }
    // The encode count runs on through the loop: two saves for each of six classes make 12.
    EXPECT_EQ(MemoryVolumes::encodes, 2 * static_cast<int>(imageClasses.size()));
}

TEST_F(ImageItems, AMissingEncoderIsLoggedByEachClassInItsOwnWords)
{
    const std::string subclassFailure = "Cannot store binary data. Reason: CodecManager::codecNotFoundError";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ImageData", "Cannot get encoder."},  {"Image2DData", subclassFailure},
        {"Image3DData", subclassFailure},      {"CTData", subclassFailure},
        {"MRIData", subclassFailure},          {"LabeledBitVolumeData", subclassFailure},
    };
    for (const auto& [classId, failure] : cases) {
        const DataPointer<ImageData> item = newItem(classId);
        item->setUri("pixels", unknownCodec());
        // With an image in place the save gets past the "Image not defined" failure, and only the
        // missing codec is left to stop it.
        item->setImage(Image::create(ImageBase::UInt8, Vector3<int>(3, 2, 1)));
        LogCapture errors("ERROR");
        LogCapture info("INFO");
        // The returned id is the same for every class; just the logged words differ.
        EXPECT_EQ(item->doBinSave().getId(), CodecManager::codecNotFoundError) << classId;
        EXPECT_THAT(errors.text(), HasSubstr(failure)) << classId;
        // Checked in both directions: LabeledBitVolumeData logs this line even though its save
        // then fails, and no other class may log it.
        EXPECT_EQ(info.text().find("Save 1 bit volume slices.") != std::string::npos,
                  classId == "LabeledBitVolumeData")
            << classId;
    }
}

TEST_F(ImageItems, AHandedDecoderStaysWithTheCallerAndItsPixelsCountAsLoaded)
{
    Image2DData item;
    {
        krv::test::MemoryVolumeDecoder decoder;
        decoder.setUris({storedVolume()});
        EXPECT_EQ(item.doBinLoad(&decoder), CaError::nullError);
        // The decoder is still alive after the load, so the item has not deleted it. That is the
        // opposite of a handed encoder, which the item takes over.
        EXPECT_EQ(MemoryVolumes::liveCodecs, 1);
    }
    // The item has no URIs: only pixels that count as loaded can answer.
    Vector3<int> dimensions;
    // The decoder went with the block above, so the answer cannot come from it.
    EXPECT_TRUE(item.getDimensions(dimensions));
    EXPECT_EQ(dimensions, Vector3<int>(4, 5, 6));
    EXPECT_EQ(MemoryVolumes::decodes, 1);
}

TEST_F(ImageItems, ADecoderThatGivesNoImageFailsTheQueryAndTheNextQueryDecodesAgain)
{
    // The first decoder failure states a reason, the second reports no error and yet gives no
    // image. Both must end as an error, the second as generalDecodingError.
    const std::vector<CaError> reasons{CaError(Decoder::unsupportedFormatError, "Truncated volume."),
                                       CaError::nullError};
    for (const CaError& reason : reasons) {
        Image3DData item;
        item.setUri("pixels", storedVolume());
        // Affects one decode only: the query further down uses the same codec and succeeds.
        MemoryVolumes::failNextDecode = true;
        MemoryVolumes::decodeFailure = reason;

        LogCapture errors("ERROR");
        krv::test::MemoryVolumeDecoder decoder;
        decoder.setUris({storedVolume()});
        const CaError error = item.doBinLoad(&decoder);
        // A decoder that gives neither image nor reason has failed all the same.
        EXPECT_EQ(error.getId(), reason == CaError::nullError ? Decoder::generalDecodingError
                                                              : Decoder::unsupportedFormatError);
        // The log carries the very text of the returned error, including the general one put in
        // when the decoder gave none.
        EXPECT_THAT(errors.text(), HasSubstr("Cannot decode image. Reason: " + error.toString()));

        // Taken anew in each pass, since the counter keeps growing over both reasons.
        const int decodes = MemoryVolumes::decodes;
        int slices = 0;
        // The failed load has not marked the item as loaded, so this query goes to the item's own
        // URIs and costs exactly one more decode.
        EXPECT_TRUE(item.getNumberOfSlices(slices)) << "the next query loads from the URIs";
        EXPECT_EQ(slices, 6);
        EXPECT_EQ(MemoryVolumes::decodes, decodes + 1);
    }
}

TEST_F(ImageItems, CopiesShareThePixelsButOnlyAnAssignedItemNeverLoads)
{
    Image3DData loaded;
    loaded.setUri("pixels", storedVolume());
    ASSERT_TRUE(loaded.getImage());
    Image3DData copyOfLoaded(loaded);
    // A copy of a loaded item has its pixels at once, and the decode count stays at 1.
    EXPECT_EQ(copyOfLoaded.getImage(), loaded.getImage());
    EXPECT_EQ(MemoryVolumes::decodes, 1);

    Image3DData unloaded;
    unloaded.setUri("pixels", storedVolume());
    // Copy construction brings the URIs along and leaves the copy free to load. The count rises to
    // 2 through the copy, as the source is never queried.
    Image3DData copyOfUnloaded(unloaded);
    EXPECT_EQ(copyOfUnloaded.getImage(), MemoryVolumes::images["/volume"]) << "loads from its own URIs";
    EXPECT_EQ(MemoryVolumes::decodes, 2);

    Image3DData assigned;
    // Assignment differs from copy construction: an item assigned from an unloaded one has no
    // image and does not try to load, so its queries fail and the count stays at 2. Use the copy
    // constructor where the duplicate must still be able to load.
    assigned = unloaded;
    LogCapture errors("ERROR");
    EXPECT_FALSE(assigned.getImage());
    Vector3<int> dimensions;
    EXPECT_FALSE(assigned.getDimensions(dimensions));
    EXPECT_THAT(errors.text(), HasSubstr("Cannot load binary data for getting dimensions."));
    EXPECT_EQ(MemoryVolumes::decodes, 2);
}
