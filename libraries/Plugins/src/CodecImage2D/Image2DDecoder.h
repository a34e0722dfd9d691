#pragma once

#include "Base/CaError.h"
#include "IO/VolumeDecoder.h"
#include "krvPluginsExport.h"

// Decoder of one 2D image file through the toolkit's image reader. The file
// decides the format it is read in, not the codec it was found under. The
// first image read is kept for the decoder's life: every decode hands out a
// copy of it without reading the file again.
class KRV_PLUGINS_EXPORT Image2DDecoder : public VolumeDecoder
{
public:
    enum ImageFormat {
        BMP = 0,
        PNG = 1,
        JPG = 2,
        TIF = 3,
    };

    ~Image2DDecoder() override;

    // A new copy of the image of the first URI, or null with the reason in
    // error. A failure to reach the file is reported again on the next call
    // only if the next read fails too; a refused URI list or a reader that
    // broke down is remembered for good.
    krv::ImagePtr decode(CaError& error) override;

    ImageFormat format() const { return m_format; }

protected:
    explicit Image2DDecoder(ImageFormat format);

private:
    // Reads the file; error receives why nothing could be read.
    void loadImage(CaError& readError);

    ImageFormat m_format;
    krv::ImagePtr m_image;
    CaError m_lastError;
};
