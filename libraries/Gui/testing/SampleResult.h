#pragma once

#include "Data/ProcessData.h"

// A result computed from other items, as a segmentation is from its scan,
// whose items tests register. Registered in the data registry under
// "SampleResult", so that it loads back as itself; like every process data
// item it does not store what it was computed from.
class SampleResult : public ProcessData
{
public:
    explicit SampleResult(const QString& id = QString());

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    using ProcessData::registerData;
};
