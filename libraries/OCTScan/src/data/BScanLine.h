#pragma once

#include "data/BScan.h"

namespace krv::oct {

// A straight B-scan (volume, single and star scans): its A-scans lie evenly
// spaced on the line from the first to the last position.
class BScanLine : public BScan
{
    Q_OBJECT

public:
    // The base checks, and at least two A-scans: the step between A-scans
    // is taken over (columns - 1).
    BScanLine(const Positions& positions, double axialResolution, krv::ImagePtr image);
    ~BScanLine() override;

    QSharedPointer<BScan> clone() const override;
    // Reports on standard output why the B-scan is unusable; spacings that
    // disagree with the positions are only warned about.
    bool isValid() const override;
    krv::Vector2<double> getCenter() const override;
    // The ideal position on the line of the A-scan nearest to the point's
    // projection, clamped to the first and last A-scan.
    krv::Vector2<double> getClosestAScanPos(const krv::Vector2<double>& point) const override;
    virtual krv::Vector2<double> getStartCoordinates() const;
    virtual krv::Vector2<double> getEndCoordinates() const;

    krv::Vector2<double> getAScanStep() const { return m_aScanStep; }
    double getAScanDistance() const { return m_aScanDistance; }

private:
    BScanLine();

    krv::Vector2<double> m_aScanStep;
    double m_aScanDistance = 0.0;
};

} // namespace krv::oct
