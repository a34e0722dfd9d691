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

} // namespace krv
