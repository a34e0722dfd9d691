#pragma once

#include "TSSockets/CaClientStreamSocket.h"
#include "krvNavigationExport.h"

#include <memory>
#include <string>

// A stream connection to a tool server; the subclass makes its socket.
class KRV_NAVIGATION_EXPORT CaStreamConnection
{
public:
    CaStreamConnection();
    virtual ~CaStreamConnection();

    CaStreamConnection(const CaStreamConnection&) = delete;
    CaStreamConnection& operator=(const CaStreamConnection&) = delete;

    // The socket's open code (0, -3 or -4); a failed connect leaves the
    // connection disconnected.
    virtual int connect(const char* host, int port);
    virtual int disconnect();
    virtual bool isConnected() const { return m_socket != nullptr; }

    bool isReadyToReceive() const { return isConnected() && m_socket->isReadyToRead(); }
    const std::string& getHostName() const { return m_hostName; }
    int getPortNumber() const { return m_socket ? m_socket->getPortNumber() : -1; }
    long getTimeout() const { return m_timeout; }
    void setTimeout(long timeout) { m_timeout = timeout; }
    CaClientStreamSocket* getSocket() const { return m_socket.get(); }

protected:
    virtual CaClientStreamSocket* createSocket() = 0;

private:
    std::unique_ptr<CaClientStreamSocket> m_socket;
    long m_timeout = 1000;
    std::string m_hostName;
};
