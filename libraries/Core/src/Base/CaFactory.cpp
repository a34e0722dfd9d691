/*
 * Holds the no-op that ends a chain of create calls.
 */
#include "Base/CaFactory.h"

int createFactory()
{
    return 0;
}
