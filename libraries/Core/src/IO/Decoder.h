#pragma once

#include "Base/URI.h"
#include "IO/Codec.h"
#include "krvCoreExport.h"

#include <string>
#include <vector>

// Base of the decoders: turns the data files named by a list of URIs into
// data. The caller hands over the URIs first, then asks the kind's decoding
// operation for the data.
class KRV_CORE_EXPORT Decoder : public Codec
{
public:
    static const std::string& dataNotFoundError;
    static const std::string& generalDecodingError;
    static const std::string& unsupportedFormatError;
    static const std::string& urisNotSetError;

    virtual ~Decoder();

    // Replaces the URIs to read by a copy of uris, then lets the decoder
    // react through urisChanged(), also for an empty list.
    void setUris(const std::vector<krv::URI>& uris);
    // The value stored under the tag; an invalid variant when there is none.
    CaVariant getDataTag(Codec::DataTags tag) const;

protected:
    Decoder();

    // Called after every setUris(); nothing to do here.
    virtual void urisChanged();

    const std::vector<krv::URI>& uris() const { return m_uris; }

private:
    std::vector<krv::URI> m_uris;
};
