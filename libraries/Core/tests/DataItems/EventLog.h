#pragma once

#include "Base/CaSubject.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace krv::test {

// Records the subject events of the keys it was attached for, in the order
// they come, as the key's text followed, where a describer for the key is
// given, by " " and the payload's description. Declare it before the
// subjects it watches: it must outlive them.
class EventLog
{
public:
    using Describer = std::function<std::string(void* payload)>;

    void watch(CaSubject& subject, const char* key, Describer describe = nullptr)
    {
        m_describers[key] = std::move(describe);
        subject.attach(key, &EventLog::record, this);
    }

    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(m_lines);
        return taken;
    }

private:
    static void record(CaSubject*, void* self, const char* key, void* payload)
    {
        auto* log = static_cast<EventLog*>(self);
        const Describer& describe = log->m_describers[key];
        log->m_lines.push_back(describe ? std::string(key) + " " + describe(payload) : std::string(key));
    }

    std::map<const char*, Describer> m_describers;
    std::vector<std::string> m_lines;
};

} // namespace krv::test
