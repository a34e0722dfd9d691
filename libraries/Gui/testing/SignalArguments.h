#pragma once

#include <QSignalSpy>

#include <vector>

namespace krv::test {

// The first argument of every signal the spy caught, in order.
template <typename T>
std::vector<T> firstArguments(const QSignalSpy& spy)
{
    std::vector<T> values;
    for (const QList<QVariant>& call : spy)
        values.push_back(call.at(0).value<T>());
    return values;
}

} // namespace krv::test
