#pragma once

#include "IO/VolumeEncoder.h"
#include "krvPluginsExport.h"

// Encoder of one 2D image file through the toolkit's image writer; the
// file name's extension decides the format written.
class KRV_PLUGINS_EXPORT Image2DEncoder : public VolumeEncoder
{
public:
    enum ImageFormat {
        BMP = 0,
        PNG = 1,
        JPG = 2,
        TIF = 3,
    };

    explicit Image2DEncoder(ImageFormat format);
    ~Image2DEncoder() override;

    // Writes the image to the first URI and drops the others; with no URI it
    // names a new file "Image2D" + local date and time + "_" in folder, or,
    // without one, in the patient repository, and appends it. A file that
    // lies directly in folder is written through that folder's descriptor.
    CaError encode(krv::ImagePtr image, std::vector<krv::URI>& uris,
                   const krv::OpenedFolder* folder = nullptr) override;

    ImageFormat format() const { return m_format; }

private:
    ImageFormat m_format;
};
