// A simulated client-interface plug-in: a scripted tracked scene served
// through the tool-server interface, for tests that load it as the program
// loads the real one.
#include "SimToolServerControl.h"

#include "TSClientInterface/CaToolServer.h"
#include "TSClientInterface/CaToolServerFactory.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace sim {
namespace {

// What a tracker reports for a marker it does not see (single precision).
const double hiddenCoordinate = static_cast<double>(-3e28F);

// Holds the scripted state of one tool. A setter called with an unknown name creates an entry with
// these defaults, but does not add it to the report order; that is left to defineTool and
// setReported.
struct ToolState
{
    ToolDefinition definition;
    Matrix3x3 rotation;
    Vector3d translation;
    bool inView = true;
    // One flag per real marker. defineTool sizes it to match definition.reals, and until then it
    // is empty.
    std::vector<bool> hidden;
    float rms = 0.25F;
    bool hasNormals = false;
    NormalRecord normals;
};

// A status waiting to be returned by one operation. With times at 2 it answers two calls and is
// then removed; with Control::always it stays at the front, so entries queued behind it are not
// reached before a reset.
struct QueuedStatus
{
    int status;
    int times;
};

// Fills all size bytes of the buffer, since strncpy pads a short name with zeros, so the caller
// must provide that many. A longer name is cut: with size 32, a name of 40 characters keeps its
// first 31 and the terminator.
void copyName(const std::string& name, char* buffer, std::size_t size)
{
    std::strncpy(buffer, name.c_str(), size - 1);
    buffer[size - 1] = '\0';
}

class Scene : public Control
{
public:
    void reset() override
    {
        // The lock stays valid through the assignment because operator= leaves the mutex out. The
        // temporary Scene has a mutex of its own.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        *this = Scene();
    }

    bool defineTool(const ToolDefinition& tool) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // These bounds hold even with setLimitsEnforced(false), because the receive operations
        // copy the points into arrays of the client without checking the size again. The name
        // comparisons use >= to leave room for the terminator.
        if (tool.reals.size() > CaToolServer::MaxReals || tool.imags.size() > CaToolServer::MaxImags
            || tool.name.size() >= CaToolServer::NameSize || tool.owner.size() >= CaToolServer::OwnerSize)
            return false;
        // Only a new name can exceed the tool limit, so a tool that already has an entry may be
        // redefined while the map is full. Entries created by a setter count towards the limit
        // too.
        if (limitsEnforced && tools.size() >= CaToolServer::MaxTools && !tools.count(tool.name))
            return false;
        // An existing entry is reused, so pose, visibility, rms and normals survive a
        // redefinition, and a pose set before the definition is kept. Only the definition and the
        // hidden flags start afresh.
        ToolState& state = tools[tool.name];
        state.definition = tool;
        state.hidden.assign(tool.reals.size(), false);
        // A redefined tool keeps its place in the report order instead of being reported twice.
        if (std::find(order.begin(), order.end(), tool.name) == order.end())
            order.push_back(tool.name);
        return true;
    }

