#pragma once

#include "DataItems/ImageData.h"
#include "krvCoreExport.h"

#include <memory>

// A volume item: a stack of slices along z.
class KRV_CORE_EXPORT Image3DData : public ImageData
{
public:
    Image3DData();
    Image3DData(const Image3DData& other);
    Image3DData& operator=(const Image3DData& other);
    ~Image3DData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // All three load on demand; false when nothing could be loaded.
    bool getDimensions(krv::Vector3<int>& dimensions);
    bool getSpacing(krv::Vector3<double>& spacing);
    // The z extent; true only for at least one slice.
    bool getNumberOfSlices(int& count);

    using ImageData::doBinSave;
    CaError doBinLoad(VolumeDecoder* decoder) override;
    CaError doBinSave(std::unique_ptr<VolumeEncoder> encoder,
                      const krv::OpenedFolder* folder = nullptr) const override;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createImage3DDataFactory();
