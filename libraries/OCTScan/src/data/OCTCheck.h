#pragma once

#include <string>

// The check form of the OCT data, layer and segmentation code: a failed check
// throws krv::Assertion whose text names the source file (its last four path
// sections), the qualified operation and a fixed text, so that a message seen
// by a user points at one place in the code.
namespace krv::oct {

// The source path reduced to its last four "/"-separated sections.
std::string checkSourcePath(const char* file);

// The text of a failed check: path, "::", operation, ": ", text.
std::string checkMessage(const char* file, const char* operation, const std::string& text);

// The prefix of a check message without its text: path, "::", operation, ": ".
std::string checkPrefix(const char* file, const char* operation);

[[noreturn]] void failCheck(const char* file, const char* operation, const std::string& text);

} // namespace krv::oct

// Throws krv::Assertion with the check message when the condition holds.
#define KRV_OCT_FAIL_IF(condition, operation, text)                       \
    do {                                                                  \
        if (condition)                                                    \
            ::krv::oct::failCheck(__FILE__, operation, text);             \
    } while (false)
