#pragma once

#include "IO/Codec.h"
#include "krvCoreExport.h"

#include <string>

// Base of the encoders: writes data to the data files named by a list of
// URIs that the caller gives to the kind's encoding operation.
class KRV_CORE_EXPORT Encoder : public Codec
{
public:
    static const std::string& codecNotFoundError;
    static const std::string& invalidDataError;
    static const std::string& ioError;

    Encoder();

protected:
    // Encoders are deleted through their kind's base, which has the
    // virtual destructor.
    ~Encoder();

    // Stores the value under the tag, replacing an earlier one.
    void setDataTag(Codec::DataTags tag, const CaVariant& value);
};
