#include "DataItems/ItemAttributes.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// The index after the prefix, or -1 when the rest of the id is no plain
// decimal number that an int holds.
qint64 indexAfter(const QString& id, const QString& prefix)
{
    if (!id.startsWith(prefix) || id.size() == prefix.size())
        return -1;
    const QStringRef digits = id.midRef(prefix.size());
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    bool ok = false;
    const qint64 index = digits.toLongLong(&ok);
    return ok && index < std::numeric_limits<int>::max() ? index : -1;
}

} // namespace

int storedIndexLimit(const DataTreeNode* node, const QStringList& prefixes)
{
    std::vector<QString> ids;
    node->getAttributesIds(ids);
    qint64 limit = 0;
    for (const QString& id : ids) {
        for (const QString& prefix : prefixes)
            limit = std::max(limit, indexAfter(id, prefix) + 1);
    }
    return static_cast<int>(limit);
}
