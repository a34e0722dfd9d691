/*
 * Checks how codecs are looked up: by name in a registry for each kind of codec, and through
 * CodecManager by the first URI of a list or, for encoders, by name. CodecKind bundles the lookups
 * of one kind, so that the typed tests run the same body for several kinds. Their fixture
 * registers a stub before each test, and the registries keep it, so a name entered by one test is
 * still found by later ones. The last two tests cover the OCT lookup, including the line it
 * prints.
 */
#include "IO/CodecManager.h"

#include "Base/CaError.h"
#include "../Data/TestItem.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "codec/StubCodecs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using krv::URI;
using krv::test::registerStub;
using krv::test::stdoutOf;

namespace {

// The OCT decoder of the tests, registered under "hra" when the test
// program is loaded, as the program's decoder is: it reads the URIs it was
// given back as the image URLs.
class TestOCTDecoder : public krv::test::StubDecoder<OCTDecoder>
{
public:
    // Fails on an empty list. The paths are appended without clearing the list first, so a second
    // call would list them twice.
    bool decode() override
    {
        if (uris().empty())
            return false;
        m_scanPattern = "Volume";
        for (const URI& uri : uris())
            m_imageURLs.append(uri.path());
        return true;
    }
};

class TestOCTDecoderFactory : public CaFactory<OCTDecoder>::Factory
{
public:
    // Constructing the factory is what registers it: the registry is handed this very object, so
    // it has to outlive the lookups that go through it.
    TestOCTDecoderFactory() { OCTDecoder::getFactory().registerFactory("hra", this); }
    OCTDecoder* createInstance() override { return new TestOCTDecoder; }
};

int createTestOCTDecoderFactory();

KRV_FACTORY_REGISTRATION(TestOCTDecoderFactory)

using Uris = std::vector<URI>;

// One kind of codec: its stub, its static lookup by name and the codec
// manager's lookup by URI list (and by name, for encoders).
template <class StubT, class KindT, std::unique_ptr<KindT> (*byNameF)(const QString&),
          std::unique_ptr<KindT> (*byUrisF)(const Uris&, CaError&),
          std::unique_ptr<KindT> (*byCodecF)(const QString&, CaError&) = nullptr>
struct CodecKind
{
    using Stub = StubT;
    using Kind = KindT;
    // The kind's class name; defined for each kind below.
    static const char* name();
    static std::unique_ptr<Kind> byName(const QString& name) { return byNameF(name); }
    // The encoder aliases pass the same CodecManager function name twice; the parameter types of
    // byUrisF and byCodecF pick the overload for each.
    static std::unique_ptr<Kind> byUris(const Uris& uris, CaError& error) { return byUrisF(uris, error); }
    // For encoder kinds only: the decoder aliases leave byCodecF at nullptr. They still compile
    // because a member function of a class template is instantiated where it is used, and no
    // decoder test uses this one.
    static std::unique_ptr<Kind> byCodec(const QString& name, CaError& error) { return byCodecF(name, error); }
};

using namespace krv::test;

using VolumeDecoders = CodecKind<StubVolumeDecoder, VolumeDecoder, &VolumeDecoder::getVolumeDecoder,
                                 &CodecManager::getVolumeDecoder>;
using TextDecoders =
    CodecKind<StubTextDecoder, TextDecoder, &TextDecoder::getTextDecoder, &CodecManager::getTextDecoder>;
using SurfaceDecoders = CodecKind<StubSurfaceDecoder, SurfaceDecoder, &SurfaceDecoder::getSurfaceDecoder,
                                  &CodecManager::getSurfaceDecoder>;
using ModelDecoders =
    CodecKind<StubModelDecoder, ModelDecoder, &ModelDecoder::getModelDecoder, &CodecManager::getModelDecoder>;
using VideoStreamDecoders = CodecKind<StubVideoStreamDecoder, VideoStreamDecoder,
                                      &VideoStreamDecoder::getVideoStreamDecoder, &CodecManager::getVideoStreamDecoder>;
using OCTDecoders = CodecKind<StubOCTDecoder, OCTDecoder, &OCTDecoder::getOCTDecoder, &CodecManager::getOCTDecoder>;

using VolumeEncoders = CodecKind<StubVolumeEncoder, VolumeEncoder, &VolumeEncoder::getVolumeEncoder,
                                 &CodecManager::getVolumeEncoder, &CodecManager::getVolumeEncoder>;
using TextEncoders = CodecKind<StubTextEncoder, TextEncoder, &TextEncoder::getTextEncoder,
                               &CodecManager::getTextEncoder, &CodecManager::getTextEncoder>;
using ModelEncoders = CodecKind<StubModelEncoder, ModelEncoder, &ModelEncoder::getModelEncoder,
                                &CodecManager::getModelEncoder, &CodecManager::getModelEncoder>;

// The kinds by their class names, in test names and messages.
class KindNames
{
public:
    // GoogleTest passes the index of the type, which is not needed here; the returned name takes
    // its place, as in DecoderLookup/VolumeDecoder.
    template <class Kinds>
    static std::string GetName(int)
    {
        return Kinds::name();
    }
};

// name() has no general definition, so each kind needs a specialization like this one, placed
// before its first use in everyKind below. A kind without one would fail to link.
template <>
const char* VolumeDecoders::name() { return "VolumeDecoder"; }
template <>
const char* TextDecoders::name() { return "TextDecoder"; }
template <>
const char* SurfaceDecoders::name() { return "SurfaceDecoder"; }
template <>
const char* ModelDecoders::name() { return "ModelDecoder"; }
template <>
const char* VideoStreamDecoders::name() { return "VideoStreamDecoder"; }
template <>
const char* OCTDecoders::name() { return "OCTDecoder"; }
template <>
const char* VolumeEncoders::name() { return "VolumeEncoder"; }
template <>
const char* TextEncoders::name() { return "TextEncoder"; }
template <>
const char* ModelEncoders::name() { return "ModelEncoder"; }

// Whether a codec of the kind is registered under a name, for every kind.
template <class Kinds>
bool foundBy(const QString& name)
{
    return Kinds::byName(name) != nullptr;
}

// Has to list the same kinds as AllKinds below: a kind left out here would not be asked whether it
// finds a name that belongs to another kind.
const std::vector<std::pair<std::string, std::function<bool(const QString&)>>> everyKind{
    {VolumeDecoders::name(), &foundBy<VolumeDecoders>},
    {TextDecoders::name(), &foundBy<TextDecoders>},
    {SurfaceDecoders::name(), &foundBy<SurfaceDecoders>},
    {ModelDecoders::name(), &foundBy<ModelDecoders>},
    {VideoStreamDecoders::name(), &foundBy<VideoStreamDecoders>},
    {OCTDecoders::name(), &foundBy<OCTDecoders>},
    {VolumeEncoders::name(), &foundBy<VolumeEncoders>},
    {TextEncoders::name(), &foundBy<TextEncoders>},
    {ModelEncoders::name(), &foundBy<ModelEncoders>},
};

// Pins the whole error: the id, an empty message, and a text made of the id and a newline. The
// second argument tells the cases of a loop apart when a check fails.
void expectNotFound(const CaError& error, const std::string& what)
{
    EXPECT_EQ(error.getId(), "CodecManager::codecNotFoundError") << what;
    EXPECT_EQ(error.toString(), "CodecManager::codecNotFoundError\n") << what;
    EXPECT_EQ(error.getMessage(), "") << what;
}

// A list whose first URI names no "png" codec, and why.
const std::vector<std::pair<std::string, Uris>> listsWithoutPng{
    {"no URI", {}},
    {"another codec first", {URI("file++tif:/b.tif"), URI("file++png:/a.png")}},
    {"no codec scheme", {URI("file:/a.png")}},
};

template <class Kinds>
class CodecKindTest : public testing::Test
{
protected:
    using Stub = typename Kinds::Stub;
    using Kind = typename Kinds::Kind;

