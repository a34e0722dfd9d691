#pragma once

#include "krvBase/krvBaseExport.h"

#include <QString>

#include <iosfwd>
#include <string>

namespace _krv {

// A text that converts freely between std::string, QString and C strings.
// Class ids, factory keys and exception messages pass through it, so each
// call site may hand over whichever string type it has at hand.
class KRV_BASE_EXPORT StringMixer
{
public:
    StringMixer(const std::string& text);
    StringMixer(const QString& text);
    StringMixer(const char* text);
    ~StringMixer();

    operator const std::string&() const { return m_std; }
    operator QString() const { return m_qt; }

    const std::string& toStdString() const { return m_std; }
    const QString& toQString() const { return m_qt; }

    bool operator==(const StringMixer& other) const { return m_std == other.m_std; }
    bool operator==(const std::string& other) const { return m_std == other; }
    bool operator!=(const StringMixer& other) const { return m_std != other.m_std; }

private:
    std::string m_std;
    QString m_qt;
};

KRV_BASE_EXPORT bool operator==(const std::string& lhs, const StringMixer& rhs);
KRV_BASE_EXPORT std::string operator+(const std::string& lhs, const StringMixer& rhs);
KRV_BASE_EXPORT std::ostream& operator<<(std::ostream& out, const StringMixer& text);

} // namespace _krv
