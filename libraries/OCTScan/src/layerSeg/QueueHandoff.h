#pragma once

#include <mutex>

namespace krv::oct {

// The queued calls and signals between the GUI thread and the segmentation
// worker travel through Qt's event queue, which orders them with locks that
// ThreadSanitizer cannot see (Qt is not built with it): it would report every
// hand-over as a race. In such builds a hand-over also passes this mutex,
// posted under it and received after it, so that the tool sees the order the
// queue guarantees. Other builds compile it away.
class QueueHandoff
{
public:
    template <typename Post>
    decltype(auto) posting(Post&& post)
    {
#if defined(__SANITIZE_THREAD__)
        std::lock_guard<std::mutex> lock(m_mutex);
#endif
        return post();
    }

    void received()
    {
#if defined(__SANITIZE_THREAD__)
        std::lock_guard<std::mutex> lock(m_mutex);
#endif
    }

private:
#if defined(__SANITIZE_THREAD__)
    std::mutex m_mutex;
#endif
};

} // namespace krv::oct
