/*
 * Creates or adopts one socket descriptor, configures it and closes it on destruction; the derived
 * sockets build their open, read and write on it. Both constructors set the conversion table and
 * count the object before they touch the socket options. A failed creation leaves the descriptor
 * negative, which the derived open methods test. waitForData is the shared wait that gives reads
 * their timeout.
 */
#include "TSSockets/CaSocket.h"

#include "Base/LogLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Atomic, so sockets can come and go on several threads without losing a count.
std::atomic<int> CaSocket::m_SocketsNUmber{0};

namespace {

// Fills the table while swapping is off, so callers convert through the same pointers either way.
template <class T>
T identity(T value)
{
    return value;
}

std::uint16_t toNetwork16(std::uint16_t value) { return htons(value); }
std::uint16_t fromNetwork16(std::uint16_t value) { return ntohs(value); }
std::uint32_t toNetwork32(std::uint32_t value) { return htonl(value); }
std::uint32_t fromNetwork32(std::uint32_t value) { return ntohl(value); }

std::uint64_t swap64(std::uint64_t value)
{
    const std::uint32_t high = htonl(static_cast<std::uint32_t>(value >> 32));
    const std::uint32_t low = htonl(static_cast<std::uint32_t>(value & 0xffffffffu));
    // On a big-endian host htonl is the identity and the halves stay put.
    if (htonl(1u) == 1u)
        return value;
    // The halves trade places: 0x0102030405060708 gives high 0x04030201 and low 0x08070605, joined
    // as 0x0807060504030201. Doing it twice restores the value, so one function serves both
    // directions.
    return (static_cast<std::uint64_t>(low) << 32) | high;
}

// Floats travel as their bit patterns: a conversion must never round.
float swapFloat(float value)
{
    // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = htonl(bits);
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

double swapDouble(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = swap64(bits);
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

} // namespace

CaSocket::CaSocket(bool datagram, bool blocking) : m_datagram(datagram), m_blocking(blocking)
{
    enableByteSwapping(false);
    ++m_SocketsNUmber;
    m_descriptor = ::socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) {
        KRV_ERROR << "socket(): failed, " << errno;
        return;
    }
    enableAddressReuse();
    setBlockingMode(blocking);
}

// Takes ownership: the destructor closes the descriptor passed in.
CaSocket::CaSocket(int descriptor, bool blocking) : m_descriptor(descriptor), m_blocking(blocking)
{
    enableByteSwapping(false);
    ++m_SocketsNUmber;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        KRV_ERROR << "Error getsockopt.";
    // The kind is asked of the system, since the caller passes only a number.
    m_datagram = type != SOCK_STREAM;
    enableAddressReuse();
    setBlockingMode(blocking);
}

CaSocket::~CaSocket()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    --m_SocketsNUmber;
}

// SO_REUSEADDR lets a restarted server bind a port that still has old connections in TIME_WAIT. It
// has to be set before bind, hence in the constructors.
void CaSocket::enableAddressReuse()
{
    const int on = 1;
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        KRV_ERROR << "Error setsockopt.";
        std::perror("setsockopt");
    }
}

// Assigns all eight pointers together so that directions and types never mix modes. The
// constructors call it because the pointers have no initial value.
void CaSocket::enableByteSwapping(bool on)
{
    sockhtond = on ? &swapDouble : &identity<double>;
    sockntohd = on ? &swapDouble : &identity<double>;
    sockhtonf = on ? &swapFloat : &identity<float>;
    sockntohf = on ? &swapFloat : &identity<float>;
    sockhtons = on ? &toNetwork16 : &identity<std::uint16_t>;
    sockntohs = on ? &fromNetwork16 : &identity<std::uint16_t>;
    sockhtonl = on ? &toNetwork32 : &identity<std::uint32_t>;
    sockntohl = on ? &fromNetwork32 : &identity<std::uint32_t>;
}

void CaSocket::setBlockingMode(bool blocking)
{
    if (m_descriptor < 0)
        return;
    m_blocking = blocking;
    // The flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(m_descriptor, F_GETFL, 0);
    if (flags < 0)
        return;
    ::fcntl(m_descriptor, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

bool CaSocket::isInBlockingMode() const
{
    std::cout << (m_blocking ? "socket is in blocking mode\n" : "socket is in NON blocking mode\n");
    return m_blocking;
}

bool CaSocket::setReadBufferSize(int size)
{
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        KRV_ERROR << "setsockopt(): failed to adjust read buffer size";
        return false;
    }
    return true;
}

bool CaSocket::setWriteBufferSize(int size)
{
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        KRV_ERROR << "setsockopt(): failed to adjust write buffer size";
        return false;
    }
    return true;
}

bool CaSocket::isReadyToRead() const
{
    // A timeout of 0 returns at once; poll ignores a negative descriptor, which therefore reads as
    // not ready.
    pollfd entry{m_descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) != 0;
}

int CaSocket::waitForData(long timeout) const
{
    // poll takes an int, so longer timeouts are capped: 3000000000 ms becomes 2147483647.
    const int limit = timeout < 0 ? -1
                      : timeout > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                   : static_cast<int>(timeout);
    pollfd entry{m_descriptor, POLLIN, 0};
    int result = 0;
    do {
        result = ::poll(&entry, 1, limit);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        KRV_ERROR << "select(): failed";
        return -6;
    }
    // An error or a hang-up also counts as readable, so the read that follows reports it.
    return result == 0 ? -2 : 0;
}
