#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

namespace krv::test {

// The test process acts as another user, with that user's effective ids and
// groups, while the object lives: what the program's own code does then (a
// start, a store) is what that user's program does, in the test's process
// with its application object, which a child process could not use. Only
// root can; acting() says whether it does. Every thread of the process acts
// so meanwhile: keep it short, and let nothing else run then.
class ActingAs
{
public:
    ActingAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
    {
        const int count = ::getgroups(0, nullptr);
        m_groups.resize(std::size_t(std::max(count, 0)));
        m_groups.resize(std::size_t(std::max(count > 0 ? ::getgroups(count, m_groups.data()) : 0, 0)));
        m_root = ::geteuid() == 0;
        m_gid = ::getegid();
        m_acting = m_root && ::setgroups(groups.size(), groups.data()) == 0 && ::setegid(gid) == 0
                   && ::seteuid(uid) == 0;
    }

    // Root again, with the groups it had.
    ~ActingAs()
    {
        if (!m_root)
            return;
        if (::seteuid(0) != 0 || ::setegid(m_gid) != 0 || ::setgroups(m_groups.size(), m_groups.data()) != 0)
            ADD_FAILURE() << "the test process could not act as root again";
    }

    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

    bool acting() const { return m_acting; }

private:
    std::vector<gid_t> m_groups;
    gid_t m_gid = 0;
    bool m_root = false;
    bool m_acting = false;
};

} // namespace krv::test
