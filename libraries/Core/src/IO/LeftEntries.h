#pragma once

#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// What the start of the program left as it was in the repositories, told
// in one log line per kind of reason. A folder that other users may write
// to can hold any number of entries named like the program's own work
// (another user's 20,000 temporary files): a line for each would come at
// every start and bury whatever else it logs. One entry is told in a line
// that names it; more of one kind in one line with their count and the
// first of them, so that the user can find them.
namespace krv {

class KRV_CORE_EXPORT LeftEntries
{
public:
    // How entries of one sort are told, on the log channel ("INFO",
    // "WARNING" or "ERROR"). In one, "%1" stands for the entry's path and
    // "%2" for the reason; in several, "%1" for the count, "%2" for the
    // reason and "%3" for the first entries' paths.
    struct Wording
    {
        const char* channel;
        QString one;
        QString several;
    };

    // How many entries of a kind are named: all of a few.
    static constexpr int named = 5;
    // How many different details of one kind of reason (the owners' uids,
    // the modes) are named.
    static constexpr int detailsNamed = 3;

    LeftEntries() = default;
    // Tells what was not told yet.
    ~LeftEntries();

    LeftEntries(const LeftEntries&) = delete;
    LeftEntries& operator=(const LeftEntries&) = delete;

    // An entry at path left for reason. The kind of a reason is its text
    // without a closing detail in brackets: "it belongs to another user
    // (uid 65534)" and "(uid 1001)" are one kind.
    void add(const Wording& wording, const QString& path, const QString& reason);
    // Writes the lines, in the order in which each kind came up first, and
    // forgets them.
    void tell();

private:
    struct Kind
    {
        Wording wording;
        QString kind;
        // The first entry's whole reason, for a kind of one entry.
        QString firstReason;
        QStringList details;
        bool moreDetails = false;
        QStringList paths;
        long long count = 0;
    };

    static void split(const QString& reason, QString* kind, QString* detail);
    static void tell(const Kind& kind);

    std::vector<Kind> m_kinds;
    std::map<QString, std::size_t> m_indexByKey;
};

} // namespace krv
