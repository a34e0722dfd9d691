#pragma once

#include "IO/Decoder.h"
#include "ImageLib/Image.h"
#include "krvCoreExport.h"

#include <QString>

#include <memory>

class CaError;

template <class T, class K>
class CaFactory;

// Decoders of video streams, frame by frame.
class KRV_CORE_EXPORT VideoStreamDecoder : public Decoder
{
public:
    VideoStreamDecoder();
    ~VideoStreamDecoder() override;

    // Frame number frame (from 0) of the stream; null with the reason in
    // error when there is no such frame or it cannot be read.
    virtual krv::ImagePtr decodeFrame(int frame, CaError& error) = 0;

    // The registry of this kind, keyed by codec name.
    static CaFactory<VideoStreamDecoder, void>& getFactory();
    // A new decoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<VideoStreamDecoder> getVideoStreamDecoder(const QString& codec);
};
