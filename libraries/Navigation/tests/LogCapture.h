#pragma once

#include <sstream>
#include <string>

namespace krv::test {

// Collects what one log channel writes while the object lives.
class LogCapture
{
public:
    explicit LogCapture(const char* channel);
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return m_stream.str(); }

private:
    const char* m_channel;
    std::ostringstream m_stream;
    std::ostream* m_previous;
};

} // namespace krv::test
