/*
 * Keeps an array of tools in step with what a tool server reports, and copies marker points,
 * imaginary points and poses from the server into those tools. The constructor loads the plug-in
 * named in the settings and takes a server from its factory; if that fails, m_server stays null
 * and the requests return -1. Status -6 from the server means the tool set has changed: the
 * request then runs toolChange() and starts over, up to MaxToolSetRestarts times. Tools are
 * matched to reports by name between rebuilds, and by equals() during one. The mutex must be
 * recursive, because operations that hold it call others that lock it again.
 */
#include "TSLib/CaToolList.h"

#include "Base/DLLManager.h"
#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "TSBase/CaRigidBody.h"
#include "TSClientInterface/CaToolServer.h"
#include "TSClientInterface/CaToolServerFactory.h"
#include "TSLib/CaInitializableTool.h"
#include "TSLib/CaTool.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

const char* const modulePathKey = "Korvel/Navigation/CaToolList/ClientInterfaceModulePath";
const char* const moduleKey = "Korvel/Navigation/CaToolList/ClientInterfaceModule";
// Serves as the fallback for both settings, so pluginFile() treats a key that was never set like
// an empty one.
const char* const notDefined = "[NOT YET DEFINED]";

using Lock = std::lock_guard<std::recursive_mutex>;

// An empty reason is allowed and leaves just the general line in the log.
void logLoadFailure(const std::string& reason)
{
    KRV_ERROR << "Error opening DLL!";
    if (!reason.empty())
        KRV_ERROR << "DLL Error: " << reason;
}

// A module name may only name a file inside the plug-in directory.
bool isPlainModuleName(const std::string& module)
{
    // The test for two dots matches anywhere in the name, so "a..b" is refused as well as "../a".
    return module.find('/') == std::string::npos && module.find('\\') == std::string::npos
           && module.find("..") == std::string::npos;
}

// The library file of the configured module, or empty (with the reason) when
// the settings do not name a loadable one. Only absolute paths reach the
// loader: a bare or relative name would make it search places nobody chose.
std::string pluginFile(const std::string& path, const std::string& module, std::string& reason)
{
    // Each refusal returns an empty string and fills in reason; init() takes the empty string as
    // its sign to stop and logs the reason.
    if (module.empty() || module == notDefined) {
        reason = "No client-interface module is set in " + std::string(moduleKey);
        return std::string();
    }
    if (!isPlainModuleName(module)) {
        reason = "Refused client-interface module name \"" + module + "\": it must name a file in the plug-in directory";
        return std::string();
    }
    // The default directory is itself empty when there is no application object, so the check
    // below has to cover both sources.
    const std::string directory =
        (path.empty() || path == notDefined) ? CaToolList::defaultPluginDirectory() : path;
    if (directory.empty() || !QDir::isAbsolutePath(QString::fromStdString(directory))) {
        reason = "Refused plug-in directory \"" + directory + "\": it must be an absolute path";
        return std::string();
    }
    // The path is cleaned only after it is known to be absolute: "/opt/x/../plugins" with module
    // "tracker" gives "/opt/plugins/tracker" plus the platform's library extension.
    return QDir::cleanPath(QString::fromStdString(directory)).toStdString() + "/" + module
           + DLLManager::GetDLLExtension();
}

// The point buffers a report is read into are cleared before every read, so
// that a plug-in that fills fewer points leaves zeros, not the last tool's.
template <int N>
void clearPoints(Vector3d (&points)[N])
{
    std::fill(std::begin(points), std::end(points), Vector3d(0.0, 0.0, 0.0));
}

// The last byte is overwritten whatever the server wrote, so a name that fills the buffer loses
// its final character: "abcd" in a char[4] becomes "abc". This must come before the text is
// compared, logged or turned into a string.
template <int N>
void terminate(char (&text)[N])
{
    text[N - 1] = '\0';
}

} // namespace

CaToolList* CaToolList::ourDefaultToolListPointer = nullptr;
// One tracker body is shared by all lists as their initial reference; the destructor does not
// delete it, so it outlives a single list.
CaRigidBody* CaToolList::ourTracker = nullptr;

CaToolList::CaToolList()
{
    init();
}

// The argument is ignored; the list is set up just as by the default constructor.
CaToolList::CaToolList(const std::string&)
{
    init();
}

