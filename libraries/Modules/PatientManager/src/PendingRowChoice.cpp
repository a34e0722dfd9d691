#include "PendingRowChoice.h"

#include "Base/InputGate.h"

#include <QGuiApplication>

#include <utility>

namespace {

// Whether another action holds the window now: its dialog or box is open,
// or its work waits in an event loop of its own before or without one.
bool anotherActionUnderWay()
{
    return QGuiApplication::modalWindow() || InputGate::anyUp();
}

} // namespace

PendingRowChoice::PendingRowChoice(std::function<void(const krv::URI&)> carryOut, std::function<void()> showOpen)
    : m_carryOut(std::move(carryOut)), m_showOpen(std::move(showOpen))
{
}

void PendingRowChoice::choose(const krv::URI& row)
{
    m_row = row;
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(&m_context, [this] { comeDue(); }, Qt::QueuedConnection);
}

std::optional<krv::URI> PendingRowChoice::settle()
{
    const std::optional<krv::URI> row = std::exchange(m_row, std::nullopt);
    if (!row)
        return row;
    // Taken before it is carried out: a choice made while it is (inside a
    // box it brings) is one of its own.
    if (anotherActionUnderWay())
        m_showOpen();
    else
        m_carryOut(*row);
    return row;
}

void PendingRowChoice::drop()
{
    m_row.reset();
}

void PendingRowChoice::comeDue()
{
    m_queued = false;
    settle();
}
