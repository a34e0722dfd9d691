#pragma once

#include "TSSockets/CaStreamSocket.h"
#include "krvNavigationExport.h"

// A stream socket that connects to a server.
class KRV_NAVIGATION_EXPORT CaClientStreamSocket : public CaStreamSocket
{
public:
    CaClientStreamSocket();

    // 0 connected; -3 already open, invalid or not connected; -4 unknown host.
    int open(const char* host, int port);
    // Kept for callers; the connection ends when the object is destroyed.
    int close();

    int getPortNumber() const { return m_port; }
    bool isConnected() const { return m_open; }

private:
    int m_port = -1;
};
