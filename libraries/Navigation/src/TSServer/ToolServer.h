#pragma once

#include "TSServer/ToolServerSettings.h"
#include "TSSockets/CaServerStreamSocket.h"
#include "krvNavigationExport.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

template <class T>
class DLLFactory;
class ClientSocketInterface;
class QThread;
class Toollist;
class ToollistFactory;

// Publishes the tools of one camera tool list (a camera plug-in, or the
// replay of a tool log) to tracking clients over TCP. The constructing
// thread must run a Qt event loop: the server starts there and removes the
// clients that end there. Accepting runs in a thread of its own that polls,
// so the server can always stop it.
class KRV_NAVIGATION_EXPORT ToolServer : public CaServerStreamSocket
{
    Q_OBJECT

public:
    // The plug-in is pluginName + ".so" in the absolute pluginDirectory;
    // with replay set, file is the tool log played back, otherwise the
    // tool log recorded (none when empty).
    ToolServer(std::string& pluginDirectory, std::string& pluginName, std::string& file, bool replay,
               bool autoRepeat, const ToolServerSettings& settings = ToolServerSettings());
    ~ToolServer() override;

    // Stops accepting; the clients already connected are served on.
    void terminateMainThread();

    // The port clients connect to once listening, -1 before.
    int getPort() const { return m_boundPort; }
    bool isListening() const { return m_boundPort >= 0; }
    // 1 when no tool list could be made, 0 when running, -1 before run().
    int getRunResult() const { return m_runResult; }
    int getNumberOfClients() const;

private slots:
    int run();
    void clientSocketInterfaceExit();

private:
    Toollist* createToollist(std::string& path);
    void showModuleList(std::string& directory);
    void acceptLoop();
    void acceptClient(int descriptor, const std::string& address);
    void refuseClient(int descriptor, int code, const std::string& message);
    void stopAccepting();
    void deleteToollist();

    std::unique_ptr<Toollist> m_toolList;
    QThread* m_toolListThread = nullptr;
    int m_port;
    std::unique_ptr<DLLFactory<ToollistFactory>> m_factory;
    mutable std::mutex m_clientsMutex;
    std::vector<ClientSocketInterface*> m_clients;
    std::string m_pluginPath;
    std::string m_fileName;
    bool m_replay;
    bool m_autoRepeat;
    std::atomic<bool> m_terminate{false};

    ToolServerSettings m_settings;
    std::string m_pluginRefusal;
    std::atomic<int> m_boundPort{-1};
    std::atomic<int> m_runResult{-1};
    std::thread m_acceptThread;
};
