/*
 * Defines the interface's virtual destructor out of line, in the library itself.
 */
#include "DistanceFunction.h"

DistanceFunction::~DistanceFunction() = default;
