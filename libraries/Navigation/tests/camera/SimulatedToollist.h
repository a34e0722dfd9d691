#pragma once

#include "Matrix3x3.h"
#include "TSLib/Toollist.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <string>

class QTimer;

// A camera that needs no hardware: it makes tools on request, accepts them
// into free slots under unique names, and its driver moves every tool along
// a fixed path, frame by frame, so that tests know every pose in advance.
class SimulatedToollist : public Toollist
{
public:
    SimulatedToollist(int numberOfSlots, unsigned int avgBufferSize);
    ~SimulatedToollist() override;

    // The camera's scripted answers.
    void setCalibrationAccepted(bool accepted) { m_calibrationAccepted = accepted; }
    void setCameraStatus(int status, const std::string& message) { setStatus(status, message); }
    // Every n-th frame (n > 0) shows each tool out of view; 0: never.
    void setHiddenEvery(int frames) { m_hiddenEvery = frames; }

    void enableSwitchStateNotification() override;
    Tool* _createTool(int ID, int GID, const std::string& name, const std::string& owner, int type,
                      int startCalibrationPoint, int calibrationDate, std::vector<Vector3d> realMarkers,
                      std::vector<Vector3d> imaginaryMarkers, int numberOfJacks, bool flag) override;
    bool _initTool(unsigned int slot, Tool* tool) override;
    bool _loadTool(Tool* tool) override;
    bool _updateCalibration(Tool* tool) override;
    void _requestSwitch(int& number, bool& state) override;
    void _getSwitchState(int& number, bool& state) override;

    // The driver. A tool arriving in view: made with a square of `markers`
    // markers, put into the slot under a unique name (returned; empty when
    // the slot is taken or out of range).
    std::string toolArrives(unsigned int slot, const std::string& name, unsigned int markers);
    bool toolLeaves(const std::string& name);
    // One camera frame: every tool gets its pose of the next frame number.
    void advance();
    // A foot switch pressed or released.
    void pressSwitch(int number, bool state);
    // Advances by itself every interval (ms) in the list's thread.
    void startDriving(int interval);

    int frame() const { return m_frame; }
    // The pose of a tool in a slot at a frame, before smoothing.
    static Matrix3x3 rotationAt(unsigned int slot, int frame);
    static Vector3d translationAt(unsigned int slot, int frame);
    static std::vector<Vector3d> squareMarkers(unsigned int count);

private:
    void moveTool(unsigned int slot, Tool& tool, int frame) const;

    unsigned int m_avgBufferSize;
    std::atomic<bool> m_calibrationAccepted{true};
    std::atomic<int> m_hiddenEvery{0};
    std::atomic<int> m_frame{0};
    mutable std::mutex m_switchMutex;
    int m_switchNumber = 0;
    bool m_switchState = false;
    // Slot checks and insertion are one step.
    std::mutex m_toolsMutex;
    QTimer* m_driveTimer = nullptr;
};
