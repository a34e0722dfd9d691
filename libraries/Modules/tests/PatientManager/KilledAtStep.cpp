#include "KilledAtStep.h"

#include "RepositorySteps.h"

#include "Base/Settings.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace krv::test {

namespace {

// Runs change in a child that is killed at the first step that isIt takes.
QString runKilled(const std::function<void()>& change, const std::function<bool(const char*)>& isIt)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    int pipe[2] = {-1, -1};
    if (::pipe(pipe) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return QString();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        RepositorySteps::setObserver([&isIt, pipe](const char* name) {
            if (!isIt(name))
                return;
            // The parent learns where the kill came before it comes.
            const ssize_t written = ::write(pipe[1], name, std::strlen(name));
            (void)written;
            ::kill(::getpid(), SIGKILL);
        });
        change();
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray name;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        name.append(buffer, static_cast<int>(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the change failed on its own";
    EXPECT_EQ(killed, !name.isEmpty());
    // What the ended program wrote into the settings file (where it began
    // work) is read as the next start reads it.
    krv::Settings::saveDB();
    return killed ? QString::fromUtf8(name) : QString();
}

} // namespace

QString runKilledAtStep(const std::function<void()>& change, int step)
{
    int reached = 0;
    return runKilled(change, [&reached, step](const char*) { return ++reached == step; });
}

QString runKilledAtStep(const std::function<void()>& change, const char* name)
{
    return runKilled(change, [name](const char* reached) { return std::strcmp(reached, name) == 0; });
}

} // namespace krv::test
