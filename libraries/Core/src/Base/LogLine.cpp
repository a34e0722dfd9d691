/*
 * Buffers one statement's text and hands it over in the destructor; the constructor only finds the
 * channel and keeps the position.
 */
#include "Base/LogLine.h"

namespace krv {

LogLine::LogLine(const char* channel, const char* file, int line)
    : m_log(Log::getInstance(channel, file, line)), m_file(file), m_line(line)
{
}

LogLine::~LogLine()
{
    m_log.writeLine(m_file, m_line, m_text.str());
}

LogLine& LogLine::operator<<(std::ostream& (*manipulator)(std::ostream&))
{
    manipulator(m_text);
    return *this;
}

} // namespace krv
