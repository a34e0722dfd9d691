/*
 * Checks that the plugin library's transport, tree codec, image codecs and text codecs are found
 * in their registries without any setup by the tests. Each test looks the products up first, then
 * calls the create functions again, then tries to register another factory under a taken key, and
 * repeats the lookup to show that nothing was replaced.
 */
#include "ASCIITextDecoder.h"
#include "ASCIITextEncoder.h"
#include "CodecImage2D/BMPDecoder.h"
#include "CodecImage2D/BMPEncoder.h"
#include "CodecImage2D/JPGDecoder.h"
#include "CodecImage2D/JPGEncoder.h"
#include "CodecImage2D/PNGDecoder.h"
#include "CodecImage2D/PNGEncoder.h"
#include "CodecImage2D/TIFDecoder.h"
#include "CodecImage2D/TIFEncoder.h"
#include "FileIO.h"
#include "XMLDataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "IO/TextDecoder.h"
#include "IO/TextEncoder.h"

#include <gtest/gtest.h>

namespace {

// A rival factory whose product is null: if it ever took over the "file" key, the cast in
// expectTheLibrarysProducts would fail.
class Intruder : public CaFactory<IO>::Factory
{
public:
    IO* createInstance() override { return nullptr; }
};

// The same rival for tree codecs, tried under the "xml" key.
class CodecIntruder : public CaFactory<DataTreeIO>::Factory
{
public:
    DataTreeIO* createInstance() override { return nullptr; }
};

void expectTheLibrarysProducts()
{
    // The part of the scheme before "++" selects the transport, here "file"; the part after it
    // names the codec.
    const std::unique_ptr<IO> transport = IO::getIO(krv::URI("file++xml:/p/a.xml"));
    EXPECT_TRUE(dynamic_cast<FileIO*>(transport.get()));
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO("xml");
    EXPECT_TRUE(dynamic_cast<XMLDataTreeIO*>(codec.get()));
    // A codec looked up by its key alone has no valid location until setUri gives it one.
    EXPECT_FALSE(codec->getUri().isValid());
}

} // namespace

TEST(PluginRegistration, LoadingTheLibraryRegistersTransportAndCodecOnce)
{
    // Registered when the library was loaded, before any create function ran.
    expectTheLibrarysProducts();
    // Calling a create function again is harmless and still answers 1, also the second time for
    // the same one.
    EXPECT_EQ(createFileIOFactory(), 1);
    EXPECT_EQ(createXMLDataTreeIOFactory(), 1);
    EXPECT_EQ(createFileIOFactory(), 1);
    expectTheLibrarysProducts();

    // The keys are taken for good.
    Intruder transport;
    CodecIntruder codec;
    EXPECT_FALSE(IO::getFactory().registerFactory("file", &transport));
    EXPECT_FALSE(DataTreeIO::getFactory().registerFactory("xml", &codec));
    expectTheLibrarysProducts();
}

namespace {

class ImageDecoderIntruder : public CaFactory<VolumeDecoder>::Factory
{
public:
    VolumeDecoder* createInstance() override { return nullptr; }
};

// The registry's product is a codec of the expected class and format.
template <class Expected, class Product>
void expectCodec(const std::unique_ptr<Product>& product, int format, const char* key)
{
    // The cast gives null for a missing product and for one of the wrong class alike, so the fatal
    // check has to come before the format is read. It leaves this function only, and the caller
    // goes on to the remaining codecs.
    const auto* codec = dynamic_cast<const Expected*>(product.get());
    ASSERT_NE(codec, nullptr) << key;
    EXPECT_EQ(int(codec->format()), format) << key;
}

void expectTheImageAndTextCodecs()
{
    expectCodec<BMPDecoder>(VolumeDecoder::getVolumeDecoder("bmp"), Image2DDecoder::BMP, "bmp");
    expectCodec<JPGDecoder>(VolumeDecoder::getVolumeDecoder("jpg"), Image2DDecoder::JPG, "jpg");
    expectCodec<PNGDecoder>(VolumeDecoder::getVolumeDecoder("png"), Image2DDecoder::PNG, "png");
    expectCodec<TIFDecoder>(VolumeDecoder::getVolumeDecoder("tif"), Image2DDecoder::TIF, "tif");
    expectCodec<BMPEncoder>(VolumeEncoder::getVolumeEncoder("bmp"), Image2DEncoder::BMP, "bmp");
    expectCodec<JPGEncoder>(VolumeEncoder::getVolumeEncoder("jpg"), Image2DEncoder::JPG, "jpg");
    expectCodec<PNGEncoder>(VolumeEncoder::getVolumeEncoder("png"), Image2DEncoder::PNG, "png");
    expectCodec<TIFEncoder>(VolumeEncoder::getVolumeEncoder("tif"), Image2DEncoder::TIF, "tif");
    // The text codecs are checked by class alone, without a format; the temporary owner lives
    // until the end of the statement, long enough for the cast.
    EXPECT_TRUE(dynamic_cast<ASCIITextDecoder*>(TextDecoder::getTextDecoder("text").get()));
    EXPECT_TRUE(dynamic_cast<ASCIITextEncoder*>(TextEncoder::getTextEncoder("text").get()));
}

} // namespace

TEST(PluginRegistration, LoadingTheLibraryRegistersTheImageAndTextCodecsOnce)
{
    expectTheImageAndTextCodecs();
    for (int (*create)() : {createBMPDecoderFactory, createJPGDecoderFactory, createPNGDecoderFactory,
                            createTIFDecoderFactory, createBMPEncoderFactory, createJPGEncoderFactory,
                            createPNGEncoderFactory, createTIFEncoderFactory, createASCIITextDecoderFactory,
                            createASCIITextEncoderFactory}) {
        EXPECT_EQ(create(), 1);
    }
    expectTheImageAndTextCodecs();

    ImageDecoderIntruder intruder;
    // One taken image key is tried as a sample; the lookup afterwards covers all the keys again.
    EXPECT_FALSE(VolumeDecoder::getFactory().registerFactory("png", &intruder));
    expectTheImageAndTextCodecs();
}
