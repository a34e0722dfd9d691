#pragma once

#include "Base/CaError.h"
#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "IO/ModelDecoder.h"
#include "IO/ModelEncoder.h"
#include "IO/OCTDecoder.h"
#include "IO/SurfaceDecoder.h"
#include "IO/TextDecoder.h"
#include "IO/TextEncoder.h"
#include "IO/VideoStreamDecoder.h"
#include "IO/VolumeDecoder.h"
#include "IO/VolumeEncoder.h"

#include <memory>
#include <vector>

namespace krv::test {

// A decoder of the kind that records what it was handed.
template <class Kind>
class StubDecoder : public Kind
{
public:
    std::vector<krv::URI> seenUris;
    int urisChanges = 0;

    using Decoder::uris;

protected:
    void urisChanged() override
    {
        ++urisChanges;
        seenUris = this->uris();
    }
};

class StubVolumeDecoder : public StubDecoder<VolumeDecoder>
{
public:
    krv::ImagePtr decode(CaError&) override { return {}; }
};

class StubTextDecoder : public StubDecoder<TextDecoder>
{
public:
    CaError decode(std::istringstream&) override { return CaError::nullError; }
};

using StubSurfaceDecoder = StubDecoder<SurfaceDecoder>;

class StubModelDecoder : public StubDecoder<ModelDecoder>
{
public:
    CaVariant decode(CaError&) override { return {}; }
};

class StubVideoStreamDecoder : public StubDecoder<VideoStreamDecoder>
{
public:
    krv::ImagePtr decodeFrame(int, CaError&) override { return {}; }
};

class StubOCTDecoder : public StubDecoder<OCTDecoder>
{
public:
    bool decode() override { return false; }
};

// Encoders that keep the tags they set, for the tests to read.
class StubVolumeEncoder : public VolumeEncoder
{
public:
    CaError encode(krv::ImagePtr, std::vector<krv::URI>&, const krv::OpenedFolder* = nullptr) override
    {
        return CaError::nullError;
    }
    using Encoder::setDataTag;
    const std::map<DataTags, CaVariant>& tags() const { return m_dataTags; }
};

class StubTextEncoder : public TextEncoder
{
public:
    CaError encode(const std::ostringstream&, std::vector<krv::URI>&, const krv::OpenedFolder* = nullptr) override
    {
        return CaError::nullError;
    }
};

class StubModelEncoder : public ModelEncoder
{
public:
    CaError encode(const CaVariant&, std::vector<krv::URI>&) override { return CaError::nullError; }
};

// Makes stubs of class Stub for the registry of its kind.
template <class Stub, class Kind>
class StubFactory : public CaFactory<Kind>::Factory
{
public:
    Kind* createInstance() override { return new Stub; }
};

// Makes the registry of Kind make a Stub under key; false when another
// factory holds the key. A registry keeps its factories for the life of the
// program, so a test that ran earlier in the same program may have entered
// the stub already.
template <class Stub, class Kind>
bool registerStub(const char* key)
{
    if (const std::unique_ptr<Kind> earlier = Kind::getFactory().create(key))
        return dynamic_cast<Stub*>(earlier.get()) != nullptr;
    auto factory = std::make_unique<StubFactory<Stub, Kind>>();
    if (!Kind::getFactory().registerFactory(key, factory.get()))
        return false;
    static_cast<void>(factory.release());
    return true;
}

} // namespace krv::test
