#pragma once

#include "Base/CaVariant.h"
#include "krvCoreExport.h"

#include <map>

// What decoders and encoders have in common: descriptive tags of the data
// they read or write, kept apart from the data itself.
class KRV_CORE_EXPORT Codec
{
public:
    enum DataTags {
        Description,
        Creator,
        CreationDate,
        Comment,
    };

protected:
    Codec();
    Codec(const Codec& other);
    Codec& operator=(const Codec& other);
    // Codecs are owned through their kind (a decoder or encoder base with a
    // virtual destructor), never through this class.
    ~Codec();

    std::map<DataTags, CaVariant> m_dataTags;
};