    // The name the stub is registered under.
    virtual QString codec() const { return QStringLiteral("png"); }

    // Runs before each test, so a suite with two tests registers the same name twice, and
    // registerStub must return true both times. The extra parentheses keep the comma between the
    // template arguments from splitting the macro's argument.
    void SetUp() override { ASSERT_TRUE((registerStub<Stub, Kind>(codec().toUtf8().constData()))); }
};

template <class Kinds>
using DecoderLookup = CodecKindTest<Kinds>;
using DecoderKinds =
    testing::Types<VolumeDecoders, TextDecoders, SurfaceDecoders, ModelDecoders, VideoStreamDecoders, OCTDecoders>;
TYPED_TEST_SUITE(DecoderLookup, DecoderKinds, KindNames);

template <class Kinds>
using EncoderLookup = CodecKindTest<Kinds>;
using EncoderKinds = testing::Types<VolumeEncoders, TextEncoders, ModelEncoders>;
TYPED_TEST_SUITE(EncoderLookup, EncoderKinds, KindNames);

// Under a name of each kind's own: the registries keep for good the "png"
// codecs that the lookups of the other kinds entered.
template <class Kinds>
class KindRegistry : public CodecKindTest<Kinds>
{
protected:
    // VolumeDecoder gives "volumedecoder". The name differs for each kind, and being lower case it
    // also differs from its toUpper form, which the test expects not to be found.
    QString codec() const override { return QString(Kinds::name()).toLower(); }
};
using AllKinds = testing::Types<VolumeDecoders, TextDecoders, SurfaceDecoders, ModelDecoders, VideoStreamDecoders,
                                OCTDecoders, VolumeEncoders, TextEncoders, ModelEncoders>;
TYPED_TEST_SUITE(KindRegistry, AllKinds, KindNames);

} // namespace

