#pragma once

#include "TSSockets/CaStreamSocket.h"
#include "krvNavigationExport.h"

#include <string>

// A listening stream socket, or the socket of one accepted client.
class KRV_NAVIGATION_EXPORT CaServerStreamSocket : public CaStreamSocket
{
public:
    CaServerStreamSocket();
    // Adopts an accepted descriptor; open at once.
    explicit CaServerStreamSocket(int descriptor);

    // Binds to the IPv4 address (dotted form) at the port and listens:
    // 0, or -3 when invalid, already open or the bind fails.
    int open(int port, const std::string& address = "127.0.0.1");
    // The bound port (the one the system chose for port 0), -1 when unbound.
    int getBoundPort() const;

    // Blocks until a client connects: 0 with its descriptor and dotted
    // address, -3 on failure.
    int waitForClientRequest(int& descriptor, std::string& address);
    // Waits at most timeout ms: -2 when nobody connected meanwhile.
    int waitForClientRequest(int& descriptor, std::string& address, long timeout);

private:
    void disableSendCoalescing();
};
