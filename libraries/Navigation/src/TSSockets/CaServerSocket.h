#pragma once

#include "TSSockets/CaSocket.h"
#include "krvNavigationExport.h"

#include <netinet/in.h>
#include <string>

// A datagram socket bound to a local port that answers the last sender.
class KRV_NAVIGATION_EXPORT CaServerSocket : public CaSocket
{
public:
    CaServerSocket();

    // Binds to the IPv4 address (dotted form) at the port: 0, or -3.
    int open(int port, const std::string& address = "127.0.0.1");
    bool isOpen() const { return m_open; }
    int getBoundPort() const;

    // One datagram of at most *size bytes within timeout ms: 0 with the
    // count in *size, -1 closed, -2 nothing arrived, -6 failure.
    int read(void* buffer, int* size, long timeout) override;
    // To the sender of the last datagram read: 0, -1 closed, -5 not sent
    // (also when nobody has sent anything yet).
    int write(const void* data, int size) override;

private:
    bool m_open = false;
    bool m_haveSender = false;
    sockaddr_in m_sender{};
};
