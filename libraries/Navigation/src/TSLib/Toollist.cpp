/*
 * Keeps a camera's tools as one shared pointer per slot and records them to a binary log on a
 * timer. Lookups and changes take m_slotsMutex briefly, and the share functions hand out copies,
 * so a tool dropped from its slot lives on until its last holder lets go. Calls such as createTool
 * and initTool pass straight to the camera plug-in's virtual functions, while insertTool and
 * replaceTools fill the slots. startLogging writes a header and a first tool list; doLog ticks
 * then add positions, preceded by a fresh list when the slots changed, until stopLogging or a
 * failed write ends the recording.
 */
#include "TSLib/Toollist.h"

#include "Base/Exception.h"
#include "Base/LogLine.h"
#include "TSLib/Tool.h"
#include "TSLib/ToolLogClock.h"
#include "TSLib/ToolLogFormat.h"

#include <QTimer>

#include <algorithm>

namespace fmt = ToolLogFormat;

const char* const Toollist::SWITCH_STATE_CHANGED_NOTIFICATION = "Toollist::SWITCH_STATE_CHANGED_NOTIFICATION";

namespace {

// One tick every 50 ms gives at most about 20 position records a second.
constexpr int loggingInterval = 50; // ms

bool hasName(const std::shared_ptr<Tool>& tool, const std::string& name)
{
    return tool && tool->getName() == name;
}

} // namespace

// The maximum is taken before the cast, because a count of -1 turned into std::size_t first would
// ask for an enormous vector. The timer is a child of this object, so QObject deletes it.
Toollist::Toollist(int numberOfTools)
    : m_tools(static_cast<std::size_t>(std::max(numberOfTools, 1))), m_loggingTimer(new QTimer(this))
{
    KRV_ASSERT(connect(m_loggingTimer, SIGNAL(timeout()), SLOT(doLog())));
    KRV_LOG("toolserver") << "Toollist constructor (number of tools: " << m_tools.size() << ").";
}

Toollist::~Toollist()
{
    stopLogging();
    KRV_LOG("toolserver") << "Toollist destructor - cleaning up tool list.";
    // Walks a copy of the slots, since removeTool takes the lock itself and changes m_tools. Two
    // tools of the same name are both removed: each pass clears the first slot that still has the
    // name.
    for (const std::shared_ptr<Tool>& tool : shareTools())
        if (tool)
            removeTool(tool->getName());
}

int Toollist::getStatus()
{
    return m_status;
}

std::string& Toollist::getErrorMsg()
{
    return m_errorMsg;
}

float Toollist::getUpdateRate()
{
    return 0.0f;
}

bool Toollist::startReplay()
{
    return false;
}

void Toollist::stopReplay()
{
}

Tool* Toollist::createTool(int ID, int GID, const std::string& name, const std::string& owner, int type,
                           int startCalibrationPoint, int calibrationDate, std::vector<Vector3d> realMarkers,
                           std::vector<Vector3d> imaginaryMarkers, int numberOfJacks, bool flag)
{
    return _createTool(ID, GID, name, owner, type, startCalibrationPoint, calibrationDate, std::move(realMarkers),
                       std::move(imaginaryMarkers), numberOfJacks, flag);
}

bool Toollist::initTool(unsigned int slot, Tool* tool)
{
    return _initTool(slot, tool);
}

bool Toollist::loadTool(Tool* tool)
{
    return _loadTool(tool);
}

bool Toollist::updateCalibration(Tool* tool)
{
    return _updateCalibration(tool);
}

void Toollist::requestSwitch(int& number, bool& state)
{
    _requestSwitch(number, state);
}

void Toollist::getSwitch(int& number, bool& state) const
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    number = m_switchNumber;
    state = m_switchState;
}

Tool* Toollist::getTool(const std::string& name) const
{
    return shareTool(name).get();
}

Tool* Toollist::getTool(unsigned int slot) const
{
    return shareTool(slot).get();
}

std::shared_ptr<Tool> Toollist::shareTool(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    const auto found = std::find_if(m_tools.begin(), m_tools.end(),
                                    [&name](const std::shared_ptr<Tool>& tool) { return hasName(tool, name); });
    return found == m_tools.end() ? nullptr : *found;
}

