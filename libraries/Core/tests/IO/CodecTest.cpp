/*
 * Checks what the codec base classes do by themselves, through small classes derived from them:
 * decoders keep the URIs they are given and announce each change, encoders keep one value per tag,
 * and an OCT decoder hands out what its decode has stored. FilledOCTDecoder supplies such results
 * for the getters. Those that take an index answer one past the end with empty values.
 */
#include "IO/Decoder.h"
#include "IO/Encoder.h"

#include "QtPrinters.h"
#include "codec/StubCodecs.h"

#include <gtest/gtest.h>

#include <vector>

using krv::URI;
using krv::test::StubOCTDecoder;
using krv::test::StubVolumeDecoder;
using krv::test::StubVolumeEncoder;

namespace {

// An OCT decoder whose decode leaves two B-scans and a localizer.
class FilledOCTDecoder : public OCTDecoder
{
public:
    bool decode() override
    {
        m_localizerImage = krv::Image::create(krv::Image::UInt8, krv::Vector3<int>(4, 3, 1));
        m_localizerSpacing = {0.01, 0.02};
        for (int i = 0; i < 2; ++i) {
            // The second B-scan has no image but still gets an entry in each of the four lists,
            // because one index has to mean the same B-scan in all of them.
            m_bScanImages.append(i == 0 ? krv::Image::create(krv::Image::UInt8, krv::Vector3<int>(5, 6, 1)) : krv::ImagePtr());
            m_bScanPositions.append({{1.0 * i, 2.0}, {3.0, 4.0}});
            m_bScanAxialResolutions.append(0.0039 * (i + 1));
            m_bScanMetaInfo.append({{"Id", i}});
        }
        return true;
    }
};

} // namespace

TEST(Codec, DecodersKeepTheirUrisAndAnnounceEveryChange)
{
    StubVolumeDecoder decoder;
    EXPECT_TRUE(decoder.uris().empty());
    EXPECT_FALSE(decoder.getDataTag(Codec::Description).isValid());

    const std::vector<URI> uris{URI("file++png:/a.png"), URI("file++tif:/b.tif")};
    decoder.setUris(uris);
    EXPECT_EQ(decoder.uris(), uris);
    EXPECT_EQ(decoder.seenUris, uris);

    // An empty list replaces the old one and is announced as well.
    decoder.setUris({});
    EXPECT_TRUE(decoder.uris().empty());
    EXPECT_TRUE(decoder.seenUris.empty());
    EXPECT_EQ(decoder.urisChanges, 2);
}

TEST(Codec, EncodersReplaceTheirTags)
{
    StubVolumeEncoder encoder;
    encoder.setDataTag(Codec::Creator, CaVariant(std::string("first")));
    encoder.setDataTag(Codec::Creator, CaVariant(std::string("second")));
    encoder.setDataTag(Codec::Comment, CaVariant(3));
    // Three calls leave two entries, since the second Creator value takes the place of the first.
    ASSERT_EQ(encoder.tags().size(), 2u);
    EXPECT_EQ(encoder.tags().at(Codec::Creator).toString(), "second");
    EXPECT_EQ(encoder.tags().at(Codec::Comment).toInt(), 3);
}

TEST(Codec, AnOCTDecoderStartsEmptyAndHandsOutItsResults)
{
    StubOCTDecoder fresh;
    EXPECT_FALSE(fresh.hasLocalizer());
    EXPECT_TRUE(fresh.getLocalizerImage().isNull());
    EXPECT_EQ(fresh.getLocalizerSpacing(), krv::Vector2d(0, 0));
    EXPECT_EQ(fresh.getNumberOfBscans(), 0u);
    EXPECT_TRUE(fresh.getMetaInfo().isEmpty());
    EXPECT_TRUE(fresh.getScanPattern().isEmpty());
    EXPECT_TRUE(fresh.getAnatomicalTarget().isEmpty());
    EXPECT_TRUE(fresh.getLocalizerMetaInfo().isEmpty());
    EXPECT_TRUE(fresh.getImageURLs().isEmpty());

    FilledOCTDecoder decoder;
    ASSERT_TRUE(decoder.decode());
    EXPECT_TRUE(decoder.hasLocalizer());
    EXPECT_EQ(decoder.getLocalizerSpacing(), krv::Vector2d(0.01, 0.02));
    ASSERT_EQ(decoder.getNumberOfBscans(), 2u);
    // Images are shared with the caller, not copied.
    const krv::ImagePtr image = decoder.getBScanImage(0);
    EXPECT_EQ(image, decoder.getBScanImage(0));
    EXPECT_TRUE(decoder.getBScanImage(1).isNull());
    EXPECT_EQ(decoder.getBScanPositions(1), (QList<krv::Vector2d>{{1.0, 2.0}, {3.0, 4.0}}));
    // Index 1 holds 0.0039 * 2. Doubling changes just the exponent of a double, so the product
    // equals 0.0078 exactly and the comparison needs no tolerance.
    EXPECT_EQ(decoder.getBScanAxialResolution(1), 0.0078);
    EXPECT_EQ(decoder.getBScanMetaInfo(1).value("Id").toInt(), 1);
}

TEST(Codec, AnOCTDecoderAnswersAnIndexPastItsBScansWithEmptyValues)
{
    FilledOCTDecoder decoder;
    decoder.decode();
    // 2 is the first index past the two B-scans. 4000000000 does not fit a 32-bit int and would
    // become -294967296 there, so an upper bound checked in int would let it pass.
    for (const unsigned int index : {2u, 4000000000u}) {
        EXPECT_TRUE(decoder.getBScanImage(index).isNull()) << index;
        EXPECT_TRUE(decoder.getBScanPositions(index).isEmpty()) << index;
        EXPECT_EQ(decoder.getBScanAxialResolution(index), 0.0) << index;
        EXPECT_TRUE(decoder.getBScanMetaInfo(index).isEmpty()) << index;
    }
}

TEST(Codec, TheBaseSurfaceDecoderReadsNothingAndLeavesTheError)
{
    krv::test::StubSurfaceDecoder decoder;
    const CaError earlier("earlier");
    // Starts out set, so that both clearing the error and replacing it would be noticed.
    CaError error = earlier;
    EXPECT_TRUE(decoder.decode(error).isNull());
    EXPECT_EQ(error, earlier);
}
