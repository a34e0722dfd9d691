#pragma once

#include "krvCoreExport.h"

#include <cstdarg>
#include <iosfwd>
#include <string>

namespace krv {

// A named log channel: every line it writes opens with a prefix chosen by the
// channel's flags. Channels are created on first use and live until the
// process ends. Write through the KRV_LOG macros (LogLine.h), which put each
// line out whole even when several threads log at once.
class KRV_CORE_EXPORT Log
{
public:
    enum PrefixFlag : unsigned short {
        Channel = 1,
        FullFile = 2,
        FileName = 4,
        Line = 8,
        Time = 16,
    };
    static constexpr unsigned short defaultPrefix = Channel | FileName | Line;
    static constexpr int bufferSize = 2049;

    static Log& getInstance(const char* channel, const char* file, int line);
    static Log& getInstance(const std::string& channel, const char* file, int line);

    std::ostream& getOStream();
    // Installs a stream that the caller keeps alive; returns the previous one.
    std::ostream* setOStream(std::ostream* stream);
    void setPrefix(unsigned short flags);

    // The prefix for the source position of the latest getInstance().
    void printPrefix();
    // printf-style: one line, cut to the buffer when too long.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Prefix for the given position, text and end of line, as one line that
    // no other thread's output can split.
    void writeLine(const char* file, int line, const std::string& text);

    virtual ~Log();

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

private:
    explicit Log(const std::string& channel);

    void vlog(const char* format, va_list arguments);
    void writePrefix(std::ostream& out, const std::string& file, int line) const;

    std::string m_channel;
    unsigned short m_prefix = defaultPrefix;
    int m_line = 0;
    std::string m_file;
    char m_buffer[bufferSize] = {};
    std::ostream* m_stream = nullptr;
};

} // namespace krv
