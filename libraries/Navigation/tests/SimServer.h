#pragma once

#include "SimToolServerControl.h"

#include "SurgicalTools/SurgicalToolBox.h"
#include "SurgicalTools/ToolListUpdateThread.h"

#include <memory>
#include <string>

class CaToolList;

namespace sim {

// Names the simulated plug-in in the settings, as a user configures the
// real one.
void configurePlugin(const std::string& directory = KRV_SIM_PLUGIN_DIR,
                     const std::string& module = KRV_SIM_PLUGIN_NAME);
std::string pluginFile();
// Whether the process has the plug-in's library file loaded.
bool isLoaded(const std::string& file = pluginFile());
// The scene of the loaded plug-in (null when it is not loaded).
Control* control();

// A tool with `count` markers whose coordinates start at `first`: distinct
// starts give distinct signatures.
ToolDefinition tool(const std::string& name, double first, int count = 4,
                    std::vector<Vector3d> imags = {}, int port = 1);

// A tool list on the simulated plug-in, connected to a scene of the tools.
struct ConnectedList
{
    std::unique_ptr<CaToolList> list;
    Control* scene = nullptr;
};
ConnectedList connectedList(const std::vector<ToolDefinition>& tools);

// Makes a tool of class T managed by the surgical tool box and attached to
// the list's body of that name.
template <class T>
T* attachedTool(CaToolList& list, const std::string& bodyName)
{
    SurgicalToolBox* box = SurgicalToolBox::getInstance();
    box->setToolList(&list);
    // The list belongs to the test: the update thread must not keep it.
    box->getUpdateThread()->setToolList(nullptr);
    auto tool = std::make_unique<T>();
    T* managed = tool.get();
    box->plugSurgicalTool(std::move(tool));
    box->attachTool(*managed, bodyName);
    return managed;
}

// The navigation settings and the surgical tool box made from them, which
// every test of tracking in the process shares, as they were at its start.
void resetNavigation();
// Resets after every test of the program, so that none sees what an
// earlier one configured, attached or connected.
void resetNavigationAfterEachTest();

} // namespace sim
