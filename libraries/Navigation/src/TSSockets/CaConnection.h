#pragma once

#include "TSSockets/CaClientSocket.h"
#include "krvNavigationExport.h"

#include <memory>
#include <string>

// A datagram connection to a tool server; the subclass makes its socket.
class KRV_NAVIGATION_EXPORT CaConnection
{
public:
    CaConnection();
    virtual ~CaConnection();

    CaConnection(const CaConnection&) = delete;
    CaConnection& operator=(const CaConnection&) = delete;

    // 0; -3 unknown host; -5 the socket could not be bound or connected.
    // A failed connect leaves the connection disconnected.
    virtual int connect(const char* host, int port);
    virtual int disconnect();

    bool isConnected() const { return m_socket != nullptr; }
    bool isReadyToReceive() const { return m_socket && m_socket->isReadyToRead(); }
    const std::string& getHostName() const { return m_hostName; }
    int getPortNumber() const { return m_port; }
    long getTimeout() const { return m_timeout; }
    void setTimeout(long timeout) { m_timeout = timeout; }
    CaClientSocket* getSocket() const { return m_socket.get(); }

protected:
    virtual CaClientSocket* createSocket() = 0;
    void setPortNumber(int port) { m_port = port; }

private:
    std::unique_ptr<CaClientSocket> m_socket;
    long m_timeout = 1000;
    std::string m_hostName;
    int m_port = -1;
};
