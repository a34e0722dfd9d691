#pragma once

#include "DataItems/PointsCollectionData.h"
#include "Vector3d.h"
#include "krvCoreExport.h"

#include <string>
#include <vector>

// A point cloud, recorded while a tool turns about a fixed point, and that
// point with its distance, fitted as the centre and radius of a sphere. The
// fit is redone lazily after addPoint; points added through the collection's
// own operations do not call for it.
class KRV_CORE_EXPORT PivotingPointData : public krv::PointsCollectionData
{
public:
    static const char* const PIVOTING_POINT_CHANGED;

    PivotingPointData();
    // Copies the points and fits them anew.
    PivotingPointData(const PivotingPointData& other);
    // Takes the points and fits them; with fewer than three the previous fit
    // stays.
    PivotingPointData& operator=(const PivotingPointData& other);
    ~PivotingPointData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    bool addPoint(const Vector3d& point, const std::string& name);
    // Fits a sphere to the points; false for fewer than three.
    bool updatePivotingPoint();
    bool getPivotingPoint(Vector3d& point);
    // The last fitted radius (0 before any fit).
    double getRadius();
    bool getPointCloud(std::vector<Vector3d>& points) const;

protected:
    using krv::PointsCollectionData::doLoad;
    using krv::PointsCollectionData::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // A fit stored as not valid is redone.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    // Centre of the points' bounding box and half its largest extent.
    static void calculateStartValues(const Vector3d* points, int count, Vector3d& centre, double& radius);

    Vector3d m_pivotingPoint;
    bool m_valid = false;
    double m_radius = 0.0;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createPivotingPointDataFactory();
