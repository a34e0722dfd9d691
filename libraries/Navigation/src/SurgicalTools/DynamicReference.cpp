/*
 * Adds nothing to SurgicalTool beyond a type of its own.
 */
#include "SurgicalTools/DynamicReference.h"

DynamicReference::DynamicReference() = default;

DynamicReference::~DynamicReference() = default;
