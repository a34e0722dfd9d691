#pragma once

#include <iostream>

// Checked element access of the transforms and quaternions: an index out of
// range is reported on standard output and a fallback is used instead, so
// that the program goes on. Internal to the numerics library.
namespace krv::index {

inline bool isValid(int index, int count)
{
    return index >= 0 && index < count;
}

inline void report(const char* message)
{
    std::cout << message << std::endl;
}

// items[index], or items[0] after reporting the message.
template <typename T>
T& checked(T* items, int index, int count, const char* message)
{
    if (isValid(index, count))
        return items[index];
    report(message);
    return items[0];
}

// A copy of items[index], or T() after reporting the message.
template <typename T>
T checkedCopy(const T* items, int index, int count, const char* message)
{
    if (isValid(index, count))
        return items[index];
    report(message);
    return T();
}

} // namespace krv::index