    void setLimitsEnforced(bool enforced) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        limitsEnforced = enforced;
    }

    void setReported(const std::vector<std::string>& names) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Replaces the order without checking the names. A name without a tool is skipped by
        // next(), a repeated one is reported repeatedly, and a defined tool left out is answered
        // with -11 by the queries that go through oneTool.
        order = names;
    }

    void setPort(const std::string& name, int port) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        tools[name].definition.port = port;
    }

    void setPose(const std::string& name, const Matrix3x3& rotation, const Vector3d& translation) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        tools[name].rotation = rotation;
        tools[name].translation = translation;
    }

    void setInView(const std::string& name, bool inView) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        tools[name].inView = inView;
    }

    void setMarkerHidden(const std::string& name, int index, bool hidden) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // at() throws std::out_of_range for an index outside the defined real markers. A negative
        // index becomes a huge unsigned value and throws as well, as does any index for a tool
        // that has not been defined.
        tools[name].hidden.at(static_cast<std::size_t>(index)) = hidden;
    }

    void setRms(const std::string& name, float rms) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        tools[name].rms = rms;
    }

    void setNearestTool(const std::string& name) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        nearest = name;
    }

    void queueStatus(const std::string& operation, int status, int times) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        queued[operation].push_back({status, times});
    }

    int calls(const std::string& operation) const override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Uses find rather than operator[] so that asking does not add an entry, which a const
        // method could not do anyway. Only operations that pass through scripted() are counted;
        // getReference or isConnected, for example, stay at 0.
        const auto entry = callCounts.find(operation);
        return entry == callCounts.end() ? 0 : entry->second;
    }

    std::string reference() const override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return referenceName;
    }

    std::vector<bool> nearestTypes() const override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return nearestTypeFlags;
    }

    InitializeRecord lastInitialized() const override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return initialized;
    }

    std::vector<Vector3d> lastCalibrated() const override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return calibrated;
    }

    bool normalsOf(const std::string& name, NormalRecord& out) const override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto entry = tools.find(name);
        if (entry == tools.end() || !entry->second.hasNormals)
            return false;
        out = entry->second.normals;
        return true;
    }

    void setNormals(const std::string& name, const NormalRecord& normals) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        tools[name].hasNormals = true;
        tools[name].normals = normals;
    }

    // Counts the call; true with the status when a scripted one is due.
    bool scripted(const char* operation, int& status)
    {
        // Counting comes first, so calls answered with a scripted status are included in calls().
        // This method takes no lock itself; SIM_SCRIPTED holds the mutex around it.
        ++callCounts[operation];
        auto entry = queued.find(operation);
        if (entry == queued.end() || entry->second.empty())
            return false;
        QueuedStatus& next = entry->second.front();
        // The status is copied out before pop_front, which would leave next referring to a
        // destroyed element.
        status = next.status;
        if (next.times != always && --next.times <= 0)
            entry->second.pop_front();
        return true;
    }

    // Returns a pointer into the map, so the caller must hold the mutex for as long as it uses the
    // result. A null name is looked up as the empty string.
    const ToolState* find(const char* name) const
    {
        const auto entry = tools.find(name ? name : "");
        return entry == tools.end() ? nullptr : &entry->second;
    }

    bool isReported(const std::string& name) const
    {
        return std::find(order.begin(), order.end(), name) != order.end();
    }

    Scene() = default;
    // Written by hand because a mutex cannot be copied. A field added to Scene must be added here
    // as well, or it will keep its old value across reset().
    Scene& operator=(const Scene& other)
    {
        tools = other.tools;
        order = other.order;
        queued = other.queued;
        callCounts = other.callCounts;
        limitsEnforced = other.limitsEnforced;
        connected = other.connected;
        cursor = other.cursor;
        nearest = other.nearest;
        referenceName = other.referenceName;
        nearestTypeFlags = other.nearestTypeFlags;
        initialized = other.initialized;
        calibrated = other.calibrated;
        return *this;
    }

    // Recursive because server methods already hold it through SIM_SCRIPTED when they call Scene
    // methods that lock again, such as setNormals from writeNormalInfo. Mutable so that the const
    // getters can lock it.
    mutable std::recursive_mutex mutex;
    std::map<std::string, ToolState> tools;
    std::vector<std::string> order;
    std::map<std::string, std::deque<QueuedStatus>> queued;
    std::map<std::string, int> callCounts;
    bool limitsEnforced = true;
    bool connected = false;
    // Position in order of the next tool to report. The tool information, imags, reals and
    // transform rounds all share it, so starting one of them restarts any other in progress.
    std::size_t cursor = 0;
    std::string nearest;
    std::string referenceName;
    std::vector<bool> nearestTypeFlags;
    InitializeRecord initialized;
    std::vector<Vector3d> calibrated;
};

// The single scene behind both entry points: what a test sets through Control is what every
// SimToolServer answers from. It is built on first use.
Scene& scene()
{
    static Scene instance;
    return instance;
}

// Expands to a lock that lasts to the end of the calling method, followed by an early return when
// a status is queued. It must therefore come first in the method, before any state changes, and
// the method must return int.
#define SIM_SCRIPTED(operation)                                                 \
    std::lock_guard<std::recursive_mutex> lock(scene().mutex);                 \
    if (int status = 0; scene().scripted(operation, status))                    \
    return status

class SimToolServer : public CaToolServer
{
public:
    int getProtocolVersion() override { return 1; }
    int setClientName(const char*) override { return 0; }
    int ping() override { return scene().connected ? 0 : -1; }

    int connect(CaToolServer* server) override
    {
        SIM_SCRIPTED("connectServer");
        if (!server)
            return -5;
        // Reached only without a scripted status, so a queued answer, even 0, leaves the
        // connection state as it was.
        scene().connected = true;
        return 0;
    }

