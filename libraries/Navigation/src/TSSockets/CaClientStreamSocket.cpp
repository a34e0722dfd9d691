/*
 * Connects a TCP socket to a named host over IPv4. open needs a descriptor from the constructor
 * that is not yet connected; once it sets m_open, the framed read and write of CaStreamSocket
 * work.
 */
#include "TSSockets/CaClientStreamSocket.h"

#include "Base/LogLine.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <string>
#include <sys/socket.h>

// The literal false picks the bool overload, which creates a stream socket; an int here would be
// adopted as a descriptor.
CaClientStreamSocket::CaClientStreamSocket() : CaStreamSocket(false, true) {}

int CaClientStreamSocket::open(const char* host, int port)
{
    // Stored before the checks, so getPortNumber reports the port last asked for even when open
    // fails.
    m_port = port;
    if (m_descriptor < 0 || m_open || !host)
        return -3;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        KRV_ERROR << "gethostbyname(): failed";
        return -4;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    int result = 0;
    do {
        result = ::connect(m_descriptor, found->ai_addr, found->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        KRV_ERROR << "connect(): failed";
        return -3;
    }
    m_open = true;
    return 0;
}

int CaClientStreamSocket::close()
{
    KRV_ERROR << "Sorry - not yet implemented!";
    return 0;
}
