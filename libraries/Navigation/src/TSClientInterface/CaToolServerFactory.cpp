/*
 * Writes a line to standard output whenever a factory is constructed or destroyed.
 */
#include "TSClientInterface/CaToolServerFactory.h"

#include <iostream>

CaToolServerFactory::CaToolServerFactory()
{
    std::cout << "CaToolServerFactory constructor" << std::endl;
}

CaToolServerFactory::~CaToolServerFactory()
{
    std::cout << "CaToolServerFactory destructor" << std::endl;
}
