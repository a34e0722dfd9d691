#pragma once

#include "Data/TrackableData.h"
#include "Vector3d.h"
#include "krvCoreExport.h"

// A straight trajectory: start point, end point and diameter, each valid once
// it was set. Only valid values are stored.
class KRV_CORE_EXPORT TrajectoryData : public TrackableData
{
public:
    TrajectoryData();
    TrajectoryData(const TrajectoryData& other);
    TrajectoryData& operator=(const TrajectoryData& other);
    ~TrajectoryData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    void setStartPoint(const Vector3d& point);
    void setEndPoint(const Vector3d& point);
    void setDiameter(double diameter);
    // Drops the start point only.
    void setInvalid();

    // The stored values, valid or not.
    const Vector3d& getStartPoint() const { return m_startPoint; }
    const Vector3d& getEndPoint() const { return m_endPoint; }
    double getDiameter() const { return m_diameter; }
    // All three values set, and start and end apart.
    bool isValid() const;

protected:
    using TrackableData::doLoad;
    using TrackableData::doSave;
    // Both stop at the first attribute that fails.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    Vector3d m_startPoint;
    Vector3d m_endPoint;
    double m_diameter = 0.0;
    bool m_startPointValid = false;
    bool m_endPointValid = false;
    bool m_diameterValid = false;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createTrajectoryDataFactory();
