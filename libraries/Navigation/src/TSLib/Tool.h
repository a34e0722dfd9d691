#pragma once

#include "Matrix3x3.h"
#include "Vector3d.h"
#include "floatAvg.h"
#include "krvNavigationExport.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// A tracked tool as a camera sees it: a rigid body of markers with its
// geometry and tolerances (descriptive part), its smoothed live pose and
// marker positions (written by the camera plug-in), and its block in the tool
// log. Camera threads, client threads and the logging tick use one tool at
// once: one mutex guards every field that changes after construction.
class KRV_NAVIGATION_EXPORT Tool
{
public:
    // The single-precision -3.0e28 widened to double: an unavailable value.
    static constexpr double invalidValue = static_cast<double>(-3.0e28f);
    static const Vector3d invalidVector;

    Tool(int ID, int GID, const std::string& name, const std::string& label, const std::string& owner,
         int type, int startCalibrationPoint, int calibrationDate, std::vector<Vector3d> realMarkers,
         std::vector<Vector3d> imaginaryMarkers, unsigned int numberOfJacks, unsigned int avgBufferSize);
    // Reads the tool from its block in a tool log; the status is -8 when the
    // block is short or not a well-formed tool.
    Tool(std::FILE* stream, unsigned int avgBufferSize);
    virtual ~Tool();

    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Called before each rebuild of the log block, outside the tool's lock.
    virtual void printTo();
    virtual bool toolCreationComplete();

    // Descriptive part.
    int getStatus() const;
    const std::string& getErrorMsg() const { return m_errorMsg; }
    int getStartMarker() const;
    int getID() const { return m_ID; }
    const std::string& getName() const { return m_name; }
    const std::string& getLabel() const { return m_label; }
    const std::string& getOwner() const { return m_owner; }
    int getCalibrationDate() const { return m_calibrationDate; }
    int getType() const { return m_type; }
    int getStartCalibrationPoint() const { return m_startCalibrationPoint; }
    int getMarkerAngleLimit() const;
    float getMax3D() const;
    float getMaxRMS() const;
    int getMinMarkers() const;
    int getGID() const { return m_GID; }
    unsigned int getNumberOfJacks() const { return m_numberOfJacks; }
    unsigned int getNumberOfRealMarkers() const { return static_cast<unsigned int>(m_realMarkers.size()); }
    unsigned int getNumberOfImaginaryMarkers() const;
    unsigned int getNumberOfNormalVectors() const;

    // Copies, because other threads may grow the lists meanwhile;
    // Tool::invalidVector when i is not below the count.
    Vector3d getRealMarker(unsigned int i) const;
    Vector3d getImaginaryMarker(unsigned int i) const;
    Vector3d getNormalVector(unsigned int i) const;

    void setStatus(int status);
    void setStartMarker(int marker);
    void setMarkerAngleLimit(int limit);
    void setMinMarkers(int count);
    // Tolerances are 0 (none) or from 0.005 to 1.275; other values store 0.
    void setMax3D(float value);
    void setMaxRMS(float value);
    void setNormalVector(unsigned int i, const Vector3d& normal);
    void setImaginaryMarker(unsigned int i, const Vector3d& marker);

    // Live data, written by the camera plug-in.
    void updateRealMarker(unsigned int i, const Vector3d& position);
    // Averaged element by element over the last avgBufferSize updates, then
    // orthonormalised.
    void updateRotation(const Matrix3x3& rotation);
    void updateRotation(const float rotation[3][3]);
    void updateTranslation(const Vector3d& translation);
    // Sets the pose at once, without smoothing (also the invalid pose).
    void updateTransform(const Vector3d& translation, const Matrix3x3& rotation);
    void updateRms(const float& rms);
    void storeCurrentRigidTransform();

    // Live data, read by anyone. The int readers return 0 and leave their
    // outputs alone when the pose (or translation) is not available.
    bool isVisible() const;
    void getRealMarkerPosition(unsigned int i, Vector3d& position) const;
    void getRms(float& rms) const;
    int getRotationMatrix(Matrix3x3& rotation) const;
    int getTransform(Matrix3x3& rotation, Vector3d& translation) const;
    int getStoredTransform(Matrix3x3& rotation, Vector3d& translation) const;
    int getTranslationVector(Vector3d& translation) const;

    // On entry R and t hold the reference's pose in camera coordinates; on
    // success (1) they hold this tool's pose in the reference frame; 0 when
    // this tool is not in view.
    int calculateTransformationToReference(Matrix3x3& R, Vector3d& t) const;
    // As above with the reference tool's pose; -1 when the reference is not
    // in view.
    int calculateTransformationToReference(const Tool* reference, Matrix3x3& R, Vector3d& t) const;
    // The same with the poses stored at the last switch event.
    int calculateStoredTransformationToReference(Matrix3x3& R, Vector3d& t) const;
    int calculateStoredTransformationToReference(const Tool* reference, Matrix3x3& R, Vector3d& t) const;

    // The tool log.
    void logToolContent(std::FILE* stream) const;
    void logToolRTData(std::FILE* stream) const;
    // Reads the next real-time entry into the live data; false on a short read.
    bool replayToolRTData(std::FILE* stream);
    // The number of real markers the log records (at most 32).
    unsigned int getNumberOfLoggedRealMarkers() const;
    // A copy of the current 972-byte log block.
    std::vector<unsigned char> getLogBlock() const;

private:
    using Block = std::array<unsigned char, 972>;

    void createFilters();
    void createRealTimeBuffer();
    void updateLogStream();
    void fillLogBlock(Block& block) const;
    bool readLogBlock(const Block& block);
    static int relativePose(const Matrix3x3& toolRotation, const Vector3d& toolTranslation,
                            Matrix3x3& R, Vector3d& t);

    void lockRead() const { m_mutex.lock(); }
    void unlockRead() const { m_mutex.unlock(); }
    void lockWrite() const { m_mutex.lock(); }
    void unlockWrite() const { m_mutex.unlock(); }

    int m_status = 0;
    std::string m_errorMsg;
    int m_startMarker = 0;
    int m_ID = 0;
    std::string m_label;
    std::string m_name;
    std::string m_owner;
    // Kept for the plug-ins; this library does not read them.
    std::string m_reservedText1 = "------";
    int m_reservedValue1 = 0;
    std::string m_reservedText2 = "------";
    int m_reservedValue2 = 0;
    int m_calibrationDate = 0;
    int m_type = 0;
    int m_startCalibrationPoint = 0;
    int m_markerAngleLimit = 60;
    float m_max3D = 0.0f;
    float m_maxRMS = 0.0f;
    int m_minMarkers = 3;
    int m_GID = 0;
    std::vector<Vector3d> m_normalVectors;
    std::vector<Vector3d> m_realMarkers;
    std::vector<Vector3d> m_imaginaryMarkers;
    unsigned int m_numberOfJacks = 0;

    std::vector<Vector3d> m_realMarkerPositions;
    Matrix3x3 m_rotation;
    std::vector<floatAvg> m_rotationFilters;
    Vector3d m_translation;
    std::vector<floatAvg> m_translationFilters;
    unsigned int m_avgBufferSize = 1;
    float m_rms = 0.0f;
    Matrix3x3 m_storedRotation;
    Vector3d m_storedTranslation;

    mutable std::mutex m_mutex;
    Block m_logBlock{};
    // (logged real markers + 4) x 3 floats of one real-time entry.
    mutable std::vector<unsigned char> m_realTimeBuffer;
    std::size_t m_realTimeBufferSize = 0;
};
