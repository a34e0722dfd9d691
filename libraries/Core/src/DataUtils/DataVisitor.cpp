/*
 * Defines the error ids that visitors return, and the virtual destructor.
 */
#include "DataUtils/DataVisitor.h"

KRV_DEFINE_ERROR_ID(DataVisitor, dataError);
KRV_DEFINE_ERROR_ID(DataVisitor, setupError);
KRV_DEFINE_ERROR_ID(DataVisitor, visitError);

DataVisitor::~DataVisitor() = default;
