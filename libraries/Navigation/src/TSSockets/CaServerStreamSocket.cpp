/*
 * Serves TCP in two roles: a listening socket that hands out client descriptors, and the socket of
 * one accepted client. A listener goes through open and then waitForClientRequest. The descriptor
 * obtained there fits the adopting constructor, whose object can use the framed read and write at
 * once and closes the descriptor when destroyed.
 */
#include "TSSockets/CaServerStreamSocket.h"

#include "Base/LogLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Passed to listen as the limit on connections waiting to be accepted.
const int backlog = 5;

} // namespace

CaServerStreamSocket::CaServerStreamSocket() : CaStreamSocket(false, true) {}

CaServerStreamSocket::CaServerStreamSocket(int descriptor) : CaStreamSocket(descriptor, true)
{
    m_open = true;
    disableSendCoalescing();
}

void CaServerStreamSocket::disableSendCoalescing()
{
    // TCP_NODELAY sends small frames at once instead of holding them back while earlier data is
    // unacknowledged.
    const int on = 1;
    if (::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        KRV_ERROR << "setsockopt(TCP_NODELAY) failed";
}

int CaServerStreamSocket::open(int port, const std::string& address)
{
    if (m_descriptor < 0 || m_open || port < 0 || port > 65535)
        return -3;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        KRV_ERROR << "bind(): failed";
        return -3;
    }
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        KRV_ERROR << "bind(): failed";
        return -3;
    }
    if (::listen(m_descriptor, backlog) != 0) {
        KRV_ERROR << "invalid descriptor";
        return -3;
    }
    m_open = true;
    disableSendCoalescing();
    return 0;
}

int CaServerStreamSocket::getBoundPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_descriptor < 0 || ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return -1;
    return ntohs(local.sin_port);
}

int CaServerStreamSocket::waitForClientRequest(int& descriptor, std::string& address)
{
    return waitForClientRequest(descriptor, address, -1);
}

int CaServerStreamSocket::waitForClientRequest(int& descriptor, std::string& address, long timeout)
{
    if (m_descriptor < 0 || !m_open) {
        KRV_ERROR << "invalid descriptor";
        return -3;
    }
    const int ready = waitForData(timeout);
    if (ready == -2)
        return -2;
    // A failed wait (-6) is folded into this method's one failure code.
    if (ready != 0)
        return -3;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int accepted = -1;
    do {
        // SOCK_CLOEXEC keeps the client's descriptor out of programs the process starts.
        accepted = ::accept4(m_descriptor, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    // Set after a failed accept too, so the caller then sees -1.
    descriptor = accepted;
    if (accepted < 0) {
        std::cout << "invalid socket from accept call (" << accepted << ")." << std::endl;
        return -3;
    }
    char text[INET_ADDRSTRLEN] = {};
    // A peer address that cannot be written as text does not refuse the client; it only comes back
    // empty.
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        address = text;
    else
        address.clear();
    return 0;
}
