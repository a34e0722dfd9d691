#pragma once

#include "krvNavigationExport.h"

class Vector3d;

// The client's interface to a tracking tool server, implemented by the
// client-interface plug-in. Statuses: 0 and 1 success, negative failures
// (see getMessage). Output arrays are filled by the plug-in; names are
// NUL-terminated. The order of the operations is the plug-in's binary
// interface: never reorder or insert.
class KRV_NAVIGATION_EXPORT CaToolServer
{
public:
    // Limits every plug-in respects.
    static constexpr int MaxTools = 32;
    static constexpr int MaxReals = 32;
    static constexpr int MaxImags = 8;
    static constexpr int NameSize = 32;    // 31 characters and the NUL
    static constexpr int OwnerSize = 1024; // 1023 characters and the NUL
    static constexpr int NumberOfToolTypes = 256;

    virtual ~CaToolServer();

    // 1 to 3: not used by the client.
    virtual int getProtocolVersion() = 0;
    virtual int setClientName(const char* name) = 0;
    virtual int ping() = 0;
    // 4 to 6
    virtual int connect(CaToolServer* server) = 0;
    virtual int connect(const char* host, int port) = 0;
    virtual int disconnect() = 0;
    // 7, 8
    virtual int requestToolInfo() = 0;
    virtual int receiveToolInfo(char* name, unsigned char* type, int* port, int* numberOfImags,
                                int* numberOfReals, Vector3d* imags, Vector3d* reals, int* identifier,
                                char* ownerName, int* calibrationStartIndex, int* calibrationDate,
                                int* numberOfPlugs) = 0;
    // 9 to 12
    virtual int requestAllImags() = 0;
    virtual int receiveNextImags(char* name, Vector3d* imags, int* unused) = 0;
    virtual int requestAllReals() = 0;
    virtual int receiveNextReals(char* name, Vector3d* reals, int* unused) = 0;
    // 13 to 16 (14 and 16 not used by the client)
    virtual int getToolReals(const char* name, Vector3d* reals, int* unused, float* rms) = 0;
    virtual int getToolNumberOfReals(const char* name, int* numberOfReals) = 0;
    virtual int getToolImags(const char* name, Vector3d* imags, int* unused, float* rms) = 0;
    virtual int getToolNumberOfImags(const char* name, int* numberOfImags) = 0;
    // 17 to 19
    virtual int setReference(const char* name) = 0;
    virtual int setNearestTypes(const bool* typeFlags) = 0;
    virtual int getNearestTool(char* name, Vector3d* imags, int* unused) = 0;
    // 20 to 23 (21 not used by the client)
    virtual int requestAllTransforms() = 0;
    virtual int requestTransform(const char* name) = 0;
    virtual int receiveNextTransform(char* name, double (*rotation)[3], double* translation) = 0;
    virtual int getToolTransform(const char* name, double (*rotation)[3], double* translation,
                                 float* rms) = 0;
    // 24 to 29 (24, 26, 27 and 29 not used by the client)
    virtual int getReference(char* name) = 0;
    virtual int calibrate(const char* name, const Vector3d* imags, int numberOfImags) = 0;
    virtual int verify(const char* name) = 0;
    virtual int setTimeout(int milliseconds) = 0;
    virtual int getStatus() = 0;
    virtual int reset() = 0;
    // 30 to 33
    virtual int writeNormalInfo(const char* name, const Vector3d* normals, int numberOfNormals,
                                int markerAngleLimit, int minMarkerVisible, double max3DError,
                                double maxRMSError) = 0;
    virtual int readNormalInfo(const char* name, Vector3d* normals, int* unused, int* markerAngleLimit,
                               int* minMarkerVisible, double* max3DError, double* maxRMSError) = 0;
    virtual int initializeTool(int port, const char* name, unsigned char type, const Vector3d* reals,
                               int numberOfReals, const Vector3d* imags, int numberOfImags,
                               int identifier, const char* ownerName, int calibrationStartIndex,
                               int calibrationDate, int numberOfPlugs) = 0;
    virtual bool isConnected() = 0;

    // The text of a status; an unknown status is logged and answered with a
    // generic text.
    static const char* getMessage(int status);

protected:
    CaToolServer() = default;
    CaToolServer(const CaToolServer&) = default;
    CaToolServer& operator=(const CaToolServer&) = default;
};
