#pragma once

#include "krvNavigationExport.h"

#include "SurgicalTools/SurgicalTool.h"
#include "Vector3d.h"

// A pointer whose rigid-body imaginary point 0 is its tip.
class KRV_NAVIGATION_EXPORT PointerTool : public SurgicalTool
{
    Q_OBJECT

public:
    PointerTool();
    ~PointerTool() override;

    // The tip in the reference's frame, or in camera coordinates without a
    // reference body; valid or not. Undefined for a pointer without body.
    Vector3d getTipPosition(SurgicalTool* reference);
    // Whether the tip copied to `tip` is valid.
    bool getTipPosition(Vector3d* tip, const SurgicalTool* reference);
};
