#pragma once

#include "krvNavigationExport.h"

// Kinds of tracked tools as the tool server numbers them.
class KRV_NAVIGATION_EXPORT CaToolType
{
public:
    enum ToolType : unsigned char {
        Pointer = 0,
        CalibrationBlock = 12,
        CalibrationDevice = 13,
        VerificationDevice = 14,
        Drill = 16,
        DrillGuide = 17,
        Reference = 99,
        FirstCalibrateable = 100,
        LastCalibrateable = 105,
    };

    static bool isCalibrateable(unsigned char type);
    static bool isVerifyable(unsigned char type);
};
