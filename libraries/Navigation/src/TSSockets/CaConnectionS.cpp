/*
 * Replaces the subclass-made datagram server socket on each connect and binds it to loopback.
 */
#include "TSSockets/CaConnectionS.h"

CaConnectionS::CaConnectionS() = default;

CaConnectionS::~CaConnectionS() = default;

int CaConnectionS::connect(int port)
{
    m_port = port;
    m_socket.reset(createSocket(port));
    return m_socket ? m_socket->open(port) : -3;
}
