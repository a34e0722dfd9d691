/*
 * Reports the address of a data item destroyed while a data pointer held it; the text is put
 * together first and then written and flushed as one piece.
 */
#include "Data/DataPointer.h"

#include <cstdint>
#include <iostream>
#include <sstream>

void DataPointerWatcher::operator()(QObject* object) const
{
    std::ostringstream text;
    text << "The object at address " << std::hex << "0x" << reinterpret_cast<std::uintptr_t>(object)
         << std::dec << " was just deleted. This must not happen if "
         << "the referece counting mechanism is used correctly. \n"
         << "Try to find double-unref's or even better use "
         << "DataPointer<> for all your data item handling." << std::endl;
    std::cout << text.str() << std::flush;
}
