/*
 * Adds nothing to DynamicReference beyond a type of its own.
 */
#include "SurgicalTools/CArmBase.h"

CArmBase::CArmBase() = default;

CArmBase::~CArmBase() = default;
