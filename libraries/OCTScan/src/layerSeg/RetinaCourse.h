#pragma once

#include "data/LayerMatrix.h"

#include <QVector>

class OCTScan;

namespace krv::oct {

// How the retina runs across the B-scans of a volume: per B-scan, how many
// rows deeper (positive) or higher than on the first B-scan it lies. Read
// from a boundary found over the whole volume (the coarse ISe): its level on
// each B-scan, the mean of the middle half of its depths over the A-scans not
// masked, is fitted by the shape of an eye across the B-scans, a tilt and a
// curvature in millimetres. The curvature is held to what an eye shows: a
// druse bulges far more sharply, and where one lifts the boundary over much
// of a small volume the fit does not take it for the retina's course. Of the
// fitted course only the whole rows it moves from one B-scan to the next
// count, rounded toward zero, so that a retina that moves less than a row
// between B-scans has a flat course.
class RetinaCourse
{
public:
    // The B-scan distances at which a search follows the course. The human
    // protocols' searches follow it, in their movement limit across B-scans
    // alone, beyond the reference distance (see BScanDistanceScale) and keep
    // their own terms up to it; the PE and inner searches of the mouse
    // protocol follow it at every distance, in the smoothness too, and its
    // ILM search beyond the reference distance: a mouse eye is small, at the
    // edges of a scan its retina may move more rows between B-scans than
    // their limits allow even at the reference distance, and the outermost
    // B-scans, with one neighbour each, would be held toward it.
    enum class Reach {
        BeyondReferenceDistance,
        EveryDistance,
    };

    // Micrometres of depth per square millimetre: 225 micrometres deeper at
    // 3 mm from the middle. The synthetic retina curves by 10; a druse 40
    // micrometres high and 0.3 mm wide curves by hundreds.
    static constexpr double kMaximumCurvature = 25.0;

    // The course of the boundary (rows per B-scan and A-scan) across the
    // scan's B-scans, one entry per B-scan; A-scans whose mask entry is not
    // 0 are left out (mask may be null). All 0 where the scan gives no
    // B-scan distance or axial spacing, or fewer than two B-scans have an
    // A-scan left.
    static QVector<int> of(const OCTScan& scan, const LayerMatrix& boundary, const MaskMatrix* mask);

    // The course a search is given: as of() where the scan's B-scan distance
    // lies within reach, and none (empty) elsewhere.
    static QVector<int> within(Reach reach, const OCTScan& scan, const LayerMatrix& boundary,
                               const MaskMatrix* mask);

    // The same from the B-scans' levels (rows; a B-scan without one is
    // skipped) at bScanDistance and axialSpacing millimetres.
    static QVector<int> fitted(const QVector<double>& levels, const QVector<bool>& hasLevel,
                               double bScanDistance, double axialSpacing);
};

} // namespace krv::oct
