#pragma once

#include "krvBase/StringMixer.h"
#include "krvBase/krvBaseExport.h"

#include <exception>
#include <iostream>
#include <string>

// The exception family of every deliverable. All members are inline, so each
// library carries its own copy; a thrown exception is still caught by base
// class in any other library.
namespace krv {

class KRV_VISIBLE Exception : public std::exception
{
public:
    explicit Exception(const _krv::StringMixer& message) : m_message(message.toStdString()) {}
    ~Exception() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

#define KRV_DECLARE_EXCEPTION(Name, Base) \
    class KRV_VISIBLE Name : public Base  \
    {                                     \
    public:                               \
        using Base::Base;                 \
    }

KRV_DECLARE_EXCEPTION(RuntimeException, Exception);
KRV_DECLARE_EXCEPTION(InvalidArgument, RuntimeException);
KRV_DECLARE_EXCEPTION(ParsingError, RuntimeException);
KRV_DECLARE_EXCEPTION(IOFailure, RuntimeException);
KRV_DECLARE_EXCEPTION(WatchdogException, Exception);
KRV_DECLARE_EXCEPTION(Assertion, Exception);
KRV_DECLARE_EXCEPTION(NotImplemented, Exception);

#undef KRV_DECLARE_EXCEPTION

namespace detail {

[[noreturn]] inline void failAssertion(const char* expression, const char* file, int line)
{
    const std::string message = std::string("Assertion ") + expression + " failed in " + file
                                + " at line " + std::to_string(line);
    std::cout << message << '\n';
    throw WatchdogException(message);
}

} // namespace detail
} // namespace krv

// Evaluates the expression once; when it is false, prints the assertion text
// on standard output and throws krv::WatchdogException with it.
#define KRV_ASSERT(expression)                                               \
    do {                                                                     \
        if (!(expression))                                                   \
            ::krv::detail::failAssertion(#expression, __FILE__, __LINE__);   \
    } while (false)
