/*
 * Makes video stream decoders by codec name from one registry shared by the process, which is
 * built on the first call of getFactory().
 */
#include "IO/VideoStreamDecoder.h"

#include "Base/CaFactory.h"

VideoStreamDecoder::VideoStreamDecoder() = default;

VideoStreamDecoder::~VideoStreamDecoder() = default;

CaFactory<VideoStreamDecoder, void>& VideoStreamDecoder::getFactory()
{
    static CaFactory<VideoStreamDecoder, void> registry;
    return registry;
}

std::unique_ptr<VideoStreamDecoder> VideoStreamDecoder::getVideoStreamDecoder(const QString& codec)
{
    return getFactory().create(codec);
}