// The index is unsigned, so a negative number converted by a caller becomes a huge one and fails
// the same range test.
std::shared_ptr<Tool> Toollist::shareTool(unsigned int slot) const
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    return slot < m_tools.size() ? m_tools[slot] : nullptr;
}

std::vector<std::shared_ptr<Tool>> Toollist::shareTools() const
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    return m_tools;
}

unsigned int Toollist::getMaxNumberOfTools() const
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    return static_cast<unsigned int>(m_tools.size());
}

int Toollist::getToolChangeCount() const
{
    return m_toolChangeCount;
}

Tool* Toollist::_getTool(unsigned int slot) const
{
    return getTool(slot);
}

// Does not touch m_toolChangeCount; whoever changes the slots counts the change with
// incrementToolChangeCount.
bool Toollist::insertTool(unsigned int slot, const std::string& /*name*/, Tool* tool)
{
    // Declared before the lock and so destroyed after it: a tool that dies here runs its
    // destructor with the mutex already free.
    std::shared_ptr<Tool> previous;
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    if (slot >= m_tools.size())
        return false;
    // A tool the slot held before is let go of, not leaked.
    previous = std::move(m_tools[slot]);
    m_tools[slot].reset(tool);
    return true;
}

bool Toollist::removeTool(const std::string& name)
{
    // Lives outside the inner block for the same reason as in insertTool: the tool's destructor
    // must not run under the lock.
    std::shared_ptr<Tool> removed;
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        const auto found = std::find_if(m_tools.begin(), m_tools.end(),
                                        [&name](const std::shared_ptr<Tool>& tool) { return hasName(tool, name); });
        if (found == m_tools.end())
            return false;
        removed = std::move(*found);
    }
    // Destroyed here unless a reader still holds it.
    return true;
}

// Leaves a free name as it is. With "A" and "A_1" in the list, "A" becomes "A_2", because the
// suffix is put on the original name each time and not on the last candidate. The lock is held
// over the whole search, so every candidate is compared with the same slots.
void Toollist::createUniqueRuntimeToolName(std::string& name) const
{
    const std::string base = name;
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    const auto taken = [this](const std::string& candidate) {
        return std::any_of(m_tools.begin(), m_tools.end(),
                           [&candidate](const std::shared_ptr<Tool>& tool) { return hasName(tool, candidate); });
    };
    for (int k = 1; taken(name); ++k)
        name = base + "_" + std::to_string(k);
}

void Toollist::setStatus(int status, const std::string& message)
{
    m_errorMsg = message;
    m_status = status;
}

void Toollist::replaceTools(std::vector<std::shared_ptr<Tool>> tools)
{
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        // An empty vector becomes one empty slot, which keeps the rule that the list has at least
        // one.
        if (tools.empty())
            tools.resize(1);
        // After the swap the parameter holds the old tools, and it is destroyed only when the
        // function ends.
        m_tools.swap(tools);
    }
    // The previous tools are released outside the lock.
}

// Freezes the tools' current poses before asking for the switch values and tells observers last,
// so they find both the stored poses and the new values in place.
void Toollist::notifySwitchStateChanged()
{
    for (const std::shared_ptr<Tool>& tool : shareTools())
        if (tool)
            tool->storeCurrentRigidTransform();
    int number = 0;
    bool state = false;
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        number = m_switchNumber;
        state = m_switchState;
    }
    // Called on local copies without the lock, because plug-in code may call back into the list
    // and std::mutex cannot be locked twice by one thread.
    _getSwitchState(number, state);
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        m_switchNumber = number;
        m_switchState = state;
    }
    notify(SWITCH_STATE_CHANGED_NOTIFICATION, nullptr);
}

// ---------------------------------------------------------------- tool log

