/*
 * Builds the message of a failed check and throws it as the matching exception.
 */
#include "data/OCTCheck.h"

namespace krv::oct::detail {

namespace {

// "/a/b/c/d/e.cpp" gives "b/c/d/e.cpp"; a path with fewer sections comes back whole.
std::string lastFourSections(const std::string& path)
{
    std::string::size_type start = path.size();
    for (int sections = 0; sections < 4; ++sections) {
        // At 0, start - 1 would wrap round and the search would begin at the end again.
        if (start == 0 || start == std::string::npos)
            return path;
        start = path.rfind('/', start - 1);
        if (start == std::string::npos)
            return path;
    }
    return path.substr(start + 1);
}

} // namespace

std::string checkMessage(const char* file, const char* operation, const QString& text)
{
    return lastFourSections(file) + "::" + operation + ": " + text.toStdString();
}

void failCheck(const char* file, const char* operation, const QString& text)
{
    throw krv::Assertion(checkMessage(file, operation, text));
}

void failNotImplemented(const char* file, const char* operation, const QString& text)
{
    throw krv::NotImplemented(checkMessage(file, operation, text));
}

} // namespace krv::oct::detail
