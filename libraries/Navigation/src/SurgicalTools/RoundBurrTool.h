#pragma once

#include "krvNavigationExport.h"

#include "SurgicalTools/SurgicalTool.h"
#include "Vector3d.h"

// A burr whose rigid-body imaginary point 0 is the centre of its head and
// imaginary point 1 a point on its axis.
class KRV_NAVIGATION_EXPORT RoundBurrTool : public SurgicalTool
{
    Q_OBJECT

public:
    RoundBurrTool();
    RoundBurrTool(const RoundBurrTool& other);
    ~RoundBurrTool() override;

    double getRadius() const { return m_radius; }
    // Moves imaginary point 0 by the radius towards imaginary point 1, from
    // wherever it is now; a radius not greater than 0 marks it unset (-1).
    void setRadius(const double& radius);
    Vector3d getBurrPosition(SurgicalTool* reference);
    bool setAxis(const Vector3d& first, const Vector3d& second);

signals:
    void toolRecalibratedSIG();
    void burrRadiusChangedSIG(int radius);

private:
    double m_radius = -1.0;
};
