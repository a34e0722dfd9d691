#pragma once

#include "Base/Exception.h"

#include <QString>

#include <string>

// The checks of the OCT data code. A failed check throws with a message that
// names where it failed: the source file's path reduced to its last four
// "/"-separated sections, "::", the qualified operation and ": " and the text.
namespace krv::oct::detail {

std::string checkMessage(const char* file, const char* operation, const QString& text);

[[noreturn]] void failCheck(const char* file, const char* operation, const QString& text);
[[noreturn]] void failNotImplemented(const char* file, const char* operation, const QString& text);

} // namespace krv::oct::detail

// Throws krv::Assertion when `failure` holds.
#define KRV_OCT_CHECK(failure, operation, text)                              \
    do {                                                                     \
        if (failure)                                                         \
            ::krv::oct::detail::failCheck(__FILE__, operation, text);        \
    } while (false)

// Throws krv::NotImplemented: the operation does not support the case.
#define KRV_OCT_NOT_IMPLEMENTED(operation, text) \
    ::krv::oct::detail::failNotImplemented(__FILE__, operation, text)
