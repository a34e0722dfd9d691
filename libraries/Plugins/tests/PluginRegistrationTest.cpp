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

class Intruder : public CaFactory<IO>::Factory
{
public:
    IO* createInstance() override { return nullptr; }
};

class CodecIntruder : public CaFactory<DataTreeIO>::Factory
{
public:
    DataTreeIO* createInstance() override { return nullptr; }
};

void expectTheLibrarysProducts()
{
    const std::unique_ptr<IO> transport = IO::getIO(krv::URI("file++xml:/p/a.xml"));
    EXPECT_TRUE(dynamic_cast<FileIO*>(transport.get()));
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO("xml");
    EXPECT_TRUE(dynamic_cast<XMLDataTreeIO*>(codec.get()));
    EXPECT_FALSE(codec->getUri().isValid());
}

} // namespace

TEST(PluginRegistration, LoadingTheLibraryRegistersTransportAndCodecOnce)
{
    // Registered when the library was loaded, before any create function ran.
    expectTheLibrarysProducts();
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

template <class Codec>
void expectCodec(std::unique_ptr<Codec> codec, Image2DDecoder::ImageFormat format, const char* key)
{
    ASSERT_NE(codec, nullptr) << key;
    EXPECT_EQ(int(codec->format()), int(format)) << key;
}

void expectTheImageAndTextCodecs()
{
    expectCodec(std::unique_ptr<BMPDecoder>(dynamic_cast<BMPDecoder*>(VolumeDecoder::getVolumeDecoder("bmp").release())),
                Image2DDecoder::BMP, "bmp");
    expectCodec(std::unique_ptr<JPGDecoder>(dynamic_cast<JPGDecoder*>(VolumeDecoder::getVolumeDecoder("jpg").release())),
                Image2DDecoder::JPG, "jpg");
    expectCodec(std::unique_ptr<PNGDecoder>(dynamic_cast<PNGDecoder*>(VolumeDecoder::getVolumeDecoder("png").release())),
                Image2DDecoder::PNG, "png");
    expectCodec(std::unique_ptr<TIFDecoder>(dynamic_cast<TIFDecoder*>(VolumeDecoder::getVolumeDecoder("tif").release())),
                Image2DDecoder::TIF, "tif");
    expectCodec(std::unique_ptr<BMPEncoder>(dynamic_cast<BMPEncoder*>(VolumeEncoder::getVolumeEncoder("bmp").release())),
                Image2DDecoder::BMP, "bmp");
    expectCodec(std::unique_ptr<JPGEncoder>(dynamic_cast<JPGEncoder*>(VolumeEncoder::getVolumeEncoder("jpg").release())),
                Image2DDecoder::JPG, "jpg");
    expectCodec(std::unique_ptr<PNGEncoder>(dynamic_cast<PNGEncoder*>(VolumeEncoder::getVolumeEncoder("png").release())),
                Image2DDecoder::PNG, "png");
    expectCodec(std::unique_ptr<TIFEncoder>(dynamic_cast<TIFEncoder*>(VolumeEncoder::getVolumeEncoder("tif").release())),
                Image2DDecoder::TIF, "tif");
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
    EXPECT_FALSE(VolumeDecoder::getFactory().registerFactory("png", &intruder));
    expectTheImageAndTextCodecs();
}
