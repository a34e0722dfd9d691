#pragma once

#include <QByteArray>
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

// Export XMLs far below the size limit whose shape no export has. Each
// opens what it counts on lines of its own where it can, so that the line of
// the first one beyond a limit is known.

// levels elements, each inside the one before: the innermost opens on line
// levels.
QByteArray deepXml(int levels);
// A root holding elements - 1 empty elements, element k opening on line k:
// elements nodes of the DOM, the white space between them making none.
QByteArray manyElementsXml(int elements);
// The same with count - 1 copies of node (a comment, a processing
// instruction, ...) in place of the empty elements, copy k on line k + 1.
QByteArray manyNodesXml(const QByteArray& node, int count);
// One element with attributes attributes, on line 1.
QByteArray manyAttributesXml(int attributes);
// One element whose text, or the value of its one attribute, is length
// characters long, on line 1.
QByteArray longTextXml(int length);
QByteArray longAttributeValueXml(int length);
// An element whose name, in its start and its end tag, or the name of its one
// attribute is length characters long, on line 1.
QByteArray longNameXml(int length);
QByteArray longAttributeNameXml(int length);
// A name of length characters.
QByteArray nameOf(int length);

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
