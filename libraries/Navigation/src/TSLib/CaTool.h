#pragma once

#include "krvNavigationExport.h"

#include "Matrix3x3.h"
#include "TSBase/CaClientDataMixin.h"
#include "TSBase/CaRigidBody.h"
#include "TransMatrix3d.h"
#include "Vector3d.h"

#include <QMetaType>

#include <mutex>
#include <vector>

class CaToolServer;

// A tracked rigid body with its measured state (marker and imaginary points
// in camera coordinates, pose, fit error), fetched through the tool server.
// The recursive mutex lets the update loop on one thread and readers on
// another see whole point sets.
class KRV_NAVIGATION_EXPORT CaTool : public CaRigidBody, public CaClientDataMixin
{
    Q_OBJECT

public:
    static constexpr int NOPORT = -1;

    CaTool(CaToolServer* server, const char* name, unsigned char type, int numberOfImags,
           int numberOfReals);
    ~CaTool() override;

    unsigned char getType() const { return m_type; }
    void setType(unsigned char type) { m_type = type; }
    int getPortNumber() const { return m_port; }
    bool isPlugged() const { return m_port != NOPORT; }
    CaToolServer* getToolServer() const { return m_server; }
    const Vector3d* getImags() const { return m_imags.data(); }
    const Vector3d* getReals() const { return m_reals.data(); }
    const Matrix3x3& getRotation() const { return m_rotation; }
    const Vector3d& getTranslation() const { return m_translation; }
    float getRms() const { return m_rms; }
    void setRms(const float& rms) { m_rms = rms; }
    bool isImagsValid() const { return m_imagsValid; }
    bool isRealsValid() const { return m_realsValid; }
    bool isTransformValid() const { return m_transformValid; }
    bool isRmsValid() const { return m_rms >= 0.0F; }
    Vector3d getImag(int index) const;
    // The pose and its validity read as one, for readers on another thread.
    bool getTransform(Matrix3x3& rotation, Vector3d& translation) const;
    Vector3d getReal(int index) const;

    virtual void setImags(const Vector3d* points);
    virtual void setImagsInvalid();
    virtual int updateImags();
    virtual void setReals(const Vector3d* points);
    virtual void setRealsInvalid();
    virtual int updateReals();
    virtual void setTransform(const Matrix3x3& rotation, const Vector3d& translation, bool notify);
    virtual void setTransformInvalid();
    virtual int updateTransform();
    virtual bool equals(const CaTool& other) const;
    virtual void plug(int port);
    virtual void unplug();
    virtual int calibrate();

    // The imaginary points in the frame of the reference tool; no signal.
    int updateImags(CaTool* reference);
    bool hasValidTransformation(bool allRealsVisible);
    int numberOfRealsVisible() const;
    // Whether the camera sees the marker: its position lies nearer than
    // about 3162 units to the camera; false for an index out of range.
    bool isRealVisible(int index) const;
    bool isToolVisible() const;
    void notifyAboutNewTransformation();

signals:
    void ToolPluggedSIG();
    void ToolUnpluggedSIG();
    void RealsUpdatedSIG(bool isValid);
    void ImagsUpdatedSIG(bool isValid);
    void TransformationUpdatedSIG(TransMatrix3d newTransform, bool isValid);

protected:
    void setNumberOfReals(int numberOfReals) override;
    void setNumberOfImags(int numberOfImags) override;

private:
    // Copies at most `available` points of a fixed-size buffer.
    void setImagsBounded(const Vector3d* points, int available);
    static void storePoints(std::vector<Vector3d>& target, bool& valid, const Vector3d* points, int available);

    mutable std::recursive_mutex m_mutex;
    CaToolServer* m_server;
    unsigned char m_type;
    int m_port = NOPORT;
    std::vector<Vector3d> m_imags;
    std::vector<Vector3d> m_reals;
    Matrix3x3 m_rotation;
    Vector3d m_translation;
    float m_rms = -1.0F;
    bool m_imagsValid = false;
    bool m_realsValid = false;
    bool m_transformValid = false;
};

Q_DECLARE_METATYPE(TransMatrix3d)
