#pragma once

#include "krvCoreExport.h"

#include <QString>

#include <string>

class CaError;

namespace krv {

// What an error says for the user: the messages of the error and of its
// causes, outermost first, each once, without the ids of the error chain
// and the places in the source, which name the program's classes. An error
// whose chain holds no message at all gives its whole text
// (CaError::toString): it has nothing else to say.
KRV_CORE_EXPORT QString errorWords(const CaError& error);
// The same without the messages of the errors of the id leftOut: a step
// that only passes on the failure below it, in words that name no cause.
KRV_CORE_EXPORT QString errorWords(const CaError& error, const std::string& leftOut);

// The innermost message of the chain, where what failed at the bottom
// says why (the system's reason, the parser's); errorWords when no error
// of the chain has a message.
KRV_CORE_EXPORT QString errorReason(const CaError& error);

// The same for an error about the file at path, which the caller names in
// its own words: the system's reason for a file that could not be opened
// starts with the file's path, which is left out, so that a message names
// the file once.
KRV_CORE_EXPORT QString errorReason(const CaError& error, const QString& path);

// Why the file at path could not be used, for a list of files: the path,
// then that reason; the reason alone where it names the file itself (a
// folder under a file's name), so that the file is named once.
KRV_CORE_EXPORT QString fileErrorLine(const CaError& error, const QString& path);

} // namespace krv
