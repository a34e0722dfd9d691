#pragma once

#include "krvCoreExport.h"

#include <QString>

class CaError;

namespace krv {

// What an error says for the user: the messages of the error and of its
// causes, outermost first, each once, without the ids of the error chain
// and the places in the source, which name the program's classes. An error
// whose chain holds no message at all gives its whole text
// (CaError::toString): it has nothing else to say.
KRV_CORE_EXPORT QString errorWords(const CaError& error);

// The innermost message of the chain, where what failed at the bottom
// says why (the system's reason, the parser's); errorWords when no error
// of the chain has a message.
KRV_CORE_EXPORT QString errorReason(const CaError& error);

} // namespace krv
