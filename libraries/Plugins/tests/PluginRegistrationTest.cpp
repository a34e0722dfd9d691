#include "FileIO.h"
#include "XMLDataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/URI.h"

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
