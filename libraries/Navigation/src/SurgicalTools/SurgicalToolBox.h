#pragma once

#include "krvNavigationExport.h"

#include "Base/CaError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CaToolList;
class SurgicalTool;

namespace _krv {
class ToolListUpdateThread;
}

// The process-wide set of configured surgical tools: made from the settings,
// each attached to the tracked body of its configured name, one of them the
// current tool.
class KRV_NAVIGATION_EXPORT SurgicalToolBox : public QObject
{
    Q_OBJECT

public:
    static const CaError NoToolListERR;
    static const CaError ToolNotManagedERR;

    static SurgicalToolBox* getInstance();
    // Ends the box with its tools, its own tool list and its thread; the
    // next getInstance() makes a new one from the settings, as a process
    // that starts over needs (a test program between its tests).
    static void resetInstance();
    ~SurgicalToolBox() override;

    CaError connect(const std::string& host, int port);
    CaError setToolList(CaToolList* list);
    // Null once a caller's list has been destroyed.
    CaToolList* getToolList() const;
    bool isConnected() const;
    // Starts polling the tool list's transforms on the update thread.
    CaError startTracking();
    _krv::ToolListUpdateThread* getUpdateThread() const { return m_updateThread; }

    CaError plugSurgicalTool(std::unique_ptr<SurgicalTool> tool);
    CaError attachTool(SurgicalTool& tool, const std::string& rigidBodyName);
    SurgicalTool* getTool(const std::string& name) const;
    SurgicalTool* getTool(const QString& name) const;
    SurgicalTool* getDynamicReference(QString name) const;
    std::vector<SurgicalTool*> getAllTools() const;
    std::vector<SurgicalTool*> getAllToolsOfType(const std::string& type, bool exactClass) const;

    SurgicalTool* getCurrentTool() const { return m_currentTool; }
    bool setCurrentTool(SurgicalTool* tool);

signals:
    void ToolPluggedSIG(SurgicalTool* tool);
    void ToolUnpluggedSIG(SurgicalTool* tool);
    void ConnectToolserverSIG();
    void DiconnectToolserverSIG();
    void currentToolChangedSig(SurgicalTool* newTool, SurgicalTool* oldTool);

private:
    SurgicalToolBox();

    SurgicalTool* addTool(const std::string& classId);
    void initNewToolList();
    void updateToolConnections();
    void stopUpdateThread();
    void toolListDestroyed();
    static void stopUpdateThreadAtExit();

    static std::unique_ptr<SurgicalToolBox> m_instance;

    // A caller's list may be destroyed while the box lives on.
    QPointer<CaToolList> m_toolList;
    // The list the box made itself in connect(); lists given by callers stay theirs.
    std::unique_ptr<CaToolList> m_ownToolList;
    SurgicalTool* m_currentTool = nullptr;
    std::map<SurgicalTool*, std::string> m_tools;
    _krv::ToolListUpdateThread* m_updateThread = nullptr;
};