CaToolList::~CaToolList()
{
    // The order matters. Tools hold a raw pointer to the server, so they go first; the server was
    // made by the plug-in's factory, so the library must stay loaded until the server is
    // destroyed. A tool is either in m_tools or in m_unplugged, not in both, so none is deleted
    // twice.
    for (int i = 0; i < m_numberOfTools; ++i)
        delete m_tools[i];
    for (CaTool* tool : m_unplugged)
        delete tool;
    m_server.reset();
    m_library.reset();
}

std::string CaToolList::defaultPluginDirectory()
{
    // Qt can only tell the application's directory once an application object exists. The empty
    // result makes pluginFile() refuse the load instead of falling back to a relative path.
    if (!QCoreApplication::instance())
        return std::string();
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/plugins")).toStdString();
}

void CaToolList::init()
{
    // Set before anything can fail, so a list without a server still has a reference body.
    m_reference = getTracker();
    const std::string path = krv::Settings::get(modulePathKey, std::string(notDefined));
    const std::string module = krv::Settings::get(moduleKey, std::string(notDefined));
    std::string reason;
    const std::string file = pluginFile(path, module, reason);
    if (file.empty()) {
        logLoadFailure(reason);
        return;
    }
    m_server.reset(createToolServerInterface(file));
}

CaToolServer* CaToolList::createToolServerInterface(const std::string& file)
{
    // The library is kept in a member because the factory and the server it creates depend on it
    // staying loaded. The returned server belongs to the caller, which puts it into m_server.
    m_library = std::make_unique<DLLFactory<CaToolServerFactory>>(file.c_str());
    CaToolServerFactory* factory = m_library->factory();
    if (!factory) {
        const char* loaderError = m_library->LastError();
        logLoadFailure(loaderError ? loaderError : std::string());
        return nullptr;
    }
    return factory->createToolServer();
}

CaToolList* CaToolList::getTheToolList()
{
    if (!ourDefaultToolListPointer)
        ourDefaultToolListPointer = new CaToolList();
    return ourDefaultToolListPointer;
}

CaRigidBody* CaToolList::getTracker()
{
    if (!ourTracker)
        ourTracker = new CaRigidBody("CAM", 0, 0);
    return ourTracker;
}

int CaToolList::connect(CaToolServer* server)
{
    Lock lock(m_mutex);
    if (!server || !m_server)
        return -1;
    // Only status 0 counts as connected and fills the tool list at once. The caller gets the
    // status of the connection, not that of the rebuild.
    const int status = m_server->connect(server);
    if (status == 0)
        toolChange();
    return status;
}

int CaToolList::connect(const char* host, int port)
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    const int status = m_server->connect(host, port);
    if (status == 0)
        toolChange();
    return status;
}

int CaToolList::disconnect()
{
    Lock lock(m_mutex);
    return m_server ? m_server->disconnect() : -1;
}

bool CaToolList::isConnected()
{
    Lock lock(m_mutex);
    return m_server && m_server->isConnected();
}

// Hands the status back unchanged so that a request can log and return in one statement.
int CaToolList::logGivingUp(const char* operation, int status) const
{
    KRV_ERROR << operation << ": the tool set kept changing; gave up after " << MaxToolSetRestarts
              << " rebuilds (" << CaToolServer::getMessage(status) << ")";
    return status;
}

int CaToolList::getStatus()
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    // With a limit of 8, passes 0 to 7 each rebuild the tool set after a -6, and a -6 on pass 8
    // ends the loop: nine requests, eight rebuilds.
    for (int restarts = 0;; ++restarts) {
        const int status = m_server->getStatus();
        if (status != -6)
            return status;
        if (restarts == MaxToolSetRestarts)
            return logGivingUp("getStatus", status);
        toolChange();
    }
}

int CaToolList::getNumberOfTools() const
{
    Lock lock(m_mutex);
    return m_numberOfTools;
}

CaTool* CaToolList::getTool(int index) const
{
    Lock lock(m_mutex);
    return m_tools[index];
}

CaTool* CaToolList::getTool(const char* name) const
{
    Lock lock(m_mutex);
    const int index = getToolIndex(name);
    return index < 0 ? nullptr : m_tools[index];
}

CaTool* CaToolList::getTool(const std::string& name) const
{
    return getTool(name.c_str());
}

