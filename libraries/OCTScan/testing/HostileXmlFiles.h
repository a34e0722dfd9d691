#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace krv::test {

// A file named like an export XML that no reader may take, and the clause
// that says why (as the readers put it after "cannot be read: ").
struct HostileXml
{
    const char* what;
    QString path;
    QString reason;
};

// Makes them in folder, which must exist: a named pipe and a link to it, a
// link to /dev/zero, a sparse file of 1.2 GB, one of a byte over the
// limit, a folder, and links to a missing file and to a folder. Reading any
// of them whole would hang or exhaust the memory. The pipes are listed in
// pipes, for a PipeRescue.
QList<HostileXml> makeHostileExportXmls(const QString& folder, QStringList& pipes);

// Opens the writing end of each named pipe whenever a while has passed,
// until the test is done: a reader that waits in opening a pipe is let go
// (it then reads an empty file), and the test can tell that it waited
// instead of hanging for ever.
class PipeRescue
{
public:
    explicit PipeRescue(QStringList pipes, int afterMs = 5000);
    ~PipeRescue();

    PipeRescue(const PipeRescue&) = delete;
    PipeRescue& operator=(const PipeRescue&) = delete;

    // Ends the watch; true when a reader had to be let go.
    bool finish();

private:
    void watch(int afterMs);

    QStringList m_pipes;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_rescued{false};
    std::thread m_thread;
};

} // namespace krv::test
