#pragma once

#include "krvNavigationExport.h"

#include "Base/CaSubject.h"
#include "Base/DLLFactory.h"

#include <QObject>

#include <memory>
#include <string>
#include <mutex>
#include <vector>

class CaRigidBody;
class CaTool;
class CaToolServer;
class CaToolServerFactory;

// The client's view of a tracking system: the tools a tool server reports,
// reached through the client-interface plug-in named in the settings. Tools
// that vanish from a report are kept unplugged, so a tool that comes back is
// the same object and observers attached to it stay valid.
//
// The list is shared between the caller's thread and the surgical tool
// box's update thread; its own recursive mutex serialises its operations.
class KRV_NAVIGATION_EXPORT CaToolList : public QObject, public CaSubject
{
    Q_OBJECT

public:
    static constexpr int MaxTools = 32;
    // How often one request rebuilds the tool set for a server that keeps
    // answering "Tool set has changed" before it gives up.
    static constexpr int MaxToolSetRestarts = 8;

    CaToolList();
    explicit CaToolList(const std::string& unused);
    ~CaToolList() override;

    static CaToolList* getTheToolList();
    static CaRigidBody* getTracker();

    int connect(CaToolServer* server);
    int connect(const char* host, int port);
    int disconnect();
    bool isConnected();
    int getStatus();

    int getNumberOfTools() const;
    CaTool* getTool(int index) const;
    CaTool* getTool(const char* name) const;
    CaTool* getTool(const std::string& name) const;
    CaTool* getToolByType(unsigned char type) const;
    CaToolServer* getToolServer() const { return m_server.get(); }

    CaRigidBody* getReference() const { return m_reference; }
    int setReference(CaRigidBody* body);
    int setNearestTypes(const unsigned char* types, int count);
    int getNearestTool(CaTool*& tool);

    int updateAllImags();
    int updateAllReals();
    int updateAllTransforms(bool notify);
    int updateAllTransformsAndImags();

    // The directory plug-ins are loaded from when the settings name none.
    static std::string defaultPluginDirectory();

signals:
    void ToolSetChangedSIG();
    void ReferenceChangedSIG();

protected:
    int getToolIndex(const char* name) const;
    CaTool* getUnplugged(int index) const { return m_unplugged[index]; }
    int getNumberOfUnpluggeds() const { return static_cast<int>(m_unplugged.size()); }
    static int findTool(CaTool* const* tools, int count, const CaTool& tool);
    static int findTool(std::vector<CaTool*> tools, const CaTool& tool);

    virtual CaTool* createTool(const char* name, unsigned char type, int port, int numberOfImags,
                               int numberOfReals);
    virtual int toolChange();

private:
    class PointBuffers;

    void init();
    CaToolServer* createToolServerInterface(const std::string& file);
    int updateAllPoints(bool reals);
    int logGivingUp(const char* operation, int status) const;

    static CaToolList* ourDefaultToolListPointer;
    static CaRigidBody* ourTracker;

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<DLLFactory<CaToolServerFactory>> m_library;
    std::unique_ptr<CaToolServer> m_server;
    CaRigidBody* m_reference = nullptr;
    CaTool* m_tools[MaxTools] = {};
    int m_numberOfTools = 0;
    std::vector<CaTool*> m_unplugged;
};
