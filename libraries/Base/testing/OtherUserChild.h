#pragma once

#include <functional>
#include <vector>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krv::test {

// Another user of the machine (uid and gid 65534 unless told otherwise) in
// a child process of the test: it does what act does and holds on to
// whatever act opened or locked until this object goes, so that the test
// can try the same meanwhile. Only root can become another user; the test
// skips otherwise.
class OtherUserChild
{
public:
    // Called by act with one character for the test, once it holds what
    // it is to hold; returns when the test lets the child go.
    using Report = std::function<void(char)>;

    // Who the child is: its user, its main group and the other groups it
    // is one of (none of the test's).
    struct User
    {
        uid_t uid = 65534;
        gid_t gid = 65534;
        std::vector<gid_t> groups = {};
    };

    // act runs as the other user. '!' comes back when the child could not
    // become that user, '?' when nothing came back at all.
    explicit OtherUserChild(const std::function<void(const Report& report)>& act) : OtherUserChild(User(), act) {}

    OtherUserChild(const User& user, const std::function<void(const Report& report)>& act)
    {
        if (::pipe(m_toParent) != 0 || ::pipe(m_toChild) != 0)
            return;
        m_child = ::fork();
        if (m_child != 0) {
            if (m_child < 0 || ::read(m_toParent[0], &m_result, 1) != 1)
                m_result = '?';
            return;
        }
        bool reported = false;
        const Report report = [this, &reported](char result) {
            reported = true;
            char go;
            if (::write(m_toParent[1], &result, 1) == 1 && ::read(m_toChild[0], &go, 1) == 1)
                return;
        };
        if (::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.gid) == 0
            && ::setuid(user.uid) == 0)
            act(report);
        if (!reported)
            report('!');
        ::_exit(0);
    }

    // Lets the child go and waits for its end.
    ~OtherUserChild()
    {
        if (m_child > 0) {
            const ssize_t told = ::write(m_toChild[1], "g", 1);
            (void)told;
            int status = 0;
            ::waitpid(m_child, &status, 0);
        }
        for (const int end : {m_toParent[0], m_toParent[1], m_toChild[0], m_toChild[1]}) {
            if (end >= 0)
                ::close(end);
        }
    }

    OtherUserChild(const OtherUserChild&) = delete;
    OtherUserChild& operator=(const OtherUserChild&) = delete;

    char result() const { return m_result; }

private:
    int m_toParent[2] = {-1, -1};
    int m_toChild[2] = {-1, -1};
    pid_t m_child = -1;
    char m_result = '?';
};

} // namespace krv::test
