#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace krv::test {

// A group other than the user's main one that the user is one of, or none:
// what a member of a shared folder's group has where that group is not the
// member's own.
inline std::optional<gid_t> otherGroupOfTheUser()
{
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(std::max(count, 0)), 0);
    const int listed = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < listed; ++i) {
        if (groups[std::size_t(i)] != ::getegid())
            return groups[std::size_t(i)];
    }
    return std::nullopt;
}

} // namespace krv::test
