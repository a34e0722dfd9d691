#pragma once

#include "DataItems/ImageData.h"
#include "krvCoreExport.h"

#include <memory>

// A two-dimensional image item; a new image is announced as a content change.
class KRV_CORE_EXPORT Image2DData : public ImageData
{
public:
    Image2DData();
    Image2DData(const Image2DData& other);
    Image2DData& operator=(const Image2DData& other);
    ~Image2DData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    void setImage(krv::ImagePtr image) override;
    // Both load on demand; false when nothing could be loaded.
    bool getDimensions(krv::Vector3<int>& dimensions);
    bool getSpacing(krv::Vector3<double>& spacing);

    using ImageData::doBinSave;
    CaError doBinLoad(VolumeDecoder* decoder) override;
    CaError doBinSave(std::unique_ptr<VolumeEncoder> encoder,
                      const krv::OpenedFolder* folder = nullptr) const override;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createImage2DDataFactory();
