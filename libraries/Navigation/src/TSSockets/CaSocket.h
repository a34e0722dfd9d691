#pragma once

#include "krvNavigationExport.h"

#include <QObject>

#include <atomic>
#include <cstdint>

// One socket descriptor (IPv4). Operations report with the codes 0 (success)
// to -7 and log their failures on "ERROR"; none throws.
class KRV_NAVIGATION_EXPORT CaSocket : public QObject
{
public:
    // The number of live sockets in the process.
    static std::atomic<int> m_SocketsNUmber;

    ~CaSocket() override;

    CaSocket(const CaSocket&) = delete;
    CaSocket& operator=(const CaSocket&) = delete;

    virtual int read(void* buffer, int* size, long timeout) = 0;
    virtual int write(const void* data, int size) = 0;

    int getDescriptor() const { return m_descriptor; }
    bool isDataGramSocket() const { return m_datagram; }

    // Real conversions to and from network byte order (on) or the identity
    // (off) for every field converted through the table below.
    void enableByteSwapping(bool on);

    void setBlockingMode(bool blocking);
    bool isInBlockingMode() const;
    bool setReadBufferSize(int size);
    bool setWriteBufferSize(int size);

    // Polls without waiting: true when data (or an error or a close) is pending.
    bool isReadyToRead() const;

protected:
    explicit CaSocket(bool datagram = true, bool blocking = true);
    // Adopts a descriptor (an accepted connection).
    CaSocket(int descriptor, bool blocking);

    // Waits at most timeout ms (negative: no limit) for the descriptor to
    // become readable: 0 readable, -2 nothing arrived, -6 the wait failed.
    int waitForData(long timeout) const;

    // The byte-order table; the identity until enableByteSwapping is called.
    double (*sockhtond)(double);
    double (*sockntohd)(double);
    float (*sockhtonf)(float);
    float (*sockntohf)(float);
    std::uint16_t (*sockhtons)(std::uint16_t);
    std::uint16_t (*sockntohs)(std::uint16_t);
    std::uint32_t (*sockhtonl)(std::uint32_t);
    std::uint32_t (*sockntohl)(std::uint32_t);

    int m_descriptor = -1;
    bool m_datagram = true;
    bool m_blocking = true;

private:
    void enableAddressReuse();
};