// Returns the first match in list order when several tools share a type, and null when there is
// none.
CaTool* CaToolList::getToolByType(unsigned char type) const
{
    Lock lock(m_mutex);
    for (int i = 0; i < m_numberOfTools; ++i) {
        if (m_tools[i]->getType() == type)
            return m_tools[i];
    }
    return nullptr;
}

// Takes no lock itself; the callers here already hold it. The first tool with the name wins, and a
// null name gives -1, which getTool() turns into a null pointer.
int CaToolList::getToolIndex(const char* name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < m_numberOfTools; ++i) {
        if (std::strcmp(m_tools[i]->getName(), name) == 0)
            return i;
    }
    return -1;
}

int CaToolList::findTool(CaTool* const* tools, int count, const CaTool& tool)
{
    for (int i = 0; i < count; ++i) {
        if (tools[i]->equals(tool))
            return i;
    }
    return -1;
}

int CaToolList::findTool(std::vector<CaTool*> tools, const CaTool& tool)
{
    return findTool(tools.data(), static_cast<int>(tools.size()), tool);
}

int CaToolList::setReference(CaRigidBody* body)
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    // Choosing the current reference again succeeds without asking the server and without a
    // signal.
    if (body == m_reference)
        return 0;
    const int status = m_server->setReference(body ? body->getName() : "");
    // A refusal leaves the old reference in place, so m_reference changes only after the server
    // has accepted the new one. A null body is allowed and is then stored as null.
    if (status < 0)
        return status;
    m_reference = body;
    emit ReferenceChangedSIG();
    return status;
}

int CaToolList::setNearestTypes(const unsigned char* types, int count)
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    bool flags[CaToolServer::NumberOfToolTypes] = {};
    for (int i = 0; types && i < count; ++i)
        flags[types[i]] = true;
    return m_server->setNearestTypes(flags);
}

int CaToolList::getNearestTool(CaTool*& tool)
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    for (int restarts = 0;; ++restarts) {
        char name[CaToolServer::NameSize] = {};
        Vector3d imags[CaToolServer::MaxImags];
        int unused = 0;
        const int status = m_server->getNearestTool(name, imags, &unused);
        terminate(name);
        // The limit is part of this condition, so the last -6 falls through to the error branch,
        // which clears the caller's pointer before giving up.
        if (status == -6 && restarts < MaxToolSetRestarts) {
            toolChange();
            continue;
        }
        if (status < 0) {
            tool = nullptr;
            return status == -6 ? logGivingUp("getNearestTool", status) : status;
        }
        const int index = getToolIndex(name);
        // The server may name a tool this list does not hold, for instance one ignored during a
        // rebuild; -11 reports that, and the caller's pointer is cleared.
        if (index < 0) {
            KRV_ERROR << "Tool not in list: name=\"" << name << "\"";
            tool = nullptr;
            return -11;
        }
        m_tools[index]->setImags(imags);
        tool = m_tools[index];
        return 0;
    }
}

// The port is not used here; toolChange() plugs the tool once it is filled in. Subclasses can
// override this to supply their own tool type. The list takes ownership of the result, and a null
// result drops the reported tool.
CaTool* CaToolList::createTool(const char* name, unsigned char type, int, int numberOfImags,
                               int numberOfReals)
{
    if (!m_server)
        return nullptr;
    return new CaTool(m_server.get(), name, type, numberOfImags, numberOfReals);
}

