#pragma once

class OCTScan;

namespace krv::oct {

class CostFunction;

// How the terms that tie one B-scan to the next follow the distance between
// B-scans. The outer boundaries' movement limits and smoothness weights were
// set for B-scans at most kReferenceDistance apart, and such volumes keep
// them. Where B-scans lie farther apart a boundary of a sloping retina moves
// proportionally more rows from one B-scan to the next: the movement limit
// grows with the distance, so that it allows the same slope, and by one row
// more, since a dense volume's edge B-scan that lags has its neighbours
// within a fraction of a millimetre to catch up, a sparse one's do not; the
// smoothness weight shrinks with the distance, so that a slope costs what it
// costs on a dense volume against the fewer data terms there are.
class BScanDistanceScale
{
public:
    // Millimetres: 49 B-scans over 6 mm.
    static constexpr double kReferenceDistance = 0.125;

    // The scale of a volume whose B-scans lie distance millimetres apart.
    explicit BScanDistanceScale(double distance);
    // The B-scan distance of a volume; a scan with fewer than two B-scans,
    // or of another pattern, keeps the reference terms.
    static BScanDistanceScale of(const OCTScan& scan);

    // How far the B-scans lie apart in units of the reference distance, at
    // least 1.
    double factor() const { return m_factor; }
    // Whether the B-scans lie farther apart than the reference distance.
    bool beyondReference() const { return m_factor > 1.0; }
    // Rows of movement allowed between neighbouring B-scans: unchanged up to
    // the reference distance, beyond it the rows at the same slope, rounded
    // up, plus one.
    int movementLimit(int rowsAtReference) const;
    double smoothnessWeight(double weightAtReference) const;
    // Widens the cost function's movement limit across B-scans.
    void scaleMovementLimit(CostFunction& costFunction) const;

private:
    double m_factor = 1.0;
};

} // namespace krv::oct
