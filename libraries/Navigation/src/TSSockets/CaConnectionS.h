#pragma once

#include "TSSockets/CaServerSocket.h"
#include "krvNavigationExport.h"

#include <memory>

// A datagram server endpoint; the subclass makes its socket, the connection
// owns it.
class KRV_NAVIGATION_EXPORT CaConnectionS
{
public:
    CaConnectionS();
    virtual ~CaConnectionS();

    CaConnectionS(const CaConnectionS&) = delete;
    CaConnectionS& operator=(const CaConnectionS&) = delete;

    // The socket's open code (0 or -3).
    int connect(int port);

    bool isReadyToReceive() const { return m_socket && m_socket->isOpen() && m_socket->isReadyToRead(); }
    long getTimeout() const { return m_timeout; }
    void setTimeout(long timeout) { m_timeout = timeout; }
    CaServerSocket* getSocket() const { return m_socket.get(); }

protected:
    virtual CaServerSocket* createSocket(int port) = 0;

private:
    std::unique_ptr<CaServerSocket> m_socket;
    long m_timeout = 1000;
    int m_port = -1;
};
