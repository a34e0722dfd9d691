/*
 * Defaulted members of the codec base; copying takes the tags along.
 */
#include "IO/Codec.h"

Codec::Codec() = default;

Codec::Codec(const Codec& other) = default;

Codec& Codec::operator=(const Codec& other) = default;

Codec::~Codec() = default;
