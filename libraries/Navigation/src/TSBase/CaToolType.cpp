/*
 * Decides from the type number alone whether a tool can be calibrated or verified; both answers
 * share one range check, 100 to 105 inclusive.
 */
#include "TSBase/CaToolType.h"

namespace {

bool isCalibrationRange(unsigned char type)
{
    return type >= CaToolType::FirstCalibrateable && type <= CaToolType::LastCalibrateable;
}

} // namespace

bool CaToolType::isCalibrateable(unsigned char type)
{
    return type == CalibrationBlock || type == CalibrationDevice || isCalibrationRange(type);
}

bool CaToolType::isVerifyable(unsigned char type)
{
    switch (type) {
    case Pointer:
    case CalibrationBlock:
    case CalibrationDevice:
    case VerificationDevice:
    case Drill:
    case DrillGuide:
    case Reference:
        return true;
    // So 102 is accepted through the range, while 106 is not.
    default:
        return isCalibrationRange(type);
    }
}
