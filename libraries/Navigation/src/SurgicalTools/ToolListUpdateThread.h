#pragma once

#include "krvNavigationExport.h"

#include <QThread>

#include <atomic>
#include <mutex>

class CaToolList;

namespace _krv {

class ToolListPoller;

// Polls all transforms of a tool list on a timer that runs in this thread's
// own event loop, so polling never blocks the GUI thread.
// No meta-object of its own: Qt reads the thread object's after run() ends.
class KRV_NAVIGATION_EXPORT ToolListUpdateThread : public QThread
{
public:
    // The tracker's tick.
    static constexpr int DefaultInterval = 50;

    explicit ToolListUpdateThread(QObject* parent = nullptr);
    ~ToolListUpdateThread() override;

    void setToolList(CaToolList* list) { m_toolList = list; }
    CaToolList* getToolList() const { return m_toolList; }
    // Starts (or re-times) the poll; it runs once the thread runs.
    void startPolling(int milliseconds = DefaultInterval);
    bool isPolling() const;
    // Ends the event loop (and with it the timer) and waits for the thread.
    void stop();

protected:
    void run() override;

private:
    friend class ToolListPoller;

    void poll();

    std::atomic<CaToolList*> m_toolList{nullptr};
    // A standard mutex: the thread checker sees it, unlike Qt's.
    mutable std::mutex m_mutex;
    int m_interval = 0;
    ToolListPoller* m_poller = nullptr;
};

} // namespace _krv
