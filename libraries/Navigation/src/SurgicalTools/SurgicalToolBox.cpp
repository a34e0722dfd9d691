/*
 * Builds the tools listed in the settings, owns them, and keeps each joined to the tracked body
 * whose name is stored beside it. The names outlast tool lists: whenever a list arrives or an
 * assignment changes, updateToolConnections() looks them up again and plugs the bodies in. The
 * update thread is told separately which list to use, after the tools have been joined to it.
 * Shutdown runs the other way: thread first, then tools, then the box's own list.
 */
#include "SurgicalTools/SurgicalToolBox.h"

#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "SurgicalTools/DynamicReference.h"
#include "SurgicalTools/SurgicalTool.h"
#include "SurgicalTools/SurgicalToolFactories.h"
#include "SurgicalTools/ToolListUpdateThread.h"
#include "TSLib/CaTool.h"
#include "TSLib/CaToolList.h"

#include <QCoreApplication>

namespace {

const char* const toolPrefix = "Korvel/Navigation/SurgicalToolBox/SurgicalTool.";
// Entries are numbered 0 to 98; gaps are allowed.
constexpr int numberOfToolEntries = 99;

QString toolKey(int index, const char* field)
{
    // For index 3 and ".Name" the key is the prefix followed by "3.Name".
    return QString::fromLatin1(toolPrefix) + QString::number(index) + QString::fromLatin1(field);
}

CaError genericError()
{
    return CaError("SurgicalToolBox::GenericError");
}

} // namespace

const CaError SurgicalToolBox::NoToolListERR("SurgicalToolBox::NoToolListERR",
                                             "This surgical tool box is not connected to a CaToolList object");
const CaError SurgicalToolBox::ToolNotManagedERR("SurgicalToolBox::ToolNotManagedERR",
                                                 "This requested surgical tool box is not managed by this tool box");

std::unique_ptr<SurgicalToolBox> SurgicalToolBox::m_instance;

SurgicalToolBox* SurgicalToolBox::getInstance()
{
    // The settings are read here, on the first call, so they must be in place by then.
    if (!m_instance)
        m_instance.reset(new SurgicalToolBox());
    return m_instance.get();
}

void SurgicalToolBox::resetInstance()
{
    m_instance.reset();
}

SurgicalToolBox::SurgicalToolBox()
{
    // The factories come before the loop, because addTool() can create only classes that are
    // registered.
    createDynamicReferenceFactory();
    createPointerToolFactory();
    createDrillToolFactory();
    createCArmBaseFactory();
    createBurrCalibratorFactory();
    createRoundBurrToolFactory();

    for (int i = 0; i < numberOfToolEntries; ++i) {
        const QString classIdKey = toolKey(i, ".ClassId");
        if (!krv::Settings::isKey(classIdKey))
            continue;
        const std::string classId = krv::Settings::get(classIdKey, std::string());
        SurgicalTool* tool = addTool(classId);
        // A class id that no factory knows skips the entry without stopping the others.
        if (!tool)
            continue;
        // Without a configured name the tool goes by its class id.
        tool->setName(krv::Settings::get(toolKey(i, ".Name"), classId));
        // No tool list exists yet, so this only records the body's name; the body is plugged in
        // once connect() or setToolList() brings a list. The result can be dropped, as the one
        // possible error is an unmanaged tool and this one has just been added.
        static_cast<void>(attachTool(*tool, krv::Settings::get(toolKey(i, ".RigidBody"), std::string())));
    }

    m_updateThread = new _krv::ToolListUpdateThread(this);
    m_updateThread->start(QThread::InheritPriority);
    // The thread must be gone before the application object and the static
    // objects it uses are destroyed; the box itself lives until static
    // destruction.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, this, [this] { stopUpdateThread(); });
        // One routine serves every box the process makes.
        qRemovePostRoutine(&SurgicalToolBox::stopUpdateThreadAtExit);
        // Covers a program that ends without running its event loop, where aboutToQuit is not
        // emitted. Both paths and the destructor may stop the thread, so stop() has to bear
        // repeated calls.
        qAddPostRoutine(&SurgicalToolBox::stopUpdateThreadAtExit);
    }
}

SurgicalToolBox::~SurgicalToolBox()
{
    // The thread works on the tool list, so it ends before anything it could reach is destroyed.
    // The box's own list goes last, keeping its bodies alive while the tools are deleted.
    stopUpdateThread();
    for (auto& entry : m_tools)
        delete entry.first;
    m_tools.clear();
    m_ownToolList.reset();
}

void SurgicalToolBox::stopUpdateThread()
{
    if (m_updateThread)
        m_updateThread->stop();
}

void SurgicalToolBox::stopUpdateThreadAtExit()
{
    // Registered as a plain function without a box to refer to, hence the look at the current
    // instance, which may be gone after resetInstance().
    if (m_instance)
        m_instance->stopUpdateThread();
}

// Connects the list in use, a caller's as well, and makes one only if there is none. This name
// hides QObject::connect within the class, which is why the signal connections here are written
// with the qualifier. A call while already connected succeeds and ignores host and port.
CaError SurgicalToolBox::connect(const std::string& host, int port)
{
    if (!m_toolList) {
        m_ownToolList = std::make_unique<CaToolList>();
        m_toolList = m_ownToolList.get();
        updateToolConnections();
    }
    if (m_toolList->isConnected())
        return CaError::nullError;
    m_toolList->connect(host.c_str(), port);
    // The list stays in place after a failure, so another call retries with the same one.
    if (!m_toolList->isConnected())
        return CaError("SurgicalToolBox::connectionFailed");
    // The names are looked up again now that the connection stands. The thread receives the list
    // only after this and after the signal.
    updateToolConnections();
    emit ConnectToolserverSIG();
    m_updateThread->setToolList(m_toolList);
    return CaError::nullError;
}

