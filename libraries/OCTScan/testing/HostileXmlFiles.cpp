/*
 * Makes the input for tests of export XML readers, and a watchdog for readers that hang. One part
 * puts pipes, links, folders and oversized files on disk, each paired with the refusal expected
 * for it; another builds small XML texts that are extreme in depth, node count, attributes or
 * lengths. The pipe paths handed back go to a background thread that lets waiting readers go until
 * it is told to finish.
 */
#include "HostileXmlFiles.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::test {

namespace {

// The largest export XML a reader takes; kept apart from the reader's own
// constant, so that a change of it shows here.
constexpr qint64 sizeLimit = qint64(32) << 20;

void check(bool done, const QString& what)
{
    // A file that could not be made stops the test here, so that a reader's refusal is not
    // mistaken for the expected one.
    if (!done)
        throw std::runtime_error("cannot make " + what.toStdString());
}

void makeSparse(const QString& path, qint64 size)
{
    QFile file(path);
    // Growing the file by resize writes no data, so on a file system with sparse files it takes
    // hardly any disk space.
    check(file.open(QIODevice::WriteOnly) && file.resize(size), path);
}

} // namespace

QList<HostileXml> makeHostileExportXmls(const QString& folder, QStringList& pipes)
{
    const QDir dir(folder);
    const QString pipe = dir.filePath(QStringLiteral("pipe.xml"));
    // Fails when the name exists already, as the links below do, so each call needs a folder
    // without these files.
    check(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0, pipe);
    pipes << pipe;
    const QString pipeLink = dir.filePath(QStringLiteral("l.xml"));
    check(QFile::link(pipe, pipeLink), pipeLink);
    const QString zero = dir.filePath(QStringLiteral("zero.xml"));
    check(QFile::link(QStringLiteral("/dev/zero"), zero), zero);
    const QString big = dir.filePath(QStringLiteral("big.xml"));
    makeSparse(big, qint64(1200) << 20);
    const QString overLimit = dir.filePath(QStringLiteral("over.xml"));
    makeSparse(overLimit, sizeLimit + 1);
    const QString folderXml = dir.filePath(QStringLiteral("folder.xml"));
    check(dir.mkpath(folderXml), folderXml);
    const QString dangling = dir.filePath(QStringLiteral("dangling.xml"));
    check(QFile::link(dir.filePath(QStringLiteral("nowhere.xml")), dangling), dangling);
    const QString folderLink = dir.filePath(QStringLiteral("folder-link.xml"));
    check(QFile::link(folderXml, folderLink), folderLink);

    const QString notRegular = QStringLiteral("it is not a regular file");
    const QString more = QStringLiteral(" bytes, more than the 32 MiB an export XML may have");
    // The sizes are written out in plain digits: a byte over the limit reads "it holds 33554433
    // bytes, ...".
    return {
        {"a named pipe", pipe, notRegular},
        {"a link to a named pipe", pipeLink, notRegular},
        {"a link to /dev/zero", zero, notRegular},
        {"a sparse file of 1.2 GB", big, QStringLiteral("it holds %1").arg(qint64(1200) << 20) + more},
        {"a byte over the limit", overLimit, QStringLiteral("it holds %1").arg(sizeLimit + 1) + more},
        {"a folder", folderXml, notRegular},
        {"a link to nothing", dangling, QStringLiteral("it is a link to nothing")},
        {"a link to a folder", folderLink, notRegular},
    };
}

QByteArray deepXml(int levels)
{
    return QByteArray("<a>\n").repeated(levels) + QByteArray("</a>").repeated(levels) + '\n';
}

QByteArray manyElementsXml(int elements)
{
    return manyNodesXml("<a/>", elements);
}

QByteArray manyNodesXml(const QByteArray& node, int count)
{
    return "<r>\n" + (node + '\n').repeated(count - 1) + "</r>\n";
}

QByteArray manyAttributesXml(int attributes)
{
    QByteArray xml("<r");
    // Numbered names keep the attributes distinct, since XML forbids the same one twice in an
    // element.
    for (int i = 0; i < attributes; ++i)
        xml += " a" + QByteArray::number(i) + "=\"\"";
    return xml + "/>\n";
}

QByteArray longTextXml(int length)
{
    return "<r>" + QByteArray(length, 'x') + "</r>\n";
}

QByteArray longAttributeValueXml(int length)
{
    return "<r v=\"" + QByteArray(length, 'x') + "\"/>\n";
}

QByteArray nameOf(int length)
{
    return QByteArray(length, 'n');
}

QByteArray longNameXml(int length)
{
    return "<" + nameOf(length) + "></" + nameOf(length) + ">\n";
}

QByteArray longAttributeNameXml(int length)
{
    return "<r " + nameOf(length) + "=\"\"/>\n";
}

// The thread starts in the initializer list and uses the mutex, the condition and the flags at
// once, so m_thread must stay the last member declared.
PipeRescue::PipeRescue(QStringList pipes, int afterMs)
    : m_pipes(std::move(pipes)), m_thread([this, afterMs] { watch(afterMs); })
{
}

PipeRescue::~PipeRescue()
{
    finish();
}

bool PipeRescue::finish()
{
    {
        // Setting the flag under the lock keeps the watch from missing the wake-up between its
        // test and its sleep. The block ends before the join, because the watch needs the lock to
        // return.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    // The destructor calls this again after a test has, and a thread can be joined only once.
    if (m_thread.joinable())
        m_thread.join();
    // Read after the join, so that a rescue in the last round counts.
    return m_rescued;
}

void PipeRescue::watch(int afterMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Again and again: each reader that waits is let go in its turn.
    while (!m_done.wait_for(lock, std::chrono::milliseconds(afterMs), [this] { return m_finished; })) {
        // The lock is held through a round, so finish waits for it; the opens do not block, which
        // keeps that short.
        for (const QString& pipe : m_pipes) {
            // Opens only while somebody waits to read: nobody is left
            // waiting for this end in turn.
            const int descriptor = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor >= 0) {
                m_rescued = true;
                ::close(descriptor);
            }
        }
    }
}

} // namespace krv::test
