/*
 * Receives datagrams on a bound IPv4 port and answers whoever sent the last one. open binds the
 * socket, read remembers the sender's address and write sends to that address, so a reply has to
 * go out before the next read replaces it.
 */
#include "TSSockets/CaServerSocket.h"

#include "Base/LogLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>

CaServerSocket::CaServerSocket() : CaSocket(true, true) {}

int CaServerSocket::open(int port, const std::string& address)
{
    // Port 0 is allowed: the system then picks one, which getBoundPort reports.
    if (m_descriptor < 0 || m_open || port < 0 || port > 65535)
        return -3;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton returns 1 only for a valid dotted address; host names are not resolved here.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        ::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        KRV_ERROR << "bind(): failed";
        return -3;
    }
    m_open = true;
    return 0;
}

int CaServerSocket::getBoundPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_descriptor < 0 || ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return -1;
    return ntohs(local.sin_port);
}

int CaServerSocket::read(void* buffer, int* size, long timeout)
{
    if (!m_open) {
        KRV_ERROR << "attempt to read from a closed socket";
        return -1;
    }
    if (*size < 0)
        return -6;
    const int ready = waitForData(timeout);
    if (ready != 0)
        return ready;
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    ssize_t count = 0;
    do {
        count = ::recvfrom(m_descriptor, buffer, static_cast<std::size_t>(*size), 0,
                           reinterpret_cast<sockaddr*>(&sender), &length);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        KRV_ERROR << "recvfrom(): failed";
        return -6;
    }
    // Stored only after a successful receive, so a failure keeps the earlier sender.
    m_sender = sender;
    m_haveSender = true;
    *size = static_cast<int>(count);
    return 0;
}

int CaServerSocket::write(const void* data, int size)
{
    if (!m_open) {
        KRV_ERROR << "attempt to write to a closed socket";
        return -1;
    }
    // Until a datagram has been read, m_sender is all zero and no destination, hence the flag.
    if (!m_haveSender || size < 0 ||
        ::sendto(m_descriptor, data, static_cast<std::size_t>(size), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&m_sender), sizeof m_sender) != size) {
        KRV_ERROR << "sendto(): failed";
        return -5;
    }
    return 0;
}
