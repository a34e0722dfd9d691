#pragma once

#include "TSLib/Toollist.h"
#include "krvNavigationExport.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A tool list without a camera: plays a tool log back, one recorded sample
// every 50 ms, and at the end of the file stops ("single play") or starts
// over with the first sample ("auto repeat").
class KRV_NAVIGATION_EXPORT ReplayTL : public Toollist
{
    Q_OBJECT

public:
    ReplayTL(const std::string& file, bool autoRepeat);
    ~ReplayTL() override;

    // Opens the file, reads its first tool list and sample and starts the
    // replay timer in the list's thread; false (and not replaying) when the
    // file is missing, not a tool log or holds no complete sample.
    bool startReplay() override;
    void stopReplay() override;
    bool isReplaying() const { return m_replaying; }

    void enableSwitchStateNotification() override;
    // A replay cannot make tools: always null.
    Tool* _createTool(int ID, int GID, const std::string& name, const std::string& owner, int type,
                      int startCalibrationPoint, int calibrationDate, std::vector<Vector3d> realMarkers,
                      std::vector<Vector3d> imaginaryMarkers, int numberOfJacks, bool flag) override;
    bool _initTool(unsigned int slot, Tool* tool) override;
    bool _loadTool(Tool* tool) override;
    bool _updateCalibration(Tool* tool) override;
    void _requestSwitch(int& number, bool& state) override;
    void _getSwitchState(int& number, bool& state) override;

public slots:
    // One replay tick.
    void doReplay();

protected:
    bool refreshToollistContent();
    bool refreshToolPosContent();
    void handleFileEnd();

private:
    void closeFile();
    void failStart(const char* message);
    // -1 at the end of the file.
    int readTag();
    // What the file holds after the read position (it may still grow while
    // a recording goes on).
    std::uint64_t remainingBytes() const;

    bool m_autoRepeat = false;
    bool m_replaying = false;
    std::FILE* m_file = nullptr;
    std::string m_fileName;
    // The first position record, where auto repeat goes on.
    long m_startOffset = 0;
    // A later tool-list record replaced the tools of the first one: auto
    // repeat must read the first one again before its samples fit.
    bool m_toolsChanged = false;
    QTimer* m_replayTimer = nullptr;
};