    int connect(const char* host, int) override
    {
        SIM_SCRIPTED("connect");
        if (!host || !*host)
            return -3;
        scene().connected = true;
        return 0;
    }

    int disconnect() override
    {
        SIM_SCRIPTED("disconnect");
        scene().connected = false;
        return 0;
    }

    int requestToolInfo() override
    {
        SIM_SCRIPTED("requestToolInfo");
        if (!scene().connected)
            return -1;
        scene().cursor = 0;
        return 1;
    }

    int receiveToolInfo(char* name, unsigned char* type, int* port, int* numberOfImags, int* numberOfReals,
                        Vector3d* imags, Vector3d* reals, int* identifier, char* ownerName,
                        int* calibrationStartIndex, int* calibrationDate, int* numberOfPlugs) override
    {
        // A scripted status returns before next() moves the cursor, so the tool that was due is
        // still reported by the following call. The other receive operations rely on the same
        // order.
        SIM_SCRIPTED("receiveToolInfo");
        const ToolState* tool = next();
        if (!tool)
            return 0;
        const ToolDefinition& d = tool->definition;
        copyName(d.name, name, NameSize);
        *type = d.type;
        *port = d.port;
        *numberOfImags = static_cast<int>(d.imags.size());
        *numberOfReals = static_cast<int>(d.reals.size());
        // The client's arrays must have room for MaxImags and MaxReals points; defineTool refuses
        // tools with more. Unlike the coordinate rounds, this one also lists tools that are out of
        // view, since inView is not consulted.
        std::copy(d.imags.begin(), d.imags.end(), imags);
        std::copy(d.reals.begin(), d.reals.end(), reals);
        *identifier = d.identifier;
        copyName(d.owner, ownerName, OwnerSize);
        *calibrationStartIndex = d.calibrationStartIndex;
        *calibrationDate = d.calibrationDate;
        *numberOfPlugs = d.numberOfPlugs;
        return 1;
    }

    int requestAllImags() override { return startRound("requestAllImags"); }
    int receiveNextImags(char* name, Vector3d* imags, int* unused) override
    {
        SIM_SCRIPTED("receiveNextImags");
        *unused = 0;
        return nextInView(name, [&](const ToolState& tool) { cameraImags(tool, imags); });
    }

    int requestAllReals() override { return startRound("requestAllReals"); }
    int receiveNextReals(char* name, Vector3d* reals, int* unused) override
    {
        SIM_SCRIPTED("receiveNextReals");
        *unused = 0;
        return nextInView(name, [&](const ToolState& tool) { cameraReals(tool, reals); });
    }

    int getToolReals(const char* name, Vector3d* reals, int*, float* rms) override
    {
        SIM_SCRIPTED("getToolReals");
        return oneTool(name, rms, [&](const ToolState& tool) { cameraReals(tool, reals); });
    }

    int getToolNumberOfReals(const char* name, int* count) override
    {
        // Takes the lock directly, so this query is neither counted nor scriptable. It also
        // answers for a tool that is out of view or missing from the report order.
        std::lock_guard<std::recursive_mutex> lock(scene().mutex);
        const ToolState* tool = scene().find(name);
        if (!tool)
            return -11;
        *count = static_cast<int>(tool->definition.reals.size());
        return 0;
    }

    int getToolImags(const char* name, Vector3d* imags, int*, float* rms) override
    {
        SIM_SCRIPTED("getToolImags");
        return oneTool(name, rms, [&](const ToolState& tool) { cameraImags(tool, imags); });
    }

    int getToolNumberOfImags(const char* name, int* count) override
    {
        std::lock_guard<std::recursive_mutex> lock(scene().mutex);
        const ToolState* tool = scene().find(name);
        if (!tool)
            return -11;
        *count = static_cast<int>(tool->definition.imags.size());
        return 0;
    }

    int setReference(const char* name) override
    {
        SIM_SCRIPTED("setReference");
        if (!scene().find(name))
            return -11;
        // The name is only remembered for reference() and getReference. Points and poses are still
        // given in the camera frame, not relative to this tool.
        scene().referenceName = name;
        return 0;
    }

