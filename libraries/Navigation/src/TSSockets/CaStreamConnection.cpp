/*
 * Holds a TCP client socket that the subclass makes anew for each connect and that is kept only if
 * it opens. After a failure the host name stays until the next connect or disconnect.
 */
#include "TSSockets/CaStreamConnection.h"

#include "Base/LogLine.h"

CaStreamConnection::CaStreamConnection() = default;

CaStreamConnection::~CaStreamConnection() = default;

int CaStreamConnection::connect(const char* host, int port)
{
    if (!host) {
        KRV_ERROR << "invalid hostname (NULL)";
        m_hostName.clear();
    } else {
        m_hostName = host;
    }
    m_socket.reset(createSocket());
    // A null host is passed on; open refuses it with -3.
    const int status = m_socket ? m_socket->open(host, port) : -3;
    if (status != 0)
        m_socket.reset();
    return status;
}

int CaStreamConnection::disconnect()
{
    m_socket.reset();
    m_hostName.clear();
    return 0;
}