TYPED_TEST(KindRegistry, ACodecIsFoundByItsExactNameInItsOwnKindOnly)
{
    const QString codec = this->codec();
    EXPECT_TRUE(dynamic_cast<typename TestFixture::Stub*>(TypeParam::byName(codec).get()));
    EXPECT_FALSE(TypeParam::byName(codec.toUpper()));
    EXPECT_FALSE(TypeParam::byName(""));
    // One name is asked of all nine registries: "volumedecoder" must be found for VolumeDecoder
    // and for none of the other eight.
    for (const auto& [kind, found] : everyKind)
        EXPECT_EQ(found(codec), kind == TypeParam::name()) << kind;
}

TYPED_TEST(DecoderLookup, TheFirstUriNamesTheDecoderWhichGetsAllUris)
{
    const Uris uris{URI("file++png:/a.png"), URI("file++tif:/b.tif")};
    // Starts out set, so the check below shows that a successful lookup resets the error instead
    // of leaving it alone.
    CaError error("earlier");
    const auto decoder = TypeParam::byUris(uris, error);
    EXPECT_EQ(error, CaError::nullError);
    const auto* stub = dynamic_cast<typename TestFixture::Stub*>(decoder.get());
    ASSERT_TRUE(stub);
    EXPECT_EQ(stub->seenUris, uris);
    EXPECT_EQ(stub->urisChanges, 1);
}

TYPED_TEST(DecoderLookup, WithoutADecoderForTheFirstUriTheLookupFails)
{
    // The second list has its "png" URI in second place and still fails, and so does file:/a.png,
    // which names no codec in its scheme: neither a later URI nor the file extension is tried.
    for (const auto& [what, uris] : listsWithoutPng) {
        CaError error;
        EXPECT_FALSE(TypeParam::byUris(uris, error)) << what;
        expectNotFound(error, what);
    }
}

