/*
 * Sets up the simulated tracker plug-in for the tests. The settings name the plug-in, constructing
 * a CaToolList loads it, and control() then asks the loaded library for the scene that a test
 * scripts. connectedList() takes these steps in that order, and resetNavigation() drops the shared
 * box and the settings between tests.
 */
#include "SimServer.h"

#include "Base/DLLManager.h"
#include "Base/Settings.h"
#include "SurgicalTools/SurgicalToolBox.h"
#include "TSLib/CaToolList.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace sim {

namespace {

class NavigationResetListener : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override { resetNavigation(); }
};

} // namespace

void configurePlugin(const std::string& directory, const std::string& module)
{
    krv::Settings::set("Korvel/Navigation/CaToolList/ClientInterfaceModulePath", directory);
    krv::Settings::set("Korvel/Navigation/CaToolList/ClientInterfaceModule", module);
}

std::string pluginFile()
{
    return std::string(KRV_SIM_PLUGIN_DIR) + "/" + KRV_SIM_PLUGIN_NAME + DLLManager::GetDLLExtension();
}

bool isLoaded(const std::string& file)
{
    // RTLD_NOLOAD finds a library only if it is already loaded, but a hit still adds a reference,
    // which the dlclose below gives back.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

Control* control()
{
    void* handle = dlopen(pluginFile().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto function = reinterpret_cast<SimControlFunction>(dlsym(handle, KRV_SIM_CONTROL_SYMBOL));
    // The tool list keeps the library loaded; this look-up must not.
    dlclose(handle);
    return function ? function() : nullptr;
}

ToolDefinition tool(const std::string& name, double first, int count, std::vector<Vector3d> imags, int port)
{
    ToolDefinition definition;
    definition.name = name;
    definition.port = port;
    // With first = 1.0 the markers are (1, 0, 1), (11, 2, 1), (21, 4, 1) and so on.
    for (int i = 0; i < count; ++i)
        definition.reals.emplace_back(first + 10.0 * i, 2.0 * i, 1.0);
    definition.imags = std::move(imags);
    return definition;
}

ConnectedList connectedList(const std::vector<ToolDefinition>& tools)
{
    configurePlugin();
    ConnectedList result;
    // The constructor loads the plug-in; control() on the next line gives null while the library
    // is not loaded.
    result.list = std::make_unique<CaToolList>();
    result.scene = control();
    if (!result.scene) {
        ADD_FAILURE() << "the simulated plug-in is not loaded";
        return result;
    }
    result.scene->reset();
    for (const ToolDefinition& definition : tools)
        EXPECT_TRUE(result.scene->defineTool(definition)) << definition.name;
    EXPECT_EQ(result.list->connect("localhost", 2222), 0);
    return result;
}

void resetNavigation()
{
    // The box goes first: its own tool list would otherwise keep the
    // plug-in loaded that the settings named.
    SurgicalToolBox::resetInstance();
    krv::Settings::remove("Korvel/Navigation");
}

void resetNavigationAfterEachTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new NavigationResetListener);
}

} // namespace sim
