#include "ScopedDataLink.h"

#include "DataUtils/DataFactory.h"

#include <utility>

namespace krv::test {

ScopedDataLink::ScopedDataLink(std::string classId, const DataLink& link, DataLink afterwards)
    : m_classId(std::move(classId)), m_afterwards(std::move(afterwards))
{
    DataFactory::linkDataToWidget(m_classId, link.widgetName, link.description, link.type);
}

ScopedDataLink::~ScopedDataLink()
{
    DataFactory::linkDataToWidget(m_classId, m_afterwards.widgetName, m_afterwards.description,
                                  m_afterwards.type);
}

} // namespace krv::test
