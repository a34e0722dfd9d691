#pragma once

#include "Base/Log.h"

#include <sstream>
#include <string>

namespace krv::test {

// Collects what one log channel writes while the object lives. For test
// programs that link the core library.
class LogCapture
{
public:
    explicit LogCapture(const char* channel)
        : m_channel(channel), m_previous(Log::getInstance(channel, __FILE__, __LINE__).setOStream(&m_stream))
    {
    }
    ~LogCapture() { Log::getInstance(m_channel, __FILE__, __LINE__).setOStream(m_previous); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return m_stream.str(); }

private:
    const char* m_channel;
    std::ostringstream m_stream;
    std::ostream* m_previous;
};

} // namespace krv::test