    int setNearestTypes(const bool* typeFlags) override
    {
        SIM_SCRIPTED("setNearestTypes");
        // Copies exactly NumberOfToolTypes flags, so the caller's array must be at least that
        // long.
        scene().nearestTypeFlags.assign(typeFlags, typeFlags + NumberOfToolTypes);
        return 0;
    }

    int getNearestTool(char* name, Vector3d* imags, int* unused) override
    {
        SIM_SCRIPTED("getNearestTool");
        *unused = 0;
        // The name is written before the lookup, so the client learns it even when the answer is
        // -10. When no tool has that name the call still returns 0, with imags left untouched.
        copyName(scene().nearest, name, NameSize);
        const ToolState* tool = scene().find(name);
        if (!tool)
            return 0;
        if (!tool->inView)
            return -10;
        cameraImags(*tool, imags);
        return 0;
    }

    int requestAllTransforms() override { return startRound("requestAllTransforms"); }
    int requestTransform(const char* name) override { return scene().find(name) ? 0 : -11; }

    int receiveNextTransform(char* name, double (*rotation)[3], double* translation) override
    {
        SIM_SCRIPTED("receiveNextTransform");
        return nextInView(name, [&](const ToolState& tool) { pose(tool, rotation, translation); });
    }

    int getToolTransform(const char* name, double (*rotation)[3], double* translation, float* rms) override
    {
        SIM_SCRIPTED("getToolTransform");
        return oneTool(name, rms, [&](const ToolState& tool) { pose(tool, rotation, translation); });
    }

    int getReference(char* name) override
    {
        std::lock_guard<std::recursive_mutex> lock(scene().mutex);
        copyName(scene().referenceName, name, NameSize);
        return 0;
    }

    int calibrate(const char* name, const Vector3d* imags, int count) override
    {
        SIM_SCRIPTED("calibrate");
        if (!scene().find(name))
            return -11;
        // Keeps a copy of the points for lastCalibrated(), replacing those of the previous call.
        // The tool's own definition does not change.
        scene().calibrated.assign(imags, imags + count);
        return 0;
    }

    int verify(const char* name) override { return scene().find(name) ? 0 : -11; }
    int setTimeout(int) override { return 0; }

    int getStatus() override
    {
        SIM_SCRIPTED("getStatus");
        return scene().connected ? 0 : -1;
    }

    int reset() override { return 0; }

    int writeNormalInfo(const char* name, const Vector3d* normals, int count, int markerAngleLimit,
                        int minMarkerVisible, double max3DError, double maxRMSError) override
    {
        SIM_SCRIPTED("writeNormalInfo");
        if (!scene().find(name))
            return -11;
        // Copies count normals out of the client's array, which the record does not refer to
        // afterwards.
        NormalRecord record{std::vector<Vector3d>(normals, normals + count), markerAngleLimit, minMarkerVisible,
                            max3DError, maxRMSError};
        scene().setNormals(name, record);
        return 0;
    }

    int readNormalInfo(const char* name, Vector3d* normals, int* unused, int* markerAngleLimit,
                       int* minMarkerVisible, double* max3DError, double* maxRMSError) override
    {
        SIM_SCRIPTED("readNormalInfo");
        NormalRecord record;
        if (!scene().normalsOf(name, record))
            return -23;
        // setNormals accepts a record of any length, so the copy is capped at MaxReals, the room
        // the client's array is expected to have. The number copied is not passed back.
        std::copy(record.normals.begin(), record.normals.begin() + std::min<std::size_t>(record.normals.size(), MaxReals),
                  normals);
        *unused = 0;
        *markerAngleLimit = record.markerAngleLimit;
        *minMarkerVisible = record.minMarkerVisible;
        *max3DError = record.max3DError;
        *maxRMSError = record.maxRMSError;
        return 0;
    }

    int initializeTool(int port, const char* name, unsigned char type, const Vector3d* reals, int numberOfReals,
                       const Vector3d* imags, int numberOfImags, int identifier, const char* ownerName,
                       int calibrationStartIndex, int calibrationDate, int numberOfPlugs) override
    {
        SIM_SCRIPTED("initializeTool");
        // Overwrites the one stored record for lastInitialized(). The scene's tools are not
        // touched, so the initialised tool does not appear in later rounds by itself.
        InitializeRecord& record = scene().initialized;
        record.port = port;
        record.name = name;
        record.type = type;
        record.reals.assign(reals, reals + numberOfReals);
        record.imags.assign(imags, imags + numberOfImags);
        record.identifier = identifier;
        // A null owner is recorded as an empty string, because assigning a null pointer to
        // std::string is undefined. The name has no such substitute and must not be null.
        record.owner = ownerName ? ownerName : "";
        record.calibrationStartIndex = calibrationStartIndex;
        record.calibrationDate = calibrationDate;
        record.numberOfPlugs = numberOfPlugs;
        return 0;
    }