// Reads the server's whole report and builds the new set beside the old one, reusing a current
// tool first, then an unplugged one, and creating a tool only if neither matches. For example,
// with A, B, C in the list and a report of C, D, A, the new order is C, D, A; D is new and B moves
// to m_unplugged. Indices and tool order therefore do not survive a rebuild.
int CaToolList::toolChange()
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    bool seen[MaxTools] = {};
    CaTool* newTools[MaxTools] = {};
    int placed = 0;
    bool reportedOverflow = false;

    int status = m_server->requestToolInfo();
    // Status 1 delivers a tool, while -16 and -15 skip one entry and keep reading. Any other
    // status ends the report and becomes the return value.
    while (status == 1 || status == -16 || status == -15) {
        char name[CaToolServer::NameSize] = {};
        char owner[CaToolServer::OwnerSize] = {};
        Vector3d imags[CaToolServer::MaxImags];
        Vector3d reals[CaToolServer::MaxReals];
        clearPoints(imags);
        clearPoints(reals);
        unsigned char type = 0;
        int port = CaTool::NOPORT;
        int numberOfImags = 0;
        int numberOfReals = 0;
        int identifier = 0;
        int calibrationStartIndex = -1;
        int calibrationDate = 0;
        int numberOfPlugs = 0;
        status = m_server->receiveToolInfo(name, &type, &port, &numberOfImags, &numberOfReals, imags, reals,
                                           &identifier, owner, &calibrationStartIndex, &calibrationDate,
                                           &numberOfPlugs);
        if (status != 1)
            continue;
        terminate(name);
        terminate(owner);
        // The counts size the tool built below and must fit the fixed buffers, so a bad entry is
        // dropped before either is used.
        if (numberOfImags < 0 || numberOfImags > CaToolServer::MaxImags || numberOfReals < 0
            || numberOfReals > CaToolServer::MaxReals) {
            KRV_ERROR << "Ignored tool \"" << name << "\": " << numberOfReals << " real and " << numberOfImags
                      << " imaginary points exceed the limits";
            continue;
        }
        // Reading goes on past the limit so that the server's report is still consumed to its end;
        // the flag keeps the log to one message per rebuild.
        if (placed == MaxTools) {
            if (!reportedOverflow)
                KRV_ERROR << "The tool server reports more than " << MaxTools << " tools; the extra ones are ignored";
            reportedOverflow = true;
            continue;
        }

        // A temporary without a server, made only so that equals() can compare the report with
        // existing tools.
        CaTool reported(nullptr, name, type, numberOfImags, numberOfReals);
        reported.setRigReals(reals);
        reported.setRigImags(imags);

        CaTool* tool = nullptr;
        bool replug = false;
        // A tool already placed in this rebuild is not matched again: two
        // reports of equal geometry are two tools, never one object twice.
        int index = -1;
        for (int i = 0; i < m_numberOfTools && index < 0; ++i) {
            if (!seen[i] && m_tools[i]->equals(reported))
                index = i;
        }
        if (index >= 0) {
            seen[index] = true;
            tool = m_tools[index];
        } else {
            const int unpluggedIndex = findTool(m_unplugged, reported);
            if (unpluggedIndex >= 0) {
                tool = m_unplugged[unpluggedIndex];
                // Ownership moves back to the active array, so the entry must leave m_unplugged or
                // the destructor would delete the tool twice.
                m_unplugged.erase(m_unplugged.begin() + unpluggedIndex);
                replug = true;
            }
        }
        if (tool) {
            tool->setRigReals(reals);
            tool->setRigImags(imags);
            // Later answers from the server are assigned by name, so a reused tool has to take the
            // name of the current report.
            tool->setName(name);
            if (replug)
                tool->plug(port);
        } else {
            tool = createTool(name, type, port, numberOfImags, numberOfReals);
            if (!tool)
                continue;
            // Tools belong to the list's thread, whichever thread rebuilt the set.
            if (tool->thread() != thread())
                tool->moveToThread(thread());
            tool->setRigReals(reals);
            tool->setRigImags(imags);
            // The cast gives null for the plain CaTool that this class creates; the extra data
            // reaches only tools from an overriding createTool().
            if (auto* initializable = qobject_cast<CaInitializableTool*>(tool)) {
                initializable->setIdentifier(identifier);
                initializable->setOwnerName(owner);
                initializable->setCalibrationStartIndex(calibrationStartIndex);
                initializable->setCalibrationDate(calibrationDate);
                initializable->setNumberOfPlugs(numberOfPlugs);
            }
            // Plugging comes last, so whatever reacts to it finds the points and the calibration
            // data already set.
            tool->plug(port);
        }
        newTools[placed++] = tool;
    }

    // This must run before the copy below overwrites the old array, or the tools missing from the
    // report would be lost. A report without entries unplugs the whole set.
    for (int i = 0; i < m_numberOfTools; ++i) {
        if (!seen[i]) {
            m_unplugged.push_back(m_tools[i]);
            m_tools[i]->unplug();
        }
    }
    // Copying all MaxTools slots also resets those past the new count to null.
    std::copy(newTools, newTools + MaxTools, m_tools);
    m_numberOfTools = placed;
    // Emitted with the mutex still held; a slot called directly on this thread can use the list
    // because the mutex is recursive.
    emit ToolSetChangedSIG();
    return status;
}

