#pragma once

#include <QString>

namespace krv::test {

// A stand-in for the DICOM and NIfTI codecs, which the system does not
// supply: while installed, the codecs "dicom" and "nii" read a text file
// "width height depth" as a UInt8 volume whose slice z is dark (10) but for
// a bright (200) column at x = z. A file of other content fails to decode.
class FakeVolumeCodec
{
public:
    FakeVolumeCodec();
    ~FakeVolumeCodec();

    FakeVolumeCodec(const FakeVolumeCodec&) = delete;
    FakeVolumeCodec& operator=(const FakeVolumeCodec&) = delete;

    // Writes such a file and returns its path.
    static QString writeVolume(const QString& path, int width, int height, int depth);

    static constexpr int dark = 10;
    static constexpr int bright = 200;
};

} // namespace krv::test
