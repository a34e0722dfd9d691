#pragma once

#include "TSSockets/CaSocket.h"
#include "krvNavigationExport.h"

#include <vector>

// A stream socket that sends and receives whole frames: a 2-byte big-endian
// payload length followed by 0 to 65533 payload bytes.
class KRV_NAVIGATION_EXPORT CaStreamSocket : public CaSocket
{
public:
    static constexpr int MAX_WRITE_PACKET_SIZE = 65533;

    using CaSocket::read;
    using CaSocket::write;

    // Receives one frame, possibly over several calls: 0 with the payload
    // in getReadBuffer() and its length in *size, -2 while the frame is not
    // complete (or nothing arrived within timeout ms; negative waits
    // without limit), -1 closed, -6 receive failure, -7 the peer closed or
    // the stream is out of step (an announced length above 65533), after
    // which the socket is closed.
    virtual int read(int* size, long timeout);
    // *size holds the buffer's capacity on entry and the payload's length
    // on success; a frame longer than the capacity is consumed and refused
    // with -6.
    int read(void* buffer, int* size, long timeout) override;
    // Sends one frame of 0 to 65533 bytes: 0, -1 closed, -5 too long or not sent.
    int write(const void* data, int size) override;
    // Sends the frame whose payload the caller composed in getWriteBuffer().
    virtual int write(int size);

    bool isOpen() const { return m_open; }
    // Ends both directions: a thread blocked in a read of this socket returns.
    void shutdownStream();

    unsigned char* getWriteBuffer() { return m_writeBuffer.data() + headerSize; }
    const unsigned char* getReadBuffer() const { return m_readBuffer.data() + headerSize; }

protected:
    static constexpr int headerSize = 2;

    explicit CaStreamSocket(bool datagram = false, bool blocking = true);
    CaStreamSocket(int descriptor, bool blocking);

    bool m_open = false;

private:
    void initBuffer();
    static unsigned short swapSizeHeader(unsigned short size);
    // recv without EINTR: the count, 0 at the peer's close, -1 on failure.
    long receive(unsigned char* target, int count);
    int failAndClose(int code);

    std::vector<unsigned char> m_readBuffer;
    std::vector<unsigned char> m_writeBuffer;
    int m_receiveState = 0;
    int m_expected = 0;
    int m_received = 0;
};
