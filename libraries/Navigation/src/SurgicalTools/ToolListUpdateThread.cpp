#include "SurgicalTools/ToolListUpdateThread.h"

#include "TSLib/CaToolList.h"

#include <QMetaObject>
#include <QTimerEvent>

namespace _krv {

// Lives in the update thread: its timer fires there.
class ToolListPoller : public QObject
{
    Q_OBJECT

public:
    explicit ToolListPoller(ToolListUpdateThread& owner) : m_owner(owner) {}
    ~ToolListPoller() override { stop(); }

    void start(int milliseconds)
    {
        stop();
        if (milliseconds > 0)
            m_timerId = startTimer(milliseconds);
    }
    void stop()
    {
        if (m_timerId != 0)
            killTimer(m_timerId);
        m_timerId = 0;
    }

public slots:
    // Queued from startPolling(). The interval is read under the owner's
    // mutex, which the caller held while posting: the hand-over through Qt's
    // event queue is then visible to the thread checker too.
    void restart()
    {
        std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        start(m_owner.m_interval);
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == m_timerId)
            m_owner.poll();
    }

private:
    ToolListUpdateThread& m_owner;
    int m_timerId = 0;
};

ToolListUpdateThread::ToolListUpdateThread(QObject* parent)
    : QThread(parent)
{
}

ToolListUpdateThread::~ToolListUpdateThread()
{
    stop();
}

void ToolListUpdateThread::startPolling(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interval = milliseconds;
    if (m_poller)
        QMetaObject::invokeMethod(m_poller, "restart", Qt::QueuedConnection);
}

bool ToolListUpdateThread::isPolling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_interval > 0;
}

void ToolListUpdateThread::stop()
{
    if (!isRunning())
        return;
    quit();
    wait();
    // Qt's join is invisible to the thread checker; the thread's last step
    // is releasing this mutex, so taking it shows that the thread is done.
    std::lock_guard<std::mutex> lock(m_mutex);
}

void ToolListUpdateThread::run()
{
    ToolListPoller poller(*this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_poller = &poller;
        if (m_interval > 0)
            poller.start(m_interval);
    }
    exec();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_poller = nullptr;
    poller.stop();
}

void ToolListUpdateThread::poll()
{
    if (CaToolList* list = m_toolList)
        list->updateAllTransforms(true);
}

} // namespace _krv

#include "ToolListUpdateThread.moc"
