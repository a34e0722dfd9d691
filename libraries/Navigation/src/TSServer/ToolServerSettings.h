#pragma once

#include <string>

// Where and for whom a tool server listens.
struct ToolServerSettings
{
    // The IPv4 address to listen on.
    std::string address = "127.0.0.1";
    // 0 lets the system choose (see ToolServer::getPort).
    int port = 2222;
    // Serve peers on the loopback network only.
    bool loopbackOnly = true;
    int maxClients = 16;
    // A client that completes no request for this long (ms) is closed, so
    // that silent peers cannot hold every slot; 0 or less keeps clients for
    // as long as they stay connected.
    int idleTimeout = 60000;
    // How long AllRigtransOnSwitch waits for the switch state (ms).
    int switchTimeout = 10000;
};
