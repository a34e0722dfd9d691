#pragma once

#include "Base/CaError.h"
#include "Data/DataPointer.h"
#include "krvCoreExport.h"

#include <string>

// An operation applied to every position of a walk over an item graph
// (DataIterator::visit). The first error a visit returns ends the walk.
class KRV_CORE_EXPORT DataVisitor
{
public:
    static const std::string& dataError;
    static const std::string& setupError;
    static const std::string& visitError;

    DataVisitor() = default;
    DataVisitor(const DataVisitor& other) = default;
    virtual ~DataVisitor();

    virtual CaError visit(DataPointer<Data> item) = 0;

protected:
    DataVisitor& operator=(const DataVisitor& other) = default;
};
