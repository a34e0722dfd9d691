#pragma once

#include "TSServer/AllPacketType.h"
#include "TSSockets/CaServerStreamSocket.h"
#include "krvNavigationExport.h"

#include <QObject>

#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <string>

class QThread;
class Tool;
class Toollist;
class Matrix3x3;
class Vector3d;

// The socket and thread of one tool-server client: reads its requests one
// frame at a time and answers each from the shared tool list.
class KRV_NAVIGATION_EXPORT ClientSocketInterface : public CaServerStreamSocket
{
    Q_OBJECT

public:
    // How long AllRigtransOnSwitch waits for the switch state by default.
    static constexpr int defaultSwitchTimeout = 10000;
    // How long a client may complete no request before it is closed by
    // default (ms); 0 or less never closes it.
    static constexpr int defaultIdleTimeout = 60000;

    // Takes the accepted descriptor and starts serving it in its own thread.
    ClientSocketInterface(int socket, Toollist* toolList, int switchTimeout = defaultSwitchTimeout,
                          int idleTimeout = defaultIdleTimeout);
    // Ends the connection, waits for the client thread, then closes.
    ~ClientSocketInterface() override;

    int getSocketNumber() const { return m_socketNumber; }
    void addExitCallback(void (*callback)(ClientSocketInterface*, void*), void* argument);
    // True once connectionTerminated() was emitted (it is emitted once).
    bool hasTerminated() const { return m_terminationAnnounced; }

signals:
    void connectionTerminated();

private slots:
    void evaluateClientMessage();

private:
    class Reply;

    void dispatch(AllPacketType& packet, int size);
    bool checkLength(AllPacketType& packet, int size, int minimum);

    void handlePConnect(AllPacketType& packet);
    void handlePStatus(AllPacketType& packet);
    void handlePToolcheck(AllPacketType& packet);
    void handlePFOR(AllPacketType& packet);
    void handlePMarker(AllPacketType& packet);
    void handlePAllMarker(AllPacketType& packet);
    void handlePImaginary(AllPacketType& packet);
    void handlePAllImaginary(AllPacketType& packet);
    void handlePRigtrans(AllPacketType& packet);
    void handlePAllRigtrans(AllPacketType& packet);
    void handlePNearestTool(AllPacketType& packet);
    void handlePSwitch(AllPacketType& packet);
    void handlePAllRigtransOnSwitch(AllPacketType& packet);
    void handlePAddNormalVectors(AllPacketType& packet, int size);
    void handlePCalibrate(AllPacketType& packet, int size);
    void handlePToolInit(AllPacketType& packet);
    void handlePAllowedNearestTool(AllPacketType& packet);
    void handlePGetNormalVector(AllPacketType& packet);
    void handlePExit(AllPacketType& packet);
    void handlePError(AllPacketType& packet, int code, std::string& message);
    void handlePError(AllPacketType& packet, int code, const char* message);
    bool handleNOTConnected(AllPacketType& packet);

    // Pose of one tool (Imaginary, Rigtrans): false after an error reply.
    bool poseOfNamedTool(AllPacketType& packet, std::shared_ptr<Tool>& tool, Matrix3x3& R, Vector3d& t);
    // AllImaginary and AllRigtrans.
    void sendAllPoses(AllPacketType& packet, bool imaginary);
    bool toolChangeDetected(AllPacketType& packet);

    void send(const Reply& reply);
    void announceTermination();

    QThread* m_thread = nullptr;
    int m_connectionState = -53;
    int m_socketNumber;
    Toollist* m_toolList;
    int m_referenceToolIndex = -1;
    int m_toolChangeCount = 0;
    std::array<unsigned char, 256> m_nearestToolFilter{};
    void (*m_exitCallback)(ClientSocketInterface*, void*) = nullptr;
    void* m_exitCallbackArgument = nullptr;
    int m_switchTimeout;
    int m_idleTimeout;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_terminationAnnounced{false};
    // Set as the request loop's last step: the destructor waits for it, in
    // a way that thread checkers see as well.
    std::promise<void> m_loopFinished;
    std::future<void> m_loopFinishedFuture = m_loopFinished.get_future();
};
