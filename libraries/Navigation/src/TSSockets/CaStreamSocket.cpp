/*
 * Carries length-prefixed frames over a byte stream: a two-byte size in network order, then the
 * payload. write reports success only once the whole frame is handed to the system. read may get a
 * frame in pieces, so m_receiveState, m_expected and m_received keep the progress between calls,
 * and -2 means call again. That state and the two buffers have no lock here, so concurrent readers
 * or concurrent writers need their own.
 */
#include "TSSockets/CaStreamSocket.h"

#include "Base/LogLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

CaStreamSocket::CaStreamSocket(bool datagram, bool blocking) : CaSocket(datagram, blocking)
{
    initBuffer();
}

CaStreamSocket::CaStreamSocket(int descriptor, bool blocking) : CaSocket(descriptor, blocking)
{
    initBuffer();
}

void CaStreamSocket::initBuffer()
{
    // Room for the header and the largest payload, so that a frame lies in one piece.
    m_readBuffer.assign(headerSize + MAX_WRITE_PACKET_SIZE, 0);
    m_writeBuffer.assign(headerSize + MAX_WRITE_PACKET_SIZE, 0);
    m_receiveState = 0;
    m_expected = 0;
    m_received = 0;
}

unsigned short CaStreamSocket::swapSizeHeader(unsigned short size)
{
    return htons(size);
}

// Ends both directions but keeps the descriptor, which the base destructor closes.
void CaStreamSocket::shutdownStream()
{
    if (m_descriptor >= 0)
        ::shutdown(m_descriptor, SHUT_RDWR);
}

int CaStreamSocket::write(const void* data, int size)
{
    if (size < 0 || size > MAX_WRITE_PACKET_SIZE) {
        KRV_ERROR << "can't handle packet size " << size << " (MAX_WRITE_PACKEt_SIZE: " << MAX_WRITE_PACKET_SIZE
                  << ")";
        return -5;
    }
    // Skipped for size 0, where data may be null; an empty frame is just its header.
    if (size > 0)
        std::memcpy(getWriteBuffer(), data, static_cast<std::size_t>(size));
    return write(size);
}

// Sends the payload already placed behind the header in m_writeBuffer, so both can leave in one
// send.
int CaStreamSocket::write(int size)
{
    if (size < 0 || size > MAX_WRITE_PACKET_SIZE) {
        KRV_ERROR << "can't handle packet size " << size << " (MAX_WRITE_PACKEt_SIZE: " << MAX_WRITE_PACKET_SIZE
                  << ")";
        return -5;
    }
    if (!m_open) {
        KRV_ERROR << "attempt to write to a closed socket";
        return -1;
    }
    const unsigned short header = swapSizeHeader(static_cast<unsigned short>(size));
    std::memcpy(m_writeBuffer.data(), &header, headerSize);
    // A blocking send may still return early (a signal): the rest follows,
    // or the peer would read a frame that never completes.
    const std::size_t total = static_cast<std::size_t>(size) + headerSize;
    std::size_t sent = 0;
    while (sent < total) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t count = ::send(m_descriptor, m_writeBuffer.data() + sent, total - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            KRV_ERROR << "send(): failed";
            return -5;
        }
        sent += static_cast<std::size_t>(count);
    }
    return 0;
}

// Leaves errno as recv set it, because read uses it to tell an empty non-blocking socket from a
// failure.
long CaStreamSocket::receive(unsigned char* target, int count)
{
    ssize_t result = 0;
    do {
        result = ::recv(m_descriptor, target, static_cast<std::size_t>(count), 0);
    } while (result < 0 && errno == EINTR);
    return static_cast<long>(result);
}

// Clearing m_open makes later reads and writes fail with -1; the code is handed back so that the
// caller can return it directly.
int CaStreamSocket::failAndClose(int code)
{
    shutdownStream();
    m_open = false;
    m_receiveState = 0;
    m_expected = 0;
    m_received = 0;
    return code;
}

int CaStreamSocket::read(int* size, long timeout)
{
    if (!m_open) {
        KRV_ERROR << "attempt to read from a closed socket";
        return -1;
    }
    for (;;) {
        // A negative timeout skips the poll and leaves the waiting to recv, which blocks in
        // blocking mode; a non-blocking socket with nothing pending gives -2.
        if (timeout >= 0) {
            const int ready = waitForData(timeout);
            if (ready != 0)
                return ready;
        }
        if (m_receiveState == 0 || m_receiveState == 1) {
            // Asks only for the missing header bytes, so no payload is swallowed.
            const long count = receive(m_readBuffer.data() + m_received, headerSize - m_received);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return -2;
            if (count < 0) {
                KRV_ERROR << "recv(): failed";
                // Before the first header byte the code is -7; with half a header read it is -6.
                return m_receiveState == 0 ? -7 : -6;
            }
            if (count == 0) {
                // The peer closed: nothing more can arrive on this stream.
                m_open = false;
                return -7;
            }
            m_received += static_cast<int>(count);
            if (m_received < headerSize) {
                m_receiveState = 1;
                *size = 0;
                return -2;
            }
            // High byte first: 0x01 0x2c gives 256 + 44 = 300.
            const int expected = (m_readBuffer[0] << 8) | m_readBuffer[1];
            if (expected > MAX_WRITE_PACKET_SIZE) {
                // The payload area cannot hold it, and skipping it would
                // leave the stream out of step: the connection ends here.
                KRV_ERROR << "frame of " << expected << " bytes exceeds the maximum of " << MAX_WRITE_PACKET_SIZE;
                return failAndClose(-7);
            }
            m_receiveState = 2;
            m_expected = expected;
            m_received = 0;
            if (m_expected == 0) {
                // An empty frame is complete with its header.
                m_receiveState = 0;
                *size = 0;
                return 0;
            }
            // The payload is then awaited with the full timeout again.
            continue;
        }
        if (m_receiveState == 2) {
            // Appends at the point reached: with 120 of 300 bytes in, it asks for at most 180 and
            // cannot run into the next frame.
            const long count =
                receive(m_readBuffer.data() + headerSize + m_received, m_expected - m_received);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return -2;
            if (count < 0) {
                KRV_ERROR << "recv(): failed";
                return -6;
            }
            if (count == 0) {
                m_open = false;
                return -7;
            }
            m_received += static_cast<int>(count);
            if (m_received < m_expected)
                return -2;
            *size = m_received;
            // Ready for the next header; the payload stays in m_readBuffer until a later read
            // overwrites it.
            m_receiveState = 0;
            m_expected = 0;
            m_received = 0;
            return 0;
        }
        KRV_ERROR << "Invalid receiving state - recv(): failed";
        return -6;
    }
}

int CaStreamSocket::read(void* buffer, int* size, long timeout)
{
    // The size is the capacity going in and the count coming out, 0 on failure, so it must be set
    // again before each call.
    const int capacity = *size;
    int length = 0;
    const int status = read(&length, timeout);
    if (status != 0) {
        *size = 0;
        return status;
    }
    // The frame has been consumed already: it is lost, but the next read starts at a header.
    if (length > capacity) {
        KRV_ERROR << "frame of " << length << " bytes does not fit the buffer of " << capacity << " bytes";
        *size = 0;
        return -6;
    }
    if (length > 0)
        std::memcpy(buffer, getReadBuffer(), static_cast<std::size_t>(length));
    *size = length;
    return 0;
}
