#pragma once

#include "Patience.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krv::test {

// Another program in a child process of the test: it does what act does,
// reports one character to the test once it holds what it is to hold (a
// lock, an open file), and holds on to it until the test lets it go; then
// act goes on and ends the child. A child that ends early or stays silent
// is told as such. The test waits for the child's answer and end
// themselves, however long a busy machine makes them take; only a child
// still silent, or still running, after minutes (patience) is given up on,
// with a message on standard error: a fault in act fails the test that uses
// it instead of hanging the test program.
class HoldingChild
{
public:
    // Called by act with the character for the test; returns once the test
    // lets the child go, or has ended.
    using Report = std::function<void(char)>;

    // What the test gets when the child ended before it reported, or was
    // still silent after minutes.
    static constexpr char silent = '?';

    // act runs in the child; the child ends with exit code 0 when act
    // returns true, 1 otherwise.
    explicit HoldingChild(const std::function<bool(const Report& report)>& act)
    {
        int link[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0)
            return;
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(link[0]);
            const Report report = [end = link[1]](char result) {
                char go;
                if (::send(end, &result, 1, MSG_NOSIGNAL) == 1) {
                    const ssize_t heard = ::read(end, &go, 1);
                    (void)heard;
                }
            };
            ::_exit(act(report) ? 0 : 1);
        }
        // Only the child holds the other end: a child that ended shows as
        // the end of the stream, and letting it go is never a signal.
        ::close(link[1]);
        m_link = m_child > 0 ? link[0] : -1;
        if (m_child < 0)
            ::close(link[0]);
    }

    // Lets the child go and waits for its end.
    ~HoldingChild()
    {
        finished();
        if (m_link >= 0)
            ::close(m_link);
    }

    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // What the child reported, waiting for its answer or its end; silent
    // when it ended without reporting, or said nothing for minutes.
    char report()
    {
        if (m_report != silent || m_gaveUp || m_link < 0 || m_child <= 0)
            return m_report;
        const auto end = std::chrono::steady_clock::now() + patience;
        pollfd told = {m_link, POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&told, 1, millisecondsUntil(end))) < 0 && errno == EINTR) {
        }
        char result = silent;
        if (ready == 1 && ::read(m_link, &result, 1) == 1)
            m_report = result;
        else if (ready == 0) {
            m_gaveUp = true;
            std::cerr << "The child process " << m_child << " said nothing for " << minutes()
                      << " minutes; it is taken as silent" << std::endl;
        }
        return m_report;
    }

    // Lets the child go on, once.
    void letGo()
    {
        if (m_child <= 0 || std::exchange(m_letGo, true))
            return;
        const ssize_t told = ::send(m_link, "g", 1, MSG_NOSIGNAL);
        (void)told;
    }

    // Lets the child go and waits for its end, ending it when it still runs
    // after minutes: whether act returned true. False once asked before.
    bool finished()
    {
        letGo();
        const pid_t child = std::exchange(m_child, -1);
        if (child <= 0)
            return false;
        const auto end = std::chrono::steady_clock::now() + patience;
        int status = 0;
        pid_t ended = 0;
        while (((ended = ::waitpid(child, &status, WNOHANG)) == 0 || (ended < 0 && errno == EINTR))
               && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ended == 0) {
            std::cerr << "The child process " << child << " still ran " << minutes()
                      << " minutes after it was let go; it is killed" << std::endl;
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    // What is left until end, in the milliseconds that poll takes.
    static int millisecondsUntil(std::chrono::steady_clock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    static long minutes() { return long(std::chrono::duration_cast<std::chrono::minutes>(patience).count()); }

    pid_t m_child = -1;
    int m_link = -1;
    char m_report = silent;
    bool m_gaveUp = false;
    bool m_letGo = false;
};

} // namespace krv::test
