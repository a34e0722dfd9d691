#pragma once

#include "Matrix3x3.h"
#include "Vector3d.h"

#include <string>
#include <vector>

// The scripting side of the simulated client-interface plug-in: the tests
// describe the tracked scene (tools, poses, visibility) and the statuses the
// server should answer, then drive the tool list, which reaches the same
// server through the plug-in's "factory0" entry point.
namespace sim {

struct ToolDefinition
{
    std::string name;
    unsigned char type = 0;
    int port = 0;
    std::vector<Vector3d> reals;
    std::vector<Vector3d> imags;
    int identifier = 0;
    std::string owner;
    int calibrationStartIndex = -1;
    int calibrationDate = 0;
    int numberOfPlugs = 0;
};

// What the client last asked the server to initialise.
struct InitializeRecord
{
    int port = 0;
    std::string name;
    unsigned char type = 0;
    std::vector<Vector3d> reals;
    std::vector<Vector3d> imags;
    int identifier = 0;
    std::string owner;
    int calibrationStartIndex = 0;
    int calibrationDate = 0;
    int numberOfPlugs = 0;
};

struct NormalRecord
{
    std::vector<Vector3d> normals;
    int markerAngleLimit = 0;
    int minMarkerVisible = 0;
    double max3DError = 0.0;
    double maxRMSError = 0.0;
};

class Control
{
public:
    // Forever, for queueStatus.
    static constexpr int always = -1;

    virtual void reset() = 0;
    // Refuses (false) what breaks the interface's limits while they are
    // enforced: more than 32 tools, 32 real or 8 imaginary points, names
    // over 31 or owners over 1023 characters.
    virtual bool defineTool(const ToolDefinition& tool) = 0;
    // Lets a faulty server report more than 32 tools.
    virtual void setLimitsEnforced(bool enforced) = 0;
    // The tools the server reports, in report order (default: all defined).
    virtual void setReported(const std::vector<std::string>& names) = 0;
    virtual void setPort(const std::string& name, int port) = 0;
    virtual void setPose(const std::string& name, const Matrix3x3& rotation, const Vector3d& translation) = 0;
    virtual void setInView(const std::string& name, bool inView) = 0;
    // A hidden marker is reported at -3e28 in every coordinate.
    virtual void setMarkerHidden(const std::string& name, int index, bool hidden) = 0;
    virtual void setRms(const std::string& name, float rms) = 0;
    virtual void setNearestTool(const std::string& name) = 0;
    // The next `times` calls of the operation answer `status` instead of
    // their normal result (receive operations do so before their next
    // report, which is kept).
    virtual void queueStatus(const std::string& operation, int status, int times = 1) = 0;
    virtual int calls(const std::string& operation) const = 0;
    virtual std::string reference() const = 0;
    virtual std::vector<bool> nearestTypes() const = 0;
    virtual InitializeRecord lastInitialized() const = 0;
    virtual std::vector<Vector3d> lastCalibrated() const = 0;
    virtual bool normalsOf(const std::string& name, NormalRecord& out) const = 0;
    virtual void setNormals(const std::string& name, const NormalRecord& normals) = 0;

protected:
    ~Control() = default;
};

} // namespace sim

// The plug-in's control entry point, an extern "C" function of this type.
using SimControlFunction = sim::Control* (*)();
#define KRV_SIM_CONTROL_SYMBOL "krvSimToolServerControl"
