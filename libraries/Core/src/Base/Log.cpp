/*
 * Keeps a process-wide registry of named channels and writes prefixed lines to their streams.
 * getInstance() finds or creates a channel and records the caller's source position in it. log()
 * and printPrefix() use that recorded position, whereas writeLine() is given its own, so that a
 * getInstance() call from another thread cannot change it in between.
 */
#include "Base/Log.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace krv {

namespace {

using LogList_t = std::vector<std::pair<std::string, std::unique_ptr<Log>>>;

// One lock for the registry and for every line written: channels often share
// one stream (standard output), so lines of different channels must not
// interleave either. Recursive, because a stream may itself log (a message
// box that runs an event loop).
std::recursive_mutex& logMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Never destroyed, so that logging from other static destructors stays safe.
LogList_t& logList()
{
    static auto* list = new LogList_t;
    return *list;
}

std::ostream& nullStream()
{
    // Discarded channels get a real stream that swallows its input, so the writing code needs no
    // special case for them.
    static std::ofstream m_NullStream("/dev/null");
    return m_NullStream;
}

bool isDiscardedChannel(const std::string& channel)
{
    return channel == "CaCALIB" || channel == "CA_LIB";
}

std::string baseName(const std::string& file)
{
    // "src/Base/Log.cpp" gives "Log.cpp"; a text without a slash is returned whole.
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string localTimeText()
{
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local structure, where localtime would use one shared by the whole
    // process.
    std::tm local{};
    localtime_r(&now, &local);
    char text[100] = {};
    std::strftime(text, sizeof text, "%a %Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

Log::Log(const std::string& channel)
    : m_channel(channel)
{
    if (isDiscardedChannel(channel)) {
        // Nothing written to this channel is seen, so the prefix is cut down to the channel name.
        m_prefix = Channel;
        m_stream = &nullStream();
    } else {
        m_stream = &std::cout;
    }
}

Log::~Log() = default;

Log& Log::getInstance(const char* channel, const char* file, int line)
{
    // A std::string must not be built from a null pointer; null therefore means the channel with
    // the empty name.
    return getInstance(std::string(channel ? channel : ""), file, line);
}

Log& Log::getInstance(const std::string& channel, const char* file, int line)
{
    const std::lock_guard<std::recursive_mutex> lock(logMutex());
    LogList_t& list = logList();
    Log* log = nullptr;
    for (const auto& entry : list) {
        if (entry.first == channel) {
            log = entry.second.get();
            break;
        }
    }
    if (!log) {
        // The list owns each Log through a pointer, so references handed out earlier stay valid
        // when the vector grows and moves its entries.
        list.emplace_back(channel, std::unique_ptr<Log>(new Log(channel)));
        log = list.back().second.get();
    }
    log->m_file = file ? file : "";
    log->m_line = line;
    return *log;
}

std::ostream& Log::getOStream()
{
    return *m_stream;
}

std::ostream* Log::setOStream(std::ostream* stream)
{
    const std::lock_guard<std::recursive_mutex> lock(logMutex());
    return std::exchange(m_stream, stream);
}

void Log::setPrefix(unsigned short flags)
{
    const std::lock_guard<std::recursive_mutex> lock(logMutex());
    m_prefix = flags;
}

void Log::printPrefix()
{
    const std::lock_guard<std::recursive_mutex> lock(logMutex());
    writePrefix(*m_stream, m_file, m_line);
}

void Log::writePrefix(std::ostream& out, const std::string& file, int line) const
{
    const unsigned short f = m_prefix;
    const bool channel = f & Channel;
    const bool fullFile = f & FullFile;
    const bool fileName = f & FileName;
    const bool lineNumber = f & Line;
    if (channel)
        out << m_channel << "# ";
    if (channel && fullFile)
        out << "in ";
    if (fullFile)
        out << file << " ";
    if (channel && fileName)
        out << "in ";
    if (fullFile && fileName)
        out << "(";
    if (fileName)
        out << baseName(file);
    if (fullFile && fileName)
        out << ") ";
    if (fileName && !fullFile)
        out << " ";
    if (lineNumber)
        out << "at line: " << line;
    if (channel && fullFile && fileName && lineNumber)
        out << " ";
    if (f & Time)
        out << "(" << localTimeText() << ")";
    if (f != 0)
        out << ": ";
}

void Log::writeLine(const char* file, int line, const std::string& text)
{
    const std::lock_guard<std::recursive_mutex> lock(logMutex());
    writePrefix(*m_stream, file ? file : "", line);
    *m_stream << text << std::endl;
}

void Log::log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vlog(format, arguments);
    va_end(arguments);
}

void Log::vlog(const char* format, va_list arguments)
{
    const std::lock_guard<std::recursive_mutex> lock(logMutex());
    writePrefix(*m_stream, m_file, m_line);
    // The result is the length of the whole text without its terminator: 2048 characters still fit
    // the buffer of 2049, while 2049 are cut. A negative result, a formatting error, takes the
    // other branch too. The buffer belongs to the channel, so the lock has to cover both filling
    // and printing it.
    const int needed = std::vsnprintf(m_buffer, bufferSize, format, arguments);
    if (needed >= 0 && needed < bufferSize) {
        *m_stream << m_buffer << std::endl;
    } else {
        *m_stream << "your log message was too long..." << std::endl;
        *m_stream << m_buffer << std::endl;
    }
}

} // namespace krv
