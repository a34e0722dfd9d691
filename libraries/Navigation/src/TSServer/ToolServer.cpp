/*
 * Runs a tool server across three kinds of thread besides the clients' own: the constructing
 * thread starts everything and sweeps out ended clients, a plain thread accepts connections, and a
 * Qt thread hosts the tool list. The constructor settles the plug-in path and posts run(), which
 * makes the list, moves it to its thread, opens the socket and starts acceptLoop(). Accepted
 * descriptors become ClientSocketInterface objects that hold a raw pointer to the shared list, so
 * clients must be gone before the list, and the list before the factory that made it. The client
 * vector is shared by the accepting and the sweeping thread and is guarded by m_clientsMutex.
 */
#include "TSServer/ToolServer.h"

#include "Base/DLLFactory.h"
#include "Base/DLLManager.h"
#include "Base/Exception.h"
#include "Base/LogLine.h"
#include "TSLib/ReplayTL.h"
#include "TSLib/Toollist.h"
#include "TSLib/ToollistFactory.h"
#include "TSServer/ClientSocketInterface.h"

#include <QDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <future>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

#define TS_LOG KRV_LOG("toolserver")

namespace {

const int startDelay = 500;
// Milliseconds. It serves both as the wait for a connection and as the pause after a failure, so
// it sets how quickly the loop notices m_terminate.
const long acceptPollInterval = 50;
const int maxClientsReached = -19;
// Passed on both sides of the tool list's last trip through the event queue.
std::mutex toolListHandoff;

// A plug-in name may only name a file inside the plug-in directory.
bool isPlainModuleName(const std::string& name)
{
    // An empty name would yield a path that is nothing but the extension. The ".." test matches
    // anywhere, so "cam..2" is refused as well as "..".
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

bool isLoopback(const std::string& address)
{
    return address.compare(0, 4, "127.") == 0;
}

} // namespace

ToolServer::ToolServer(std::string& pluginDirectory, std::string& pluginName, std::string& file, bool replay,
                       bool autoRepeat, const ToolServerSettings& settings)
    : m_port(settings.port), m_fileName(file), m_replay(replay), m_autoRepeat(autoRepeat), m_settings(settings)
{
    if (m_replay) {
        TS_LOG << "Using replay module as camera plugin.\n";
    } else {
        // Only an absolute directory and a plain name reach the loader: a
        // bare or relative name would make it search places nobody chose.
        if (!QDir::isAbsolutePath(QString::fromStdString(pluginDirectory))) {
            m_pluginRefusal = "Refused plug-in directory \"" + pluginDirectory + "\": it must be an absolute path";
        } else if (!isPlainModuleName(pluginName)) {
            // m_pluginPath stays empty after either refusal; createToollist() recognises the
            // refusal by that and logs this text again.
            m_pluginRefusal =
                "Refused plug-in name \"" + pluginName + "\": it must name a file in the plug-in directory";
        } else {
            TS_LOG << "Using \"" << pluginDirectory << "\" as directory for TS plugins.\n";
            showModuleList(pluginDirectory);
            // For example "/opt//plugins/" and "cam" give "/opt/plugins/cam" plus the extension.
            m_pluginPath = QDir::cleanPath(QString::fromStdString(pluginDirectory)).toStdString() + "/" +
                           pluginName + DLLManager::GetDLLExtension();
        }
        if (!m_pluginRefusal.empty())
            TS_LOG << m_pluginRefusal << "\n";
        else
            TS_LOG << "Trying to load \"" << m_pluginPath << "\" as camera plugin.\n";
    }
    // Needs the event loop of the constructing thread, so the constructor returns before any tool
    // list exists and getRunResult() is still -1 then.
    QTimer::singleShot(startDelay, this, SLOT(run()));
}

ToolServer::~ToolServer()
{
    TS_LOG << "\n\nTS 3.0 - SHUTDOWN REQUESTED ...\n\n";
    // Comes first: once the accept thread is joined, nothing can add a client behind the swap
    // below.
    stopAccepting();
    std::vector<ClientSocketInterface*> clients;
    {
        std::lock_guard<std::mutex> lock(m_clientsMutex);
        // The clients are taken out under the lock but deleted after it, because each destructor
        // waits for its client's thread.
        clients.swap(m_clients);
    }
    for (ClientSocketInterface* client : clients)
        delete client;
    deleteToollist();
    m_factory.reset();
    TS_LOG << "\n... SHUTDOWN COMPLETED!\n\n";
}

void ToolServer::deleteToollist()
{
    // The hand-over needs a running event loop in the list's thread; without one the wait below
    // would never return.
    if (m_toolListThread && m_toolListThread->isRunning() && m_toolList) {
        // Its timers live in its thread: it goes there, before the thread
        // stops. The mutex and the promise make the hand-over through Qt's
        // event queue visible to thread checkers too.
        Toollist* list = m_toolList.release();
        // Captured by reference in the queued call, which is valid because this function does not
        // return before the promise is fulfilled.
        std::promise<void> deleted;
        {
            std::lock_guard<std::mutex> lock(toolListHandoff);
            QMetaObject::invokeMethod(
                list,
                [list, &deleted] {
                    { std::lock_guard<std::mutex> received(toolListHandoff); }
                    delete list;
                    deleted.set_value();
                },
                Qt::QueuedConnection);
        }
        deleted.get_future().wait();
    }
    // Still owns a list only if the branch above was skipped.
    m_toolList.reset();
    if (m_toolListThread) {
        m_toolListThread->quit();
        // The thread object is a child of this server and must have finished before QObject
        // deletes it.
        m_toolListThread->wait();
    }
}

void ToolServer::stopAccepting()
{
    m_terminate = true;
    // joinable() is false if run() never started the thread or an earlier call has joined it, so
    // terminateMainThread() followed by the destructor works.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
}

void ToolServer::terminateMainThread()
{
    stopAccepting();
}

int ToolServer::getNumberOfClients() const
{
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    return static_cast<int>(m_clients.size());
}

Toollist* ToolServer::createToollist(std::string& path)
{
    // The caller takes ownership of the result. Replay needs neither path nor factory.
    if (m_replay)
        return new ReplayTL(m_fileName, m_autoRepeat);
    if (path.empty()) {
        TS_LOG << "Error opening DLL!";
        if (!m_pluginRefusal.empty())
            TS_LOG << "DLL Error: " << m_pluginRefusal;
        return nullptr;
    }
    // Kept in a member because the factory has to outlive the list it creates.
    m_factory = std::make_unique<DLLFactory<ToollistFactory>>(path.c_str());
    if (!m_factory->factory()) {
        TS_LOG << "Error opening DLL!";
        if (const char* error = m_factory->LastError())
            TS_LOG << "DLL Error: " << error;
        // Reset only after the error text has been read from the factory.
        m_factory.reset();
        return nullptr;
    }
    return m_factory->factory()->createToollist();
}

void ToolServer::showModuleList(std::string& directory)
{
    const QStringList files = QDir(QString::fromStdString(directory))
                                  .entryList({QString("*") + DLLManager::GetDLLExtension()}, QDir::Files);
    if (files.isEmpty()) {
        TS_LOG << "Error finding file.\n";
        return;
    }
    for (const QString& file : files)
        TS_LOG << file.toStdString() << "\n";
}

int ToolServer::run()
{
    TS_LOG << "     - TS main thread (" << QThread::currentThread() << ") started\n";
    m_toolList.reset(createToollist(m_pluginPath));
    // Without a list there is no thread and no socket: getPort() stays -1 and clients cannot
    // connect.
    if (!m_toolList) {
        m_runResult = 1;
        return 1;
    }
    // A bad status does not stop the start, so that clients can connect and ask for it.
    if (m_toolList->getStatus() != 0) {
        TS_LOG << "\n\nError starting up TS 3.0!\n";
        TS_LOG << "Waiting for clients to request error status ...\n";
    } else {
        TS_LOG << "\n\nTS 3.0 successfully started ...\n\n";
    }
    if (!m_fileName.empty()) {
        if (m_replay)
            m_toolList->startReplay();
        else
            m_toolList->startLogging(m_fileName);
    }
    m_toolListThread = new QThread(this);
    // Must be called from the thread that owns the list, which is this one, and before any client
    // can use the list.
    m_toolList->moveToThread(m_toolListThread);
    m_toolListThread->start();
    // Qt ignores a priority set on a thread that is not running, hence after start().
    m_toolListThread->setPriority(QThread::HighPriority);

    // A failed open is only logged: m_boundPort stays -1, so isListening() is false although the
    // run result becomes 0.
    if (open(m_port, m_settings.address) != 0)
        TS_LOG << "Error on main socket - while opening the socket.\n";
    else
        m_boundPort = getBoundPort();
    TS_LOG << "Main thread (" << QThread::currentThread() << ") running.\n\n";
    m_acceptThread = std::thread([this] { acceptLoop(); });
    m_runResult = 0;
    return 0;
}

void ToolServer::acceptLoop()
{
    while (!m_terminate) {
        int descriptor = -1;
        std::string address;
        const int result = waitForClientRequest(descriptor, address, acceptPollInterval);
        // Goes straight back to the m_terminate check, without the pause that other negative
        // results get.
        if (result == -2)
            continue;
        if (result < 0) {
            // Not listening (or a failed accept): try again after a pause.
            QThread::msleep(acceptPollInterval);
            continue;
        }
        std::cout << "new client connection" << std::endl;
        // The stop may have come during the wait; no client object owns the descriptor yet, so it
        // is closed here.
        if (m_terminate) {
            ::close(descriptor);
            break;
        }
        TS_LOG << "\t\tMain thread (" << QThread::currentThread() << ") request on main socket (" << m_boundPort;
        TS_LOG << ") from client: " << address;
        acceptClient(descriptor, address);
    }
    std::cout << "finished" << std::endl;
}

void ToolServer::refuseClient(int descriptor, int code, const std::string& message)
{
    TS_LOG << message;
    // One error reply, so that the peer learns why before the close.
    unsigned char reply[2 + 264] = {};
    // The first two bytes hold the length of the rest, high byte first: 1 * 256 + 8 = 264.
    reply[0] = 1;
    reply[1] = 8;
    reply[2] = 99;
    // In network byte order, -19 goes out as FF FF FF ED.
    const std::uint32_t bigEndian = htonl(static_cast<std::uint32_t>(code));
    std::memcpy(reply + 6, &bigEndian, sizeof bigEndian);
    // At most 255 bytes from offset 10 end at 264, so the last of the 266 bytes stays zero and
    // terminates the text. The send does not block, since acceptClient() calls this with the
    // client mutex held, and a peer already gone raises no SIGPIPE.
    std::memcpy(reply + 10, message.data(), std::min<std::size_t>(message.size(), 255));
    ::send(descriptor, reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(descriptor);
}

void ToolServer::acceptClient(int descriptor, const std::string& address)
{
    if (m_settings.loopbackOnly && !isLoopback(address)) {
        TS_LOG << "Refused client " << address << ": only loopback peers are served";
        ::close(descriptor);
        return;
    }
    // Held from the count to the end of the set-up, so a sweep cannot delete the new client while
    // it is still being connected.
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    if (static_cast<int>(m_clients.size()) >= m_settings.maxClients) {
        refuseClient(descriptor, maxClientsReached, "Maximal number of clients reached");
        return;
    }
    try {
        auto* client = new ClientSocketInterface(descriptor, m_toolList.get(), m_settings.switchTimeout,
                                                 m_settings.idleTimeout);
        m_clients.push_back(client);
        // Queued, so the slot runs in the server's thread and not in the client's, whose end the
        // client's destructor waits for.
        KRV_ASSERT(connect(client, SIGNAL(connectionTerminated()), this, SLOT(clientSocketInterfaceExit()),
                           Qt::QueuedConnection));
        // A peer that left before the connection was made has signalled
        // into the void: the sweep runs for it all the same.
        if (client->hasTerminated())
            QMetaObject::invokeMethod(this, "clientSocketInterfaceExit", Qt::QueuedConnection);
    } catch (const krv::WatchdogException&) {
        TS_LOG << "Client at socket " << descriptor << " could not be served";
    }
}

void ToolServer::clientSocketInterfaceExit()
{
    // Every client that has ended goes, not only the sender: a signal may
    // arrive after its sender has been swept away already.
    std::vector<ClientSocketInterface*> ended;
    {
        std::lock_guard<std::mutex> lock(m_clientsMutex);
        // Ended clients move to the back and the others keep their order. If A and B end together,
        // the first call removes both and the second finds none, which is the case logged below.
        const auto firstEnded = std::stable_partition(m_clients.begin(), m_clients.end(),
                                                      [](ClientSocketInterface* c) { return !c->hasTerminated(); });
        ended.assign(firstEnded, m_clients.end());
        m_clients.erase(firstEnded, m_clients.end());
    }
    if (ended.empty())
        TS_LOG << "Suiciding thread " << QThread::currentThread() << " doesn't belong to a client server.\n";
    for (ClientSocketInterface* client : ended) {
        std::cout << "current thread " << QThread::currentThread() << std::endl;
        TS_LOG << "\t\tClient interface at socket " << client->getSocketNumber();
        // Done outside the lock, so waiting for a client's thread holds up neither accepting nor
        // getNumberOfClients().
        delete client;
    }
    TS_LOG << "\t\tTerminating client thread " << QThread::currentThread();
}
