/*
 * Swaps the file behind descriptor 1, not a stream's buffer, so printf, std::cout and direct
 * writes are all caught. The constructor keeps a duplicate of the old descriptor, which restore()
 * puts back for finish() and the destructor. Without a temporary file nothing is redirected and
 * finish() returns an empty text.
 */
#pragma once

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace krv::bench {

// Sends everything written to the standard output (by any thread) into a
// temporary file until finish() hands it back.
class CapturedStdout
{
public:
    CapturedStdout() : m_file(std::tmpfile())
    {
        // Text buffered earlier has to leave by the old descriptor, or it would turn up in the
        // capture.
        std::cout.flush();
        std::fflush(stdout);
        m_saved = m_file ? ::dup(STDOUT_FILENO) : -1;
        if (m_saved >= 0)
            ::dup2(::fileno(m_file), STDOUT_FILENO);
    }
    ~CapturedStdout()
    {
        restore();
        if (m_file)
            std::fclose(m_file);
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string finish()
    {
        restore();
        std::string text;
        if (!m_file)
            return text;
        // Writes through descriptor 1 moved the file offset it shares with m_file to the end.
        std::rewind(m_file);
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, count);
        return text;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

} // namespace krv::bench