int CaToolList::updateAllImags()
{
    return updateAllPoints(false);
}

int CaToolList::updateAllReals()
{
    return updateAllPoints(true);
}

int CaToolList::updateAllPoints(bool reals)
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    const char* operation = reals ? "updateAllReals" : "updateAllImags";
    for (int restarts = 0;; ++restarts) {
        // The flags go by position in m_tools, so they start afresh on each pass: a rebuild may
        // have put another tool at the same index.
        bool updated[MaxTools] = {};
        int status = reals ? m_server->requestAllReals() : m_server->requestAllImags();
        bool restart = false;
        for (;;) {
            char name[CaToolServer::NameSize] = {};
            Vector3d points[CaToolServer::MaxReals];
            clearPoints(points);
            int unused = 0;
            status = reals ? m_server->receiveNextReals(name, points, &unused)
                           : m_server->receiveNextImags(name, points, &unused);
            terminate(name);
            // Status -10 passes over a single entry; the remaining tools are still read.
            if (status == -10)
                continue;
            if (status == -6) {
                restart = true;
                break;
            }
            if (status != 1)
                break;
            const int index = getToolIndex(name);
            if (index < 0)
                continue;
            if (reals)
                m_tools[index]->setReals(points);
            else
                m_tools[index]->setImags(points);
            updated[index] = true;
        }
        if (restart) {
            if (restarts == MaxToolSetRestarts)
                return logGivingUp(operation, status);
            toolChange();
            continue;
        }
        // This also runs when reading stopped on an error, so tools that were not reached do not
        // go on showing old points as valid.
        for (int i = 0; i < m_numberOfTools; ++i) {
            if (updated[i])
                continue;
            if (reals)
                m_tools[i]->setRealsInvalid();
            else
                m_tools[i]->setImagsInvalid();
        }
        return status;
    }
}

int CaToolList::updateAllTransforms(bool notify)
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    for (int restarts = 0;; ++restarts) {
        bool updated[MaxTools] = {};
        int status = m_server->requestAllTransforms();
        bool restart = false;
        for (;;) {
            char name[CaToolServer::NameSize] = {};
            double rotation[3][3] = {};
            double translation[3] = {0.0, 0.0, 0.0};
            status = m_server->receiveNextTransform(name, rotation, translation);
            terminate(name);
            if (status == -10)
                continue;
            if (status == -6) {
                restart = true;
                break;
            }
            if (status != 1)
                break;
            const int index = getToolIndex(name);
            if (index < 0)
                continue;
            // Stored without notification, so that observers hear of the new poses only after the
            // whole report is in.
            m_tools[index]->setTransform(Matrix3x3(rotation), Vector3d(translation), false);
            updated[index] = true;
        }
        if (restart) {
            if (restarts == MaxToolSetRestarts)
                return logGivingUp("updateAllTransforms", status);
            toolChange();
            // A rebuilt tool set is always announced.
            notify = true;
            continue;
        }
        if (notify) {
            // Invalidation finishes for the whole list before the first notification, so an
            // observer that looks at another tool does not find an outdated pose marked valid.
            for (int i = 0; i < m_numberOfTools; ++i) {
                if (!updated[i])
                    m_tools[i]->setTransformInvalid();
            }
            for (int i = 0; i < m_numberOfTools; ++i)
                m_tools[i]->notifyAboutNewTransformation();
        }
        return status;
    }
}

int CaToolList::updateAllTransformsAndImags()
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    // No imaginary points are requested from the server here; they are computed from the poses
    // this call has just updated.
    const int status = updateAllTransforms(true);
    for (int i = 0; i < m_numberOfTools; ++i) {
        CaTool* tool = m_tools[i];
        if (!tool->isTransformValid()) {
            tool->setImagsInvalid();
            continue;
        }
        Vector3d points[CaToolServer::MaxImags];
        const int count = std::min(tool->getNumberOfImags(), CaToolServer::MaxImags);
        // Turns a point from the tool's own frame into camera coordinates, rotating first and then
        // translating. With no rotation and a translation of (10, 0, 0), the rig point (0, 0, 100)
        // becomes (10, 0, 100).
        for (int p = 0; p < count; ++p)
            points[p] = tool->getRotation() * tool->getRigImag(p) + tool->getTranslation();
        tool->setImags(points);
    }
    return status;
}
