#pragma once

#include "Base/Log.h"
#include "krvCoreExport.h"
#include "krvBase/QtStreamOperators.h"

#include <sstream>
#include <string>

namespace krv {

// One logging statement: collects the streamed pieces and hands them to the
// channel as one line when the statement ends.
class KRV_CORE_EXPORT LogLine
{
public:
    LogLine(const char* channel, const char* file, int line);
    ~LogLine();

    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    template <typename T>
    LogLine& operator<<(const T& value)
    {
        m_text << value;
        return *this;
    }
    LogLine& operator<<(std::ostream& (*manipulator)(std::ostream&));

private:
    Log& m_log;
    const char* m_file;
    int m_line;
    std::ostringstream m_text;
};

} // namespace krv

#define KRV_LOG(channel) ::krv::LogLine((channel), __FILE__, __LINE__)
#define KRV_INFO KRV_LOG("INFO")
#define KRV_WARNING KRV_LOG("WARNING")
#define KRV_ERROR KRV_LOG("ERROR")
#define KRV_UINFO KRV_LOG("UINFO")
#define KRV_UWARNING KRV_LOG("UWARNING")
#define KRV_UERROR KRV_LOG("UERROR")
