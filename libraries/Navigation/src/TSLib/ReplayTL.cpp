#include "TSLib/ReplayTL.h"

#include "Base/Exception.h"
#include "Base/LogLine.h"
#include "TSLib/Tool.h"
#include "TSLib/ToolLogFormat.h"

#include <QMetaObject>
#include <QTimer>

#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <memory>

namespace fmt = ToolLogFormat;

namespace {

constexpr int replayInterval = 50; // ms

} // namespace

ReplayTL::ReplayTL(const std::string& file, bool autoRepeat)
    : Toollist(1), m_autoRepeat(autoRepeat), m_fileName(file), m_replayTimer(new QTimer(this))
{
    KRV_ASSERT(connect(m_replayTimer, SIGNAL(timeout()), SLOT(doReplay())));
    KRV_LOG("toolserver") << "ReplayTL constructor (filename: " << m_fileName << ") in "
                          << (autoRepeat ? "auto repeat" : "single play") << " mode.";
}

ReplayTL::~ReplayTL()
{
    stopReplay();
    KRV_LOG("toolserver") << "~ReplayTL() finished";
}

void ReplayTL::enableSwitchStateNotification()
{
}

Tool* ReplayTL::_createTool(int, int, const std::string&, const std::string&, int, int, int, std::vector<Vector3d>,
                            std::vector<Vector3d>, int, bool)
{
    return nullptr;
}

bool ReplayTL::_initTool(unsigned int, Tool*)
{
    return true;
}

bool ReplayTL::_loadTool(Tool*)
{
    return true;
}

bool ReplayTL::_updateCalibration(Tool*)
{
    return true;
}

void ReplayTL::_requestSwitch(int&, bool&)
{
}

void ReplayTL::_getSwitchState(int&, bool&)
{
}

void ReplayTL::closeFile()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void ReplayTL::failStart(const char* message)
{
    KRV_LOG("toolserver") << message << m_fileName << ".\n";
    closeFile();
    m_replaying = false;
}

std::uint64_t ReplayTL::remainingBytes() const
{
    struct stat status{};
    const long position = std::ftell(m_file);
    if (fstat(fileno(m_file), &status) != 0 || position < 0 || status.st_size < position)
        return 0;
    return static_cast<std::uint64_t>(status.st_size - position);
}

int ReplayTL::readTag()
{
    return m_file ? std::fgetc(m_file) : EOF;
}

bool ReplayTL::startReplay()
{
    std::cout << "ReplayTL::_startReplay()" << std::endl;
    if (m_replaying) {
        KRV_LOG("toolserver") << "Replay is already running.\n";
        return false;
    }
    m_file = std::fopen(m_fileName.c_str(), "rb");
    if (!m_file) {
        KRV_LOG("toolserver") << "Error openening replay file name: " << m_fileName << ".\n";
        return false;
    }
    char header[fmt::headerSize];
    if (!fmt::readExactly(m_file, header, sizeof header) || std::memcmp(header, fmt::header, sizeof header) != 0) {
        failStart("Replay error: reading header found in  ");
        return false;
    }
    m_replaying = true;
    m_toolsChanged = false;
    static const char* const noData = "Replay error: not enough valid data frames found in  ";
    if (readTag() != fmt::toolListTag || !refreshToollistContent()) {
        failStart(noData);
        return false;
    }
    // The tools may have changed between the start of the recording and
    // its first sample: a tool-list record follows the first one then, and
    // the samples belong to the last of them.
    m_startOffset = std::ftell(m_file);
    int tag = readTag();
    while (tag == fmt::toolListTag) {
        if (!refreshToollistContent()) {
            failStart(noData);
            return false;
        }
        m_startOffset = std::ftell(m_file);
        tag = readTag();
    }
    if (tag != fmt::positionTag || !refreshToolPosContent()) {
        failStart(noData);
        return false;
    }
    std::cout << "starting replay timer async... " << std::endl;
    // Queued, so that the timer starts in the thread the list lives in by
    // then.
    QMetaObject::invokeMethod(m_replayTimer, "start", Qt::QueuedConnection, Q_ARG(int, replayInterval));
    return true;
}

void ReplayTL::stopReplay()
{
    if (!m_replaying)
        return;
    m_replaying = false;
    m_replayTimer->stop();
    closeFile();
}

void ReplayTL::doReplay()
{
    if (!m_file) {
        KRV_LOG("toolserver") << "Invalid replay handle.\n";
        handleFileEnd();
        return;
    }
    int tag = readTag();
    if (tag == fmt::toolListTag) {
        if (!refreshToollistContent()) {
            handleFileEnd();
            return;
        }
        m_toolsChanged = true;
        tag = readTag();
    }
    // Anything but a position record here is the end of the usable data.
    if (tag != fmt::positionTag || !refreshToolPosContent())
        handleFileEnd();
}

bool ReplayTL::refreshToollistContent()
{
    unsigned char count[4];
    if (!fmt::readExactly(m_file, count, sizeof count))
        return false;
    const std::uint32_t slotCount = fmt::getBE32(count);
    // Every slot takes at least its four marker bytes: a count the rest of
    // the file cannot hold is damage, not a list to allocate.
    if (slotCount == 0 || slotCount > remainingBytes() / fmt::slotMarkerSize)
        return false;

    std::vector<std::shared_ptr<Tool>> tools(slotCount);
    bool result = false;
    for (std::shared_ptr<Tool>& slot : tools) {
        char marker[fmt::slotMarkerSize];
        if (!fmt::readExactly(m_file, marker, sizeof marker))
            return false;
        if (std::memcmp(marker, fmt::occupiedSlot, sizeof marker) != 0)
            continue;
        auto tool = std::make_shared<Tool>(m_file, 1u);
        // A tool that cannot be read leaves the file at a place where its
        // samples cannot be found: the whole record is unusable.
        if (tool->getStatus() != 0)
            return false;
        tool->printTo();
        slot = std::move(tool);
        result = true;
    }
    // The tools are replaced only by a whole record, so a damaged one
    // leaves the replay with the tools its samples belong to.
    if (result)
        replaceTools(std::move(tools));
    return result;
}

bool ReplayTL::refreshToolPosContent()
{
    unsigned char timeStamp[fmt::timeStampSize];
    if (!fmt::readExactly(m_file, timeStamp, sizeof timeStamp))
        return false;
    bool result = false;
    for (const std::shared_ptr<Tool>& tool : shareTools()) {
        if (!tool)
            continue;
        if (!tool->replayToolRTData(m_file))
            return false;
        result = true;
    }
    return result;
}

void ReplayTL::handleFileEnd()
{
    if (m_autoRepeat && m_file) {
        KRV_LOG("toolserver") << "Replay log stream from the beginning.\n";
        // After a later tool-list record the first samples belong to the
        // first tool list again: read it once more.
        std::fseek(m_file, m_toolsChanged ? static_cast<long>(fmt::headerSize) : m_startOffset, SEEK_SET);
        m_toolsChanged = false;
        return;
    }
    KRV_LOG("toolserver") << "Replay log stream - done.\n";
    stopReplay();
}
