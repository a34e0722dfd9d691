#pragma once

#include "Base/CaSubject.h"
#include "Vector3d.h"
#include "krvNavigationExport.h"

#include <QObject>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;
class Tool;

// What a tracking camera sees: numbered slots, each empty or holding a tool.
// A camera plug-in derives from it, creates the tools and feeds their live
// data; the tool server answers its clients from it and may record it in a
// tool log. Client threads, the plug-in's threads and the logging tick use
// one list at once: one lock guards the slots and the switch values, and a
// tool in use stays alive while someone holds its shared pointer, even when
// the plug-in removes it from its slot meanwhile.
class KRV_NAVIGATION_EXPORT Toollist : public QObject, public CaSubject
{
    Q_OBJECT

public:
    static const char* const SWITCH_STATE_CHANGED_NOTIFICATION;

    // At least one slot.
    explicit Toollist(int numberOfTools);
    ~Toollist() override;

    virtual int getStatus();
    virtual std::string& getErrorMsg();
    virtual float getUpdateRate();
    virtual bool startReplay();
    virtual void stopReplay();
    virtual void enableSwitchStateNotification() = 0;
    virtual Tool* _createTool(int ID, int GID, const std::string& name, const std::string& owner, int type,
                              int startCalibrationPoint, int calibrationDate, std::vector<Vector3d> realMarkers,
                              std::vector<Vector3d> imaginaryMarkers, int numberOfJacks, bool flag) = 0;
    // True when the list took the tool into the slot (and owns it); on
    // false the caller still owns it.
    virtual bool _initTool(unsigned int slot, Tool* tool) = 0;
    virtual bool _loadTool(Tool* tool) = 0;
    virtual bool _updateCalibration(Tool* tool) = 0;
    virtual void _requestSwitch(int& number, bool& state) = 0;
    virtual void _getSwitchState(int& number, bool& state) = 0;

    Tool* createTool(int ID, int GID, const std::string& name, const std::string& owner, int type,
                     int startCalibrationPoint, int calibrationDate, std::vector<Vector3d> realMarkers,
                     std::vector<Vector3d> imaginaryMarkers, int numberOfJacks, bool flag);
    bool initTool(unsigned int slot, Tool* tool);
    bool loadTool(Tool* tool);
    bool updateCalibration(Tool* tool);
    void requestSwitch(int& number, bool& state);
    // The values of the last switch event.
    void getSwitch(int& number, bool& state) const;

    // The tool of the first slot with exactly that name, or null. The
    // pointer stays valid only while the tool is in the list: threads other
    // than the plug-in's use the shared forms below.
    Tool* getTool(const std::string& name) const;
    // Null for an empty slot or an index out of range.
    Tool* getTool(unsigned int slot) const;
    std::shared_ptr<Tool> shareTool(const std::string& name) const;
    std::shared_ptr<Tool> shareTool(unsigned int slot) const;
    // Every slot in order, empty ones as null, taken at one moment.
    std::vector<std::shared_ptr<Tool>> shareTools() const;

    unsigned int getMaxNumberOfTools() const;
    int getToolChangeCount() const;

    // Starts a recording into the file (created or truncated): false when
    // one runs already or the file cannot be opened.
    bool startLogging(std::string& file);
    void stopLogging();
    bool isLogging() const { return m_loggingActive; }

public slots:
    // One logging tick: a tool-list record when the tools changed, then a
    // position record.
    void doLog();

protected:
    virtual void notifySwitchStateChanged();

    // For the camera plug-in.
    Tool* _getTool(unsigned int slot) const;
    // Takes ownership on success; false when the index is out of range.
    bool insertTool(unsigned int slot, const std::string& name, Tool* tool);
    bool removeTool(const std::string& name);
    // Appends "_" and the lowest number (from 1) needed to make the name
    // unique in the list.
    void createUniqueRuntimeToolName(std::string& name) const;
    void incrementToolChangeCount() { ++m_toolChangeCount; }
    void setStatus(int status, const std::string& message);
    // Replaces every slot at once; the old tools die when their last user
    // lets go of them.
    void replaceTools(std::vector<std::shared_ptr<Tool>> tools);

    void logToollistContent();
    void logToolPositions();

    std::atomic<int> m_status{0};
    std::string m_errorMsg;
    std::atomic<int> m_toolChangeCount{0};
    // The logging tick writes only while it is set.
    std::atomic<bool> m_logEnabled{true};

private:
    using Slots = std::vector<std::shared_ptr<Tool>>;

    void writeToolListRecord(const Slots& tools);
    void writePositionRecord(const Slots& tools);
    bool sameLayout(const Slots& tools) const;
    // Hands the records to the system; a recording that cannot be written
    // stops with a message instead of going on without its data.
    void flushLog();

    mutable std::mutex m_slotsMutex;
    Slots m_tools;

    bool m_loggingActive = false;
    std::FILE* m_logFile = nullptr;
    std::string m_logFileName;
    int m_lastLoggedToolChangeCount = 0;
    // The tools of the last tool-list record: a change that the plug-in has
    // not counted yet still gets its record before the positions.
    Slots m_loggedTools;

    int m_switchNumber = 0;
    bool m_switchState = false;

    QTimer* m_loggingTimer = nullptr;
};
