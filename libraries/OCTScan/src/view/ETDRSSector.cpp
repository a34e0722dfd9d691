#include "view/ETDRSSector.h"

#include "data/OCTMetaInfoKeys.h"

#include <cmath>

namespace krv::oct {

ETDRSSector::Id ETDRSSector::of(const CoordOnLocalizer& position, const CoordOnLocalizer& fovea, bool rightEye)
{
    const double dx = position.x - fovea.x;
    const double dy = position.y - fovea.y;
    const double d2 = dx * dx + dy * dy;
    if (d2 <= double(centreLimit))
        return Centre;
    const bool inner = d2 <= double(innerLimit);
    // Beyond the grid, or no distance at all (a position that is not a number).
    if (!inner && !(d2 <= double(outerLimit)))
        return Outside;

    // |dy| > |dx| is |dy / dx| > 1 without the division, and true for dx = 0.
    if (std::fabs(dy) > std::fabs(dx)) {
        if (dy > 0.0)
            return inner ? I1 : I2;
        return inner ? S1 : S2;
    }
    const double mirror = rightEye ? -1.0 : 1.0;
    if (mirror * dx > 0.0)
        return inner ? T1 : T2;
    return inner ? N1 : N2;
}

bool ETDRSSector::isRightEye(const OCTScanPtr& scan)
{
    if (!scan || scan->getNrOfBScans() == 0)
        return false;
    const BScanPtr first = scan->getBScan(0);
    return first && first->getMetaInfo().value(BScanMetaKey::Laterality).toString() == QLatin1String("R");
}

QString ETDRSSector::name(int id)
{
    static const char* const names[count] = {"C", "N1", "N2", "S1", "S2", "I1", "I2", "T1", "T2"};
    if (id < 0 || id >= count)
        return QString();
    return QString::fromLatin1(names[id]);
}

int ETDRSSector::tableColumn(int id)
{
    // The table reads C, nasal, superior, temporal, inferior.
    static const int columns[count] = {0, 1, 2, 3, 4, 7, 8, 5, 6};
    if (id < 0 || id >= count)
        return -1;
    return columns[id];
}

} // namespace krv::oct
