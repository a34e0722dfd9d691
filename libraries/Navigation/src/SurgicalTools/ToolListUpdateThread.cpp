#include "SurgicalTools/ToolListUpdateThread.h"

#include "TSLib/CaToolList.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimerEvent>

namespace _krv {

// Lives in the update thread: its timer fires there.
class ToolListUpdateThread::Poller : public QObject
{
public:
    explicit Poller(ToolListUpdateThread& owner) : m_owner(owner) {}
    ~Poller() override { stop(); }

    void start(int milliseconds)
    {
        stop();
        m_timerId = startTimer(milliseconds);
    }
    void stop()
    {
        if (m_timerId != 0)
            killTimer(m_timerId);
        m_timerId = 0;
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
    QMutexLocker lock(&m_mutex);
    m_interval = milliseconds;
    if (Poller* poller = m_poller) {
        QMetaObject::invokeMethod(
            poller, [poller, milliseconds] { poller->start(milliseconds); }, Qt::QueuedConnection);
    }
}

bool ToolListUpdateThread::isPolling() const
{
    QMutexLocker lock(&m_mutex);
    return m_interval > 0;
}

void ToolListUpdateThread::stop()
{
    if (!isRunning())
        return;
    quit();
    wait();
}

void ToolListUpdateThread::run()
{
    Poller poller(*this);
    {
        QMutexLocker lock(&m_mutex);
        m_poller = &poller;
        if (m_interval > 0)
            poller.start(m_interval);
    }
    exec();
    QMutexLocker lock(&m_mutex);
    m_poller = nullptr;
    poller.stop();
}

void ToolListUpdateThread::poll()
{
    if (CaToolList* list = m_toolList)
        list->updateAllTransforms(true);
    ++m_polls;
}

} // namespace _krv
