/*
 * Defines the registration base's destructor and its failure value, -1.0.
 */
#include "PbRegAlgorithm.h"

const double PbRegAlgorithm::CALC_ERROR = -1.0;

PbRegAlgorithm::~PbRegAlgorithm() = default;
