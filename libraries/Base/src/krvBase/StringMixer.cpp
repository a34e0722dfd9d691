#include "krvBase/StringMixer.h"

#include <ostream>

namespace _krv {

// Both forms are kept: the conversions are asked for far more often than a
// mixer is built, and UTF-8 keeps any text intact in both directions.
StringMixer::StringMixer(const std::string& text)
    : m_std(text), m_qt(QString::fromStdString(text))
{
}

StringMixer::StringMixer(const QString& text)
    : m_std(text.toStdString()), m_qt(text)
{
}

StringMixer::StringMixer(const char* text)
    : StringMixer(std::string(text ? text : ""))
{
}

StringMixer::~StringMixer() = default;

bool operator==(const std::string& lhs, const StringMixer& rhs)
{
    return rhs == lhs;
}

std::string operator+(const std::string& lhs, const StringMixer& rhs)
{
    return lhs + rhs.toStdString();
}

std::ostream& operator<<(std::ostream& out, const StringMixer& text)
{
    return out << text.toStdString();
}

} // namespace _krv