TYPED_TEST(EncoderLookup, TheFirstUriOrTheNameChoosesTheEncoder)
{
    using Stub = typename TestFixture::Stub;
    CaError error("earlier");
    EXPECT_TRUE(dynamic_cast<Stub*>(TypeParam::byUris({URI("file++png:/a.png"), URI("file++tif:/b.tif")}, error).get()));
    EXPECT_EQ(error, CaError::nullError);

    // Set once more, so that the lookup by name has to reset the error on its own.
    error = CaError("earlier");
    EXPECT_TRUE(dynamic_cast<Stub*>(TypeParam::byCodec("png", error).get()));
    EXPECT_EQ(error, CaError::nullError);
}

TYPED_TEST(EncoderLookup, WithoutAnEncoderOfTheNameTheLookupFails)
{
    for (const auto& [what, uris] : listsWithoutPng) {
        CaError error;
        EXPECT_FALSE(TypeParam::byUris(uris, error)) << what;
        expectNotFound(error, what);
    }
    // "PNG" fails because case matters in names. No test of this program may register "tif" for an
    // encoder, since it would stay registered and be found here.
    for (const char* name : {"", "tif", "PNG"}) {
        CaError error;
        EXPECT_FALSE(TypeParam::byCodec(name, error)) << name;
        expectNotFound(error, name);
    }
}

TEST(CodecManager, TheOCTDecoderOfAnItemIsChosenByItsFirstUriAndReadsAllOfThem)
{
    TestItem scan("scan");
    // The lookup below depends on this URI coming first in getUris; the other one names the codec
    // dummy.
    ASSERT_EQ(scan.setUri("export", URI("file++hra:/exports/scan.xml?seriesId=7")), CaError::nullError);
    ASSERT_EQ(scan.setUri("image_0", URI("file++dummy:/exports/b0.tif")), CaError::nullError);
    const Uris uris = scan.getUris();

    CaError error("earlier");
    std::unique_ptr<OCTDecoder> decoder;
    EXPECT_EQ(stdoutOf([&] { decoder = CodecManager::getOCTDecoder(uris, error); }),
              "getting oct decoder for codec: hra\n");
    EXPECT_EQ(error, CaError::nullError);
    auto* hra = dynamic_cast<TestOCTDecoder*>(decoder.get());
    ASSERT_TRUE(hra);
    EXPECT_EQ(hra->seenUris, uris);
    ASSERT_TRUE(hra->decode());
    // The query ?seriesId=7 is not part of path(), so it is gone here, and the dummy URI is read
    // like the first one.
    EXPECT_EQ(hra->getImageURLs(), (QList<QString>{"/exports/scan.xml", "/exports/b0.tif"}));

    // The registry itself, as the scan item asks it.
    EXPECT_EQ(stdoutOf([&] { decoder = OCTDecoder::getOCTDecoder("hra"); }), "getting oct decoder for codec: hra\n");
    // The assignment above destroyed the decoder that hra points to, so hra must not be used from
    // here on and the new decoder is cast afresh.
    EXPECT_TRUE(dynamic_cast<TestOCTDecoder*>(decoder.get()));
}

TEST(CodecManager, AnUnknownOCTSchemeFailsAfterSayingWhatWasLookedFor)
{
    CaError error;
    std::unique_ptr<OCTDecoder> decoder;
    EXPECT_EQ(stdoutOf([&] { decoder = CodecManager::getOCTDecoder({URI("file++vol:/scan.vol")}, error); }),
              "getting oct decoder for codec: vol\n");
    EXPECT_FALSE(decoder);
    expectNotFound(error, "vol");
    // Asked directly, the registry has no error to fill in: after the same printed line, an empty
    // pointer is its whole answer.
    EXPECT_EQ(stdoutOf([&] { decoder = OCTDecoder::getOCTDecoder("vol"); }), "getting oct decoder for codec: vol\n");
    EXPECT_FALSE(decoder);
}