    bool isConnected() override
    {
        std::lock_guard<std::recursive_mutex> lock(scene().mutex);
        return scene().connected;
    }

private:
    // Common start of the coordinate and transform rounds. The operation name is passed in so that
    // each request is counted and scripted separately; without a connection the answer is -1 and
    // the cursor stays put.
    static int startRound(const char* operation)
    {
        SIM_SCRIPTED(operation);
        if (!scene().connected)
            return -1;
        scene().cursor = 0;
        return 1;
    }

    // The next reported tool of the round, or null at its end.
    static const ToolState* next()
    {
        Scene& s = scene();
        // Advances past names without a tool instead of ending the round. With the order A, X, B
        // and no tool X, three calls yield A, B and null. The caller must hold the mutex.
        while (s.cursor < s.order.size()) {
            const ToolState* tool = s.find(s.order[s.cursor++].c_str());
            if (tool)
                return tool;
        }
        return nullptr;
    }

    // Reports one tool of the round: 0 at the end, 1 with data, -10 for a tool out of view. In the
    // last case the name is still written and the cursor has moved on, so the client can simply
    // ask for the next tool; fill is not run.
    template <typename Fill>
    static int nextInView(char* name, Fill fill)
    {
        const ToolState* tool = next();
        if (!tool)
            return 0;
        copyName(tool->definition.name, name, NameSize);
        if (!tool->inView)
            return -10;
        fill(*tool);
        return 1;
    }

    // Answers a query for one named tool without touching the cursor, so it can be mixed with a
    // running round. A tool must be both known and in the report order, or the answer is -11. The
    // coordinates and rms are written only on success.
    template <typename Fill>
    static int oneTool(const char* name, float* rms, Fill fill)
    {
        const ToolState* tool = scene().find(name);
        if (!tool || !scene().isReported(tool->definition.name))
            return -11;
        if (!tool->inView)
            return -10;
        fill(*tool);
        if (rms)
            *rms = tool->rms;
        return 0;
    }

    static void cameraImags(const ToolState& tool, Vector3d* imags)
    {
        const std::vector<Vector3d>& points = tool.definition.imags;
        // Takes each point from the tool's frame to the camera's, rotating before translating.
        // Without rotation and with a translation of (0, 0, 100), the point (10, 0, 0) becomes
        // (10, 0, 100).
        for (std::size_t i = 0; i < points.size(); ++i)
            imags[i] = tool.rotation * points[i] + tool.translation;
    }

    static void cameraReals(const ToolState& tool, Vector3d* reals)
    {
        const std::vector<Vector3d>& points = tool.definition.reals;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // hidden has one flag per real point since defineTool sets both together, so i is
            // valid for each. A hidden marker keeps its slot, and the markers after it keep their
            // indices.
            reals[i] = tool.hidden[i] ? Vector3d(hiddenCoordinate, hiddenCoordinate, hiddenCoordinate)
                                      : tool.rotation * points[i] + tool.translation;
        }
    }

    static void pose(const ToolState& tool, double (*rotation)[3], double* translation)
    {
        tool.rotation.convertToArray(rotation);
        tool.translation.convertToArray(translation);
    }
};

// Each server it creates is a new object without state of its own, so several servers share one
// connection, cursor and scene.
class SimToolServerFactory : public CaToolServerFactory
{
public:
    CaToolServer* createToolServer() override { return new SimToolServer(); }
};

} // namespace
} // namespace sim

extern "C" __attribute__((visibility("default"))) void* factory0()
{
    // The cast to the base comes before the conversion to void*, because the receiver can only
    // turn the pointer back correctly into the type it had at that moment.
    return static_cast<CaToolServerFactory*>(new sim::SimToolServerFactory());
}

// The exported name must match KRV_SIM_CONTROL_SYMBOL, and extern "C" keeps it unmangled for the
// lookup. The scene is a static object, so the caller must not delete it.
extern "C" __attribute__((visibility("default"))) sim::Control* krvSimToolServerControl()
{
    return &sim::scene();
}
