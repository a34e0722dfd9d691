/*
 * Exchanges datagrams with a single peer over UDP. open resolves the host to an IPv4 address,
 * binds a local port and connects; it has to succeed before read or write, which both test m_open
 * first. Failures come back as negative codes.
 */
#include "TSSockets/CaClientSocket.h"

#include "Base/LogLine.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

CaClientSocket::CaClientSocket() : CaSocket(true, true) {}

int CaClientSocket::open(const char* host, int port)
{
    if (m_descriptor < 0 || m_open || !host)
        return -3;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        KRV_ERROR << "gethostbyname(): failed";
        return -4;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    // The port stays zero, so the system picks a free local one.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        KRV_ERROR << "bind(): failed";
        return -3;
    }
    // On a datagram socket connect sends nothing: it fixes the peer, so send needs no address and
    // datagrams from other senders are dropped.
    if (::connect(m_descriptor, found->ai_addr, found->ai_addrlen) != 0) {
        KRV_ERROR << "connect(): failed";
        return -3;
    }
    m_open = true;
    return 0;
}

int CaClientSocket::read(void* buffer, int size, long timeout)
{
    // The count lands in this copy and is lost; callers who need it use the pointer form.
    int count = size;
    return read(buffer, &count, timeout);
}

int CaClientSocket::read(void* buffer, int* size, long timeout)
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
    ssize_t count = 0;
    do {
        count = ::read(m_descriptor, buffer, static_cast<std::size_t>(*size));
    } while (count < 0 && errno == EINTR);
    // A count of 0 is an empty datagram, not the end of a stream, and succeeds.
    if (count < 0) {
        KRV_ERROR << "read(): failed";
        return -6;
    }
    *size = static_cast<int>(count);
    return 0;
}

int CaClientSocket::write(const void* data, int size)
{
    if (!m_open) {
        KRV_ERROR << "attempt to write to a closed socket";
        return -1;
    }
    // The size is tested before the cast, which would turn a negative one into a huge length.
    if (size < 0 || ::send(m_descriptor, data, static_cast<std::size_t>(size), MSG_NOSIGNAL) != size) {
        KRV_ERROR << "write(): failed";
        return -5;
    }
    return 0;
}
