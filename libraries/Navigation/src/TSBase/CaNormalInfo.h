#pragma once

#include "krvNavigationExport.h"

#include "Vector3d.h"

#include <vector>

// Marker normals of a tool and the limits within which the server counts a
// marker as seen.
class KRV_NAVIGATION_EXPORT CaNormalInfo
{
public:
    explicit CaNormalInfo(int numberOfNormals);
    CaNormalInfo(const CaNormalInfo& other) = default;
    CaNormalInfo& operator=(const CaNormalInfo& other) = default;
    virtual ~CaNormalInfo();

    const Vector3d* getNormals() const { return m_normals.data(); }
    const Vector3d& getNormal(int index) const { return m_normals[index]; }
    void setNormal(int index, const Vector3d& normal) { m_normals[index] = normal; }
    // Copies as many normals as this object holds.
    void setNormals(const Vector3d* normals);
    int getNumberOfNormals() const { return static_cast<int>(m_normals.size()); }
    // Keeps the leading normals; new ones are zero.
    void setNumberOfNormals(int numberOfNormals);

    double getMarkerAngleLimit() const { return m_markerAngleLimit; }
    void setMarkerAngleLimit(double limit) { m_markerAngleLimit = limit; }
    int getMinMarkerVisible() const { return m_minMarkerVisible; }
    void setMinMarkerVisible(int count) { m_minMarkerVisible = count; }
    double getMax3DError() const { return m_max3DError; }
    void setMax3DError(double error) { m_max3DError = error; }
    double getMaxRMSError() const { return m_maxRMSError; }
    void setMaxRMSError(double error) { m_maxRMSError = error; }

private:
    std::vector<Vector3d> m_normals;
    double m_markerAngleLimit = 70.0;
    int m_minMarkerVisible = 3;
    double m_max3DError = 1.0;
    double m_maxRMSError = 1.0;
};
