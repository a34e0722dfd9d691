#pragma once

#include <QString>

namespace krv::oct {

// The text of a failed argument check of the layer-segmentation code: the
// source path cut to its last four "/"-separated sections (the whole path
// when it has fewer), "::", the qualified operation name, ": " and the
// fixed text.
QString checkMessage(const char* file, const char* method, const QString& text);

// Throws krv::Assertion with checkMessage(file, method, text).
[[noreturn]] void failCheck(const char* file, const char* method, const QString& text);

} // namespace krv::oct

// Throws krv::Assertion with the check message when `failed` holds.
#define KRV_OCT_CHECK(failed, method, text)                              \
    do {                                                                 \
        if (failed)                                                      \
            ::krv::oct::failCheck(__FILE__, method, text);               \
    } while (false)
