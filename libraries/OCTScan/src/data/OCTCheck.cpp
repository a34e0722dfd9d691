#include "OCTCheck.h"

namespace krv::oct::detail {

namespace {

std::string lastFourSections(const std::string& path)
{
    std::size_t start = path.size();
    for (int sections = 0; sections < 4; ++sections) {
        const std::size_t slash = start == 0 ? std::string::npos : path.rfind('/', start - 1);
        if (slash == std::string::npos)
            return path;
        start = slash;
    }
    return path.substr(start + 1);
}

} // namespace

std::string checkMessage(const char* file, const char* operation, const QString& text)
{
    return lastFourSections(file ? file : "") + "::" + operation + ": " + text.toStdString();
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
