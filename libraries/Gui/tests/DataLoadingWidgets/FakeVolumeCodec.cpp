/*
 * Makes small text files pass for medical volumes. Factories for "dicom" and "nii" are registered
 * once and stay registered, but they hand out a decoder only while the shared flag is set, which
 * the constructor and destructor of FakeVolumeCodec switch on and off. The decoder reads the three
 * sizes that writeVolume wrote and computes the voxels from them. As the flag is a plain bool and
 * not a count, keep one FakeVolumeCodec alive at a time.
 */
#include "FakeVolumeCodec.h"

#include "Base/CaError.h"
#include "Base/CaFactory.h"
#include "IO/Decoder.h"
#include "IO/VolumeDecoder.h"

#include <QFile>
#include <QTextStream>

#include <memory>

namespace krv::test {

namespace {

bool installed = false;

class FakeVolumeDecoder : public VolumeDecoder
{
public:
    krv::ImagePtr decode(CaError& error) override
    {
        QFile file(uris().front().path(QUrl::FullyDecoded));
        // The zeros make a file that cannot be opened end in the same error as one with unreadable
        // or non-positive sizes.
        int width = 0;
        int height = 0;
        int depth = 0;
        if (file.open(QIODevice::ReadOnly)) {
            QTextStream in(&file);
            in >> width >> height >> depth;
        }
        if (width <= 0 || height <= 0 || depth <= 0) {
            error = CaError(Decoder::generalDecodingError);
            return krv::ImagePtr();
        }
        krv::ImagePtr volume = krv::Image::create(krv::ImageBase::UInt8, krv::Vector3<int>(width, height, depth));
        auto* voxels = static_cast<unsigned char*>(volume->getData());
        // Voxels lie x first, then y, then z. In a 40 x 30 x 21 volume, x = 2, y = 1, z = 2 has
        // index (2 * 30 + 1) * 40 + 2 = 2442 and is bright, as x equals z.
        for (int z = 0; z < depth; ++z)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    voxels[(z * height + y) * width + x] = x == z ? FakeVolumeCodec::bright : FakeVolumeCodec::dark;
        error = CaError::nullError;
        return volume;
    }
};

class FakeVolumeDecoderFactory : public CaFactory<VolumeDecoder>::Factory
{
public:
    // A null decoder is how the codec appears to be absent while the factory stays registered.
    VolumeDecoder* createInstance() override { return installed ? new FakeVolumeDecoder : nullptr; }
};

void registerOnce()
{
    // The initialiser of a static local runs once, so later calls register nothing more.
    static const bool registered = [] {
        for (const char* codec : {"dicom", "nii"}) {
            auto factory = std::make_unique<FakeVolumeDecoderFactory>();
            // The unique_ptr gives up the factory only after a successful registration; a refused
            // one is deleted here.
            if (VolumeDecoder::getFactory().registerFactory(codec, factory.get()))
                static_cast<void>(factory.release());
        }
        return true;
    }();
    static_cast<void>(registered);
}

} // namespace

FakeVolumeCodec::FakeVolumeCodec()
{
    registerOnce();
    installed = true;
}

FakeVolumeCodec::~FakeVolumeCodec()
{
    installed = false;
}

QString FakeVolumeCodec::writeVolume(const QString& path, int width, int height, int depth)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral("%1 %2 %3\n").arg(width).arg(height).arg(depth).toLatin1());
    return path;
}

} // namespace krv::test
