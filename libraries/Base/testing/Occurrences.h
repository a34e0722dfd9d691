#pragma once

#include <string>

namespace krv::test {

// How often part stands in text, counted without overlap: how many times a
// message was told in a log of several.
inline int occurrences(const std::string& text, const std::string& part)
{
    if (part.empty())
        return 0;
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace krv::test
