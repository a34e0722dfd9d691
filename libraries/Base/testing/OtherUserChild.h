#pragma once

#include "HoldingChild.h"

#include <functional>
#include <vector>

#include <grp.h>
#include <sys/types.h>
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
    using Report = HoldingChild::Report;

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
        : m_child([&user, &act](const Report& report) {
              bool reported = false;
              const Report once = [&reported, &report](char result) {
                  reported = true;
                  report(result);
              };
              if (::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.gid) == 0
                  && ::setuid(user.uid) == 0)
                  act(once);
              if (!reported)
                  report('!');
              return true;
          }),
          m_result(m_child.report())
    {
    }

    char result() const { return m_result; }

private:
    HoldingChild m_child;
    char m_result;
};

} // namespace krv::test
