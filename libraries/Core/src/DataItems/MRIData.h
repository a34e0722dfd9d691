#pragma once

#include "DataItems/Image3DData.h"
#include "krvCoreExport.h"

// A magnetic resonance volume. Its binary part goes through the volume codecs
// like that of any volume item.
class KRV_CORE_EXPORT MRIData : public Image3DData
{
public:
    MRIData();
    MRIData(const MRIData& other);
    MRIData& operator=(const MRIData& other);
    ~MRIData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createMRIDataFactory();
