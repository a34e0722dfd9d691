/*
 * Plays a tracking camera in software: tools enter and leave slots on demand, and each advance()
 * writes a computed pose into the tools present. toolArrives() builds a tool with createTool() and
 * hands it to initTool(), for which _createTool() and _initTool() are the camera's hooks. One
 * mutex covers changes to the slots, another the switch state.
 */
#include "SimulatedToollist.h"

#include "TSLib/Tool.h"

#include <QTimer>

#include <cmath>

namespace {

const char* const simulatedLabel = "simulated";

} // namespace

SimulatedToollist::SimulatedToollist(int numberOfSlots, unsigned int avgBufferSize)
    : Toollist(numberOfSlots), m_avgBufferSize(avgBufferSize)
{
}

SimulatedToollist::~SimulatedToollist() = default;

void SimulatedToollist::enableSwitchStateNotification()
{
    // The simulated switches always report.
}

Tool* SimulatedToollist::_createTool(int ID, int GID, const std::string& name, const std::string& owner, int type,
                                     int startCalibrationPoint, int calibrationDate,
                                     std::vector<Vector3d> realMarkers, std::vector<Vector3d> imaginaryMarkers,
                                     int numberOfJacks, bool /*flag*/)
{
    // A negative count would become a huge one in the unsigned cast below.
    if (name.empty() || numberOfJacks < 0)
        return nullptr;
    std::string unique = name;
    createUniqueRuntimeToolName(unique);
    return new Tool(ID, GID, unique, simulatedLabel, owner, type, startCalibrationPoint, calibrationDate,
                    std::move(realMarkers), std::move(imaginaryMarkers),
                    static_cast<unsigned int>(numberOfJacks), m_avgBufferSize);
}

// Takes the tool over only when it returns true; after false the caller still owns it. It locks
// m_toolsMutex itself, so the caller must not hold that mutex.
bool SimulatedToollist::_initTool(unsigned int slot, Tool* tool)
{
    if (!tool)
        return false;
    std::lock_guard<std::mutex> lock(m_toolsMutex);
    // The range comes first, so that getTool(slot) sees only valid slots. The name is checked
    // again because it was made unique earlier, outside this lock.
    if (slot >= getMaxNumberOfTools() || getTool(slot) || getTool(tool->getName()))
        return false;
    if (!insertTool(slot, tool->getName(), tool))
        return false;
    incrementToolChangeCount();
    return true;
}

bool SimulatedToollist::_loadTool(Tool* /*tool*/)
{
    // The simulated camera keeps no tool library.
    return false;
}

bool SimulatedToollist::_updateCalibration(Tool* tool)
{
    return tool && m_calibrationAccepted;
}

void SimulatedToollist::_requestSwitch(int& number, bool& state)
{
    std::lock_guard<std::mutex> lock(m_switchMutex);
    number = m_switchNumber;
    state = m_switchState;
}

void SimulatedToollist::_getSwitchState(int& number, bool& state)
{
    _requestSwitch(number, state);
}

std::string SimulatedToollist::toolArrives(unsigned int slot, const std::string& name, unsigned int markers)
{
    Tool* tool = createTool(static_cast<int>(slot) + 1, 0, name, "simulator", 1, 0, 0, squareMarkers(markers), {},
                            0, true);
    if (!tool)
        return {};
    // Copied before the hand-over: once in the list, the tool can be removed by toolLeaves() in
    // another thread.
    const std::string unique = tool->getName();
    if (!initTool(slot, tool)) {
        delete tool;
        return {};
    }
    return unique;
}

bool SimulatedToollist::toolLeaves(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_toolsMutex);
    if (!removeTool(name))
        return false;
    incrementToolChangeCount();
    return true;
}

void SimulatedToollist::advance()
{
    const int frame = ++m_frame;
    // The shared pointers keep each tool alive for this frame, even if it is removed meanwhile.
    const std::vector<std::shared_ptr<Tool>> tools = shareTools();
    for (unsigned int slot = 0; slot < tools.size(); ++slot)
        if (tools[slot])
            moveTool(slot, *tools[slot], frame);
}

void SimulatedToollist::moveTool(unsigned int slot, Tool& tool, int frame) const
{
    // Read once, because another thread may set it to 0 between the test and the modulo, which
    // would then divide by zero.
    const int hiddenEvery = m_hiddenEvery;
    if (hiddenEvery > 0 && frame % hiddenEvery == 0) {
        const double x = Tool::invalidValue;
        tool.updateTransform(Tool::invalidVector, Matrix3x3(x, x, x, x, x, x, x, x, x));
        for (unsigned int i = 0; i < tool.getNumberOfRealMarkers(); ++i)
            tool.updateRealMarker(i, Tool::invalidVector);
        return;
    }
    const Matrix3x3 rotation = rotationAt(slot, frame);
    const Vector3d translation = translationAt(slot, frame);
    tool.updateRotation(rotation);
    tool.updateTranslation(translation);
    for (unsigned int i = 0; i < tool.getNumberOfRealMarkers(); ++i)
        tool.updateRealMarker(i, rotation * tool.getRealMarker(i) + translation);
    tool.updateRms(0.1f + 0.01f * static_cast<float>(slot));
}

void SimulatedToollist::pressSwitch(int number, bool state)
{
    {
        std::lock_guard<std::mutex> lock(m_switchMutex);
        m_switchNumber = number;
        m_switchState = state;
    }
    // Called after the lock is released: a listener that asks for the switch state at once takes
    // the same mutex and would otherwise deadlock.
    notifySwitchStateChanged();
}

void SimulatedToollist::startDriving(int interval)
{
    // A repeated call only restarts the one timer with the new interval; a second connection would
    // advance two frames per tick.
    if (!m_driveTimer) {
        m_driveTimer = new QTimer(this);
        QObject::connect(m_driveTimer, &QTimer::timeout, this, [this] { advance(); });
    }
    m_driveTimer->start(interval);
}

// Slot 2 at frame 10 turns about (1, 1, 2) by 0.6 + 0.2 = 0.8.
Matrix3x3 SimulatedToollist::rotationAt(unsigned int slot, int frame)
{
    const Vector3d axis(1.0, 0.5 * slot, 2.0);
    return Matrix3x3::makeRotation(axis, 0.3 * slot + 0.02 * frame);
}

// Slot 1 at frame 4 lies at (12, -19, 155).
Vector3d SimulatedToollist::translationAt(unsigned int slot, int frame)
{
    return Vector3d(10.0 * slot + 0.5 * frame, -20.0 + 0.25 * frame, 150.0 + 5.0 * slot);
}

// Spreads the markers evenly on a circle of radius 40, every second one raised by 5. Four give
// (40, 0, 0), (0, 40, 5), (-40, 0, 0) and (0, -40, 5), up to rounding.
std::vector<Vector3d> SimulatedToollist::squareMarkers(unsigned int count)
{
    std::vector<Vector3d> markers;
    for (unsigned int i = 0; i < count; ++i) {
        const double angle = 2.0 * M_PI * i / count;
        markers.emplace_back(40.0 * std::cos(angle), 40.0 * std::sin(angle), 5.0 * (i % 2));
    }
    return markers;
}
