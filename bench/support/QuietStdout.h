#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>

namespace krv::bench {

// Keeps what the code under measure writes on std::cout off the terminal
// while it lives: the diagnostics would dominate the output, not the time.
class QuietStdout
{
public:
    QuietStdout() : m_previous(std::cout.rdbuf(m_sink.rdbuf())) {}
    ~QuietStdout() { std::cout.rdbuf(m_previous); }

    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    std::ostringstream m_sink;
    std::streambuf* m_previous;
};

} // namespace krv::bench
