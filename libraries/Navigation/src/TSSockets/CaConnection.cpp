/*
 * Holds a datagram socket that the subclass makes for each connection attempt and drops it again
 * when opening fails, so that a held socket means connected.
 */
#include "TSSockets/CaConnection.h"

CaConnection::CaConnection() = default;

CaConnection::~CaConnection() = default;

int CaConnection::connect(const char* host, int port)
{
    if (m_socket)
        disconnect();
    m_hostName = host ? host : "";
    m_port = port;
    m_socket.reset(createSocket());
    // A missing host or socket counts as an unknown host: -4 here, -3 to the caller.
    const int status = (m_socket && host) ? m_socket->open(host, port) : -4;
    if (status == 0)
        return 0;
    disconnect();
    // Read as the tool-server statuses "Unknown hostname" and "Connection error".
    if (status == -4)
        return -3;
    if (status == -3)
        return -5;
    return status;
}

int CaConnection::disconnect()
{
    m_socket.reset();
    m_hostName.clear();
    return 0;
}
