#pragma once

#include "data/CoordOnLocalizer.h"
#include "data/OCTScan.h"

#include <QString>

namespace krv::oct {

// The sectors of the ETDRS grid around the fovea: a centre disc of 1 mm
// diameter, an inner ring from 1 to 3 mm and an outer ring from 3 to 6 mm,
// the rings cut by the diagonals into superior, inferior, nasal and
// temporal sectors. In the names the digit 1 marks the inner ring and 2 the
// outer one. The grid drawing and the thickness measurement both place
// positions with this one rule.
class ETDRSSector
{
public:
    // The ids are those of the measurement's sector store.
    enum Id : int {
        Centre = 0,
        N1 = 1,
        N2 = 2,
        S1 = 3,
        S2 = 4,
        I1 = 5,
        I2 = 6,
        T1 = 7,
        T2 = 8,
        Outside = 9,
    };
    // The sectors inside the grid have the ids 0 to count - 1.
    static constexpr int count = 9;

    // Squared radii of the three circles (radii 0.5, 1.5 and 3.0 mm).
    static constexpr float centreLimit = 0.25f;
    static constexpr float innerLimit = 2.25f;
    static constexpr float outerLimit = 9.0f;

    ETDRSSector() = delete;

    // The sector of a position for a grid centred on the fovea. A position
    // on a circle belongs to the sector inside it; one exactly on a
    // diagonal to the nasal or temporal sector, one straight above or below
    // the fovea to the superior or inferior one. Temporal lies towards
    // smaller x (left in the image) for a right eye and towards larger x for
    // any other eye.
    static Id of(const CoordOnLocalizer& position, const CoordOnLocalizer& fovea, bool rightEye);

    // Whether the scan shows a right eye: "Laterality" of its first B-scan
    // reads "R". False for a null scan or one without B-scans.
    static bool isRightEye(const OCTScanPtr& scan);

    // "C", "N1", ... "I2" as the grid labels and the table headers read;
    // empty for Outside and unknown ids.
    static QString name(int id);
    // The column of the sector in the measurement table (C, N1, N2, S1, S2,
    // T1, T2, I1, I2); -1 for Outside and unknown ids.
    static int tableColumn(int id);
};

} // namespace krv::oct
