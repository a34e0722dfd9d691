#pragma once

#include <string>

namespace krv::test {

// A link of a data class in the data factory: the widget that edits or
// loads its items, its description and its type bits.
struct DataLink
{
    std::string widgetName;
    std::string description;
    int type = 0;
};

// Links a data class for the life of the object, then links it as given
// afterwards. The factory cannot forget a class, so by default the class
// is left linked to no widget with no type bits: offered under no mask and
// given no widget, as a class that was never linked.
class ScopedDataLink
{
public:
    ScopedDataLink(std::string classId, const DataLink& link, DataLink afterwards = DataLink());
    ~ScopedDataLink();

    ScopedDataLink(const ScopedDataLink&) = delete;
    ScopedDataLink& operator=(const ScopedDataLink&) = delete;

private:
    std::string m_classId;
    DataLink m_afterwards;
};

} // namespace krv::test
