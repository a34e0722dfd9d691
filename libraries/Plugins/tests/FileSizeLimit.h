#pragma once

#include <csignal>
#include <cstdio>
#include <iostream>

#include <sys/resource.h>

namespace krv::test {

// While it lives, no file of the process can grow beyond the given size:
// writes past it fail as on a full disk. Unlike a read-only directory this
// also stops a process that runs as root. The process's own output counts
// as well when it goes to a file: what is printed meanwhile is lost, and the
// standard streams are made usable again afterwards, since a stream that once
// failed to write drops everything printed after it, the output that later
// tests capture included.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Without this the kernel ends the process instead of failing the write.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
        std::cout.clear();
        std::cerr.clear();
        std::clearerr(stdout);
        std::clearerr(stderr);
    }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace krv::test
