#pragma once

#include "krvNavigationExport.h"

#include "SurgicalTools/SurgicalTool.h"
#include "Vector3d.h"

// A tracked guide whose channel a drill snaps onto. Its rigid-body
// imaginary point 1 is the channel's entry, point 0 lies along the channel.
class KRV_NAVIGATION_EXPORT DrillGuide : public SurgicalTool
{
    Q_OBJECT

public:
    DrillGuide();
    ~DrillGuide() override;

    const Vector3d& getDrillAxis() const { return m_drillAxis; }
    const Vector3d& getEntryPoint() const { return m_entryPoint; }

protected slots:
    void rigidBodyAttached(CaTool* body) override;

private:
    Vector3d m_drillAxis;
    Vector3d m_entryPoint;
};