CaToolList* SurgicalToolBox::getToolList() const
{
    return m_toolList.data();
}

CaError SurgicalToolBox::setToolList(CaToolList* list)
{
    // Null is accepted without effect; it does not take the current list away.
    if (!list)
        return CaError::nullError;
    m_toolList = list;
    // A caller may hand over the same list again; the unique connection keeps toolListDestroyed()
    // from running twice for it.
    QObject::connect(list, &QObject::destroyed, this, &SurgicalToolBox::toolListDestroyed, Qt::UniqueConnection);
    initNewToolList();
    m_updateThread->setToolList(list);
    return CaError::nullError;
}

void SurgicalToolBox::toolListDestroyed()
{
    // The pointer to the list in use is null by now; a list the box had
    // already left leaves the thread as it is. The thread holds no list but
    // the box's.
    if (!m_toolList)
        m_updateThread->setToolList(nullptr);
}

bool SurgicalToolBox::isConnected() const
{
    return m_toolList && m_toolList->isConnected();
}

// Reports success whether or not there is a tool list.
CaError SurgicalToolBox::startTracking()
{
    m_updateThread->startPolling();
    return CaError::nullError;
}

CaError SurgicalToolBox::plugSurgicalTool(std::unique_ptr<SurgicalTool> tool)
{
    if (!tool || m_tools.count(tool.get()) != 0)
        return genericError();
    SurgicalTool* managed = tool.release();
    // From here the map's key is the owning pointer, deleted in the destructor. The empty string
    // means that no body is assigned.
    m_tools.emplace(managed, std::string());
    emit ToolPluggedSIG(managed);
    return CaError::nullError;
}

// Assigns a body by name, with an empty name meaning none. If one tool holds "A" and another is
// given "A", the first entry is emptied, and the update then unplugs the first tool and plugs the
// body into the second. The name is kept even if no list is there yet.
CaError SurgicalToolBox::attachTool(SurgicalTool& tool, const std::string& rigidBodyName)
{
    const auto entry = m_tools.find(&tool);
    if (entry == m_tools.end())
        return ToolNotManagedERR;
    if (entry->second == rigidBodyName)
        return CaError::nullError;
    // A body follows at most one tool.
    for (auto& other : m_tools) {
        if (other.second == rigidBodyName)
            other.second.clear();
    }
    entry->second = rigidBodyName;
    updateToolConnections();
    return CaError::nullError;
}

SurgicalTool* SurgicalToolBox::getTool(const std::string& name) const
{
    // The map is ordered by address, so which of two tools with the same name is found is not
    // predictable.
    for (const auto& entry : m_tools) {
        if (entry.first->getName() == name)
            return entry.first;
    }
    return nullptr;
}

SurgicalTool* SurgicalToolBox::getTool(const QString& name) const
{
    return getTool(name.toStdString());
}

SurgicalTool* SurgicalToolBox::getDynamicReference(QString name) const
{
    // Null for an unknown name as well as for a tool of another kind; a CArmBase passes, since it
    // derives from DynamicReference.
    return qobject_cast<DynamicReference*>(getTool(name));
}

std::vector<SurgicalTool*> SurgicalToolBox::getAllTools() const
{
    std::vector<SurgicalTool*> tools;
    for (const auto& entry : m_tools)
        tools.push_back(entry.first);
    return tools;
}

std::vector<SurgicalTool*> SurgicalToolBox::getAllToolsOfType(const std::string& type, bool exactClass) const
{
    std::vector<SurgicalTool*> tools;
    for (const auto& entry : m_tools) {
        // Compares Qt class names. "DynamicReference" with exactClass leaves out a CArmBase,
        // without it the CArmBase is included.
        const bool matches = exactClass ? type == entry.first->metaObject()->className()
                                        : entry.first->inherits(type.c_str());
        if (matches)
            tools.push_back(entry.first);
    }
    return tools;
}

bool SurgicalToolBox::setCurrentTool(SurgicalTool* tool)
{
    if (tool == m_currentTool)
        return false;
    KRV_INFO << "CurrentToolSet ";
    // Null is not in the map either, so the current tool can be replaced but not cleared.
    if (m_tools.count(tool) == 0)
        return false;
    SurgicalTool* previous = m_currentTool;
    // Set before the signal, so receivers that ask for the current tool get the new one.
    m_currentTool = tool;
    emit currentToolChangedSig(tool, previous);
    return true;
}

SurgicalTool* SurgicalToolBox::addTool(const std::string& classId)
{
    std::unique_ptr<SurgicalTool> tool = SurgicalTool::createTool(classId);
    // Taken before the move, which leaves `tool` empty.
    SurgicalTool* created = tool.get();
    if (!created || plugSurgicalTool(std::move(tool)) != CaError::nullError)
        return nullptr;
    return created;
}

void SurgicalToolBox::initNewToolList()
{
    updateToolConnections();
}

// Brings the tools in line with the stored names. Each plugged tool runs its attach hook again,
// even if its body has not changed, so geometry taken from the body is read anew.
void SurgicalToolBox::updateToolConnections()
{
    // The names stay stored and take effect when a list arrives.
    if (!m_toolList)
        return;
    for (const auto& entry : m_tools) {
        if (entry.second.empty()) {
            entry.first->setRigidBody(nullptr);
            continue;
        }
        // A name that the list does not know leaves the tool's body as it is.
        if (CaTool* body = m_toolList->getTool(entry.second))
            entry.first->setRigidBody(body);
    }
}
