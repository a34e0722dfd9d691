/*
 * Adds to a tool the identifier, owner, calibration and plug data that initialize() sends together
 * with its port, type and geometry. The setters only store values locally. Normal info travels
 * separately: writeNormalInfo() sends it and readNormalInfo() replaces the stored values.
 */
#pragma once

#include "krvNavigationExport.h"

#include "TSLib/CaTool.h"

#include <memory>
#include <string>

class CaNormalInfo;

// A tool with the data needed to define it on the server.
class KRV_NAVIGATION_EXPORT CaInitializableTool : public CaTool
{
    Q_OBJECT

public:
    CaInitializableTool(CaToolServer* server, const char* name, unsigned char type, int numberOfImags,
                        int numberOfReals);
    // Must be defined where CaNormalInfo is complete, because destroying the unique_ptr deletes
    // the info.
    ~CaInitializableTool() override;

    int getIdentifier() const { return m_identifier; }
    void setIdentifier(int identifier) { m_identifier = identifier; }
    // Null when no owner is set.
    const char* getOwnerName() const { return m_hasOwner ? m_ownerName.c_str() : nullptr; }
    void setOwnerName(const char* ownerName);
    int getCalibrationStartIndex() const { return m_calibrationStartIndex; }
    void setCalibrationStartIndex(int index) { m_calibrationStartIndex = index; }
    int getCalibrationDate() const { return m_calibrationDate; }
    void setCalibrationDate(int date) { m_calibrationDate = date; }
    int getNumberOfPlugs() const { return m_numberOfPlugs; }
    void setNumberOfPlugs(int count) { m_numberOfPlugs = count; }
    // Null until an info is set or read; the tool keeps ownership.
    CaNormalInfo* getNormalInfo() const { return m_normalInfo.get(); }
    void setNormalInfo(const CaNormalInfo* info);

    int initialize();
    int readNormalInfo();
    int writeNormalInfo();

private:
    int m_identifier = 0;
    std::string m_ownerName;
    // Needed because m_ownerName is empty both for an empty owner name and for none.
    bool m_hasOwner = false;
    int m_calibrationStartIndex = -1;
    int m_calibrationDate = 0;
    int m_numberOfPlugs = 0;
    std::unique_ptr<CaNormalInfo> m_normalInfo;
};
