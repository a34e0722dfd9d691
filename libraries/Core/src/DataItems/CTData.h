#pragma once

#include "DataItems/Image3DData.h"
#include "krvCoreExport.h"

// A computed tomography volume. Its binary part goes through the volume codecs
// like that of any volume item.
class KRV_CORE_EXPORT CTData : public Image3DData
{
public:
    CTData();
    CTData(const CTData& other);
    CTData& operator=(const CTData& other);
    ~CTData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createCTDataFactory();
