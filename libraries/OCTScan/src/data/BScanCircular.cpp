/*
 * Builds circular B-scans on the base constructor's checks and clones them by letting copyBaseTo
 * fill a fresh object made through the private default constructor.
 */
#include "data/BScanCircular.h"

#include <iostream>

namespace krv::oct {

BScanCircular::BScanCircular() = default;

BScanCircular::BScanCircular(const Positions& positions, double axialResolution, krv::ImagePtr image)
    : BScan(positions, axialResolution, image)
{
    std::cout << "BScanCircular ctor" << std::endl;
}

BScanCircular::~BScanCircular() = default;

QSharedPointer<BScan> BScanCircular::clone() const
{
    QSharedPointer<BScanCircular> copy(new BScanCircular);
    copyBaseTo(*copy);
    return copy;
}

} // namespace krv::oct