bool Toollist::startLogging(std::string& file)
{
    if (m_loggingActive) {
        KRV_LOG("toolserver") << "logging is already running\n";
        return false;
    }
    m_logFile = std::fopen(file.c_str(), "w+b");
    if (!m_logFile) {
        KRV_LOG("toolserver") << "error openening log file name: " << file << std::endl;
        return false;
    }
    // Set before the first write, since flushLog ends a failed recording through stopLogging,
    // which does nothing while the flag is false.
    m_loggingActive = true;
    m_logFileName = file;
    std::fwrite(fmt::header, 1, fmt::headerSize, m_logFile);
    logToollistContent();
    flushLog();
    // flushLog may just have closed the file; starting the timer then would leave it ticking
    // without a recording.
    if (!m_loggingActive)
        return false;
    m_loggingTimer->start(loggingInterval);
    return true;
}

void Toollist::stopLogging()
{
    if (!m_loggingActive)
        return;
    m_loggingActive = false;
    m_loggingTimer->stop();
    std::fclose(m_logFile);
    m_logFile = nullptr;
    // Lets go of the tools that the last tool-list record kept alive.
    m_loggedTools.clear();
}

void Toollist::doLog()
{
    if (!m_logEnabled || !m_loggingActive)
        return;
    // One view of the slots for both records, so that the positions match
    // the tool list the file states just before them.
    const int changeCount = m_toolChangeCount;
    const Slots tools = shareTools();
    // The count is read before the slots, so a change that falls between the two reads shows up as
    // a new count at the next tick and gets its list then.
    if (changeCount != m_lastLoggedToolChangeCount || !sameLayout(tools)) {
        writeToolListRecord(tools);
        m_lastLoggedToolChangeCount = changeCount;
    }
    writePositionRecord(tools);
    flushLog();
}

void Toollist::flushLog()
{
    if (std::fflush(m_logFile) == 0 && !std::ferror(m_logFile))
        return;
    KRV_LOG("toolserver") << "error writing log file name: " << m_logFileName << " - logging stopped" << std::endl;
    stopLogging();
}

void Toollist::logToollistContent()
{
    if (!m_logFile)
        return;
    const int changeCount = m_toolChangeCount;
    writeToolListRecord(shareTools());
    m_lastLoggedToolChangeCount = changeCount;
}

void Toollist::logToolPositions()
{
    if (m_logFile)
        writePositionRecord(m_loggedTools);
}

bool Toollist::sameLayout(const Slots& tools) const
{
    // Compares pointers slot by slot. m_loggedTools shares ownership of its tools, so a new tool
    // cannot get the address of a logged one and pass for it.
    return tools == m_loggedTools;
}

void Toollist::writeToolListRecord(const Slots& tools)
{
    // One tag byte and the slot count in big-endian order: for 4 slots the count bytes are 0, 0,
    // 0, 4. A marker per slot follows, and an occupied slot adds the tool's content.
    unsigned char head[5];
    head[0] = static_cast<unsigned char>(fmt::toolListTag);
    fmt::putBE32(head + 1, static_cast<std::uint32_t>(tools.size()));
    std::fwrite(head, 1, sizeof head, m_logFile);
    for (const std::shared_ptr<Tool>& tool : tools) {
        if (tool) {
            std::fwrite(fmt::occupiedSlot, 1, fmt::slotMarkerSize, m_logFile);
            tool->logToolContent(m_logFile);
        } else {
            std::fwrite(fmt::emptySlot, 1, fmt::slotMarkerSize, m_logFile);
        }
    }
    m_loggedTools = tools;
}

void Toollist::writePositionRecord(const Slots& tools)
{
    const ToolLogClock::Time now = ToolLogClock::now();
    // The tag at 0, seconds at 1 to 4, microseconds at 5 to 8. Empty slots add nothing here, so a
    // reader needs the preceding tool-list record to tell whose data follows.
    unsigned char head[9];
    head[0] = static_cast<unsigned char>(fmt::positionTag);
    fmt::putBE32(head + 1, static_cast<std::uint32_t>(now.seconds));
    fmt::putBE32(head + 5, static_cast<std::uint32_t>(now.microseconds));
    std::fwrite(head, 1, sizeof head, m_logFile);
    for (const std::shared_ptr<Tool>& tool : tools)
        if (tool)
            tool->logToolRTData(m_logFile);
}
