/*
 * Swaps a log channel's output stream for a string stream, and puts the old one back on
 * destruction.
 */
#include "LogCapture.h"

#include "Base/Log.h"

namespace krv::test {

LogCapture::LogCapture(const char* channel)
    : m_channel(channel), m_previous(Log::getInstance(channel, __FILE__, __LINE__).setOStream(&m_stream))
{
}

LogCapture::~LogCapture()
{
    Log::getInstance(m_channel, __FILE__, __LINE__).setOStream(m_previous);
}

} // namespace krv::test
