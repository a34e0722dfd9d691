/*
 * Defines the virtual destructor, through which derived data is deleted correctly.
 */
#include "TSBase/CaClientData.h"

CaClientData::~CaClientData() = default;
