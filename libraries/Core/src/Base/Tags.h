#pragma once

#include "krvCoreExport.h"

#include <QString>

namespace krv {

// Well-known texts for describing data: keys of descriptive attributes and
// names of imaging modalities.
struct KRV_CORE_EXPORT Tags
{
    struct KRV_CORE_EXPORT Keys
    {
        static const QString Modality;
        static const QString PatientId;
        static const QString PatientSex;
        static const QString PatientBirthdate;
    };

    struct KRV_CORE_EXPORT Modalities
    {
        static const QString CT;
        static const QString MRI;
        static const QString OCT;
        static const QString OphthalmicPhotography;
        static const QString Optomap;
        static const QString XRay;
    };
};

} // namespace krv
