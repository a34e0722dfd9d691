#pragma once

#include "Base/URI.h"
#include "krvModulesExport.h"

#include <QObject>

#include <functional>
#include <optional>

// The user's choice of a row of the patient table, kept from the moment the
// user makes it until it is carried out. The table reports a choice from
// within its own event handlers, where no box may open, so the choice is
// carried out in the next turn of the event loop, or at once when an action
// of the patient manager begins, so that the action then acts on what the
// choice opened. Of several choices made before that, the last is carried
// out, once.
//
// A choice is never carried out while another action is under way: while
// a modal dialog or box is open, or while an action's work waits in an
// event loop of its own (InputGate: a store that waits for another
// program's), whether or not its dialog shows yet. Both turn the event loop,
// and a click handled late would open another patient under an action's
// question, the question before quitting or any other dialog, or in the
// middle of a store. A choice that comes due then, or is settled then, is
// dropped, and the open patient's row is shown chosen again. A choice
// dropped otherwise (the table goes) is forgotten.
// GUI thread only.
class KRV_MODULES_EXPORT PendingRowChoice
{
public:
    // carryOut opens the patient of the row chosen, given the file its row
    // names (none for a row that names no patient); showOpen shows the open
    // patient's row chosen again.
    PendingRowChoice(std::function<void(const krv::URI& row)> carryOut, std::function<void()> showOpen);

    PendingRowChoice(const PendingRowChoice&) = delete;
    PendingRowChoice& operator=(const PendingRowChoice&) = delete;

    // The user chose the row that names that file.
    void choose(const krv::URI& row);
    // At the start of an action: a pending choice is carried out now, or
    // dropped where another action is under way. The file of the row that
    // was chosen; nothing when no choice was pending.
    std::optional<krv::URI> settle();
    // Forgets a pending choice.
    void drop();

private:
    void comeDue();

    std::function<void(const krv::URI&)> m_carryOut;
    std::function<void()> m_showOpen;
    std::optional<krv::URI> m_row;
    // A call to comeDue() waits in the event queue.
    bool m_queued = false;
    // The queued call goes with the object.
    QObject m_context;
};
