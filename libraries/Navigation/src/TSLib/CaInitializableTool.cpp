/*
 * Passes a tool's definition and its marker normals between this object and the tool server. The
 * methods that talk to the server check their local preconditions first and return a negative
 * status without calling it when one fails: -11 for an unplugged tool or missing normal info, -1
 * when there is no server. Otherwise the server's own status is returned.
 */
#include "TSLib/CaInitializableTool.h"

#include "Base/LogLine.h"
#include "TSBase/CaNormalInfo.h"
#include "TSClientInterface/CaToolServer.h"

#include <algorithm>

CaInitializableTool::CaInitializableTool(CaToolServer* server, const char* name, unsigned char type,
                                         int numberOfImags, int numberOfReals)
    : CaTool(server, name, type, numberOfImags, numberOfReals)
{
}

CaInitializableTool::~CaInitializableTool() = default;

// Null removes the owner, while an empty string sets an owner with no text; m_hasOwner keeps the
// two apart.
void CaInitializableTool::setOwnerName(const char* ownerName)
{
    // This compares pointers, not text: passing back the pointer from getOwnerName() changes
    // nothing.
    if (ownerName && m_hasOwner && ownerName == m_ownerName.c_str())
        return;
    m_hasOwner = ownerName != nullptr;
    m_ownerName = ownerName ? ownerName : "";
}

// Copies the values, so the caller keeps its own object. An existing info is overwritten in place,
// which keeps pointers from getNormalInfo() usable; null destroys it and ends their validity.
void CaInitializableTool::setNormalInfo(const CaNormalInfo* info)
{
    if (!info)
        m_normalInfo.reset();
    else if (!m_normalInfo)
        m_normalInfo = std::make_unique<CaNormalInfo>(*info);
    else if (info != m_normalInfo.get())
        *m_normalInfo = *info;
}

int CaInitializableTool::initialize()
{
    if (!isPlugged()) {
        KRV_ERROR << "attempt to initialize a non-plugged tool.";
        return -11;
    }
    CaToolServer* server = getToolServer();
    if (!server)
        return -1;
    // Sends the fixed geometry of the rigid body, not the last measured points. The owner name may
    // be null here.
    return server->initializeTool(getPortNumber(), getName(), getType(), getRigReals(), getNumberOfReals(),
                                  getRigImags(), getNumberOfImags(), m_identifier, getOwnerName(),
                                  m_calibrationStartIndex, m_calibrationDate, m_numberOfPlugs);
}

int CaInitializableTool::readNormalInfo()
{
    CaToolServer* server = getToolServer();
    if (!server)
        return -1;
    Vector3d normals[CaToolServer::MaxReals];
    int unused = 0;
    int angleLimit = 0;
    int minVisible = 0;
    double max3DError = 0.0;
    double maxRMSError = 0.0;
    const int status = server->readNormalInfo(getName(), normals, &unused, &angleLimit, &minVisible,
                                              &max3DError, &maxRMSError);
    // Everything was read into locals, so a failed read leaves the stored normal info untouched.
    if (status < 0)
        return status;
    // The first read sizes the info by the tool's marker count, at most 32. Later reads keep the
    // existing size: an info with 4 normals takes just the first 4 from the buffer.
    if (!m_normalInfo)
        m_normalInfo = std::make_unique<CaNormalInfo>(std::min(getNumberOfReals(), CaToolServer::MaxReals));
    // The buffer holds at most MaxReals normals, whatever the info was sized to.
    const int count = std::min(m_normalInfo->getNumberOfNormals(), CaToolServer::MaxReals);
    for (int i = 0; i < count; ++i)
        m_normalInfo->setNormal(i, normals[i]);
    m_normalInfo->setMarkerAngleLimit(angleLimit);
    m_normalInfo->setMinMarkerVisible(minVisible);
    m_normalInfo->setMax3DError(max3DError);
    m_normalInfo->setMaxRMSError(maxRMSError);
    return status;
}

int CaInitializableTool::writeNormalInfo()
{
    if (!m_normalInfo) {
        KRV_ERROR << "writeNormalInfo(): no normal info defined.";
        return -11;
    }
    if (!isPlugged()) {
        KRV_ERROR << "writeNormalInfo(): attempt to add normals vectors to a non-plugged tool.";
        return -11;
    }
    CaToolServer* server = getToolServer();
    if (!server)
        return -1;
    // The interface takes the angle limit as an integer, so the cast drops the fraction: 72.5 is
    // sent as 72.
    return server->writeNormalInfo(getName(), m_normalInfo->getNormals(), m_normalInfo->getNumberOfNormals(),
                                   static_cast<int>(m_normalInfo->getMarkerAngleLimit()),
                                   m_normalInfo->getMinMarkerVisible(), m_normalInfo->getMax3DError(),
                                   m_normalInfo->getMaxRMSError());
}
