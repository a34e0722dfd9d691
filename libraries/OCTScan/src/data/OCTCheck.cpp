#include "OCTCheck.h"

#include "Base/Exception.h"

namespace krv::oct {

std::string checkSourcePath(const char* file)
{
    const std::string path(file ? file : "");
    std::size_t start = path.size();
    for (int sections = 0; sections < 4; ++sections) {
        const std::size_t slash = start == 0 ? std::string::npos : path.rfind('/', start - 1);
        if (slash == std::string::npos)
            return path;
        start = slash;
    }
    return path.substr(start + 1);
}

std::string checkPrefix(const char* file, const char* operation)
{
    return checkSourcePath(file) + "::" + operation + ": ";
}

std::string checkMessage(const char* file, const char* operation, const std::string& text)
{
    return checkPrefix(file, operation) + text;
}

void failCheck(const char* file, const char* operation, const std::string& text)
{
    throw Assertion(checkMessage(file, operation, text));
}

} // namespace krv::oct
