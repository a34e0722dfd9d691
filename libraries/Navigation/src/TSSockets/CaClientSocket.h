#pragma once

#include "TSSockets/CaSocket.h"
#include "krvNavigationExport.h"

// A datagram socket connected to one peer.
class KRV_NAVIGATION_EXPORT CaClientSocket : public CaSocket
{
public:
    CaClientSocket();

    // 0; -3 already open, invalid, bind or connect failed; -4 unknown host.
    int open(const char* host, int port);
    bool isOpen() const { return m_open; }

    // Up to size bytes of the next datagram within timeout ms (negative:
    // no limit): 0, -1 closed, -2 nothing arrived, -6 failure. The second
    // form stores the count read in *size.
    int read(void* buffer, int* size, long timeout) override;
    virtual int read(void* buffer, int size, long timeout);
    // 0, -1 closed, -5 not sent whole.
    int write(const void* data, int size) override;

private:
    bool m_open = false;
};
