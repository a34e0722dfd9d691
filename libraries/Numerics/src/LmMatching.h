#pragma once

#include "PbRegAlgorithm.h"
#include "krvNumericsExport.h"

#include <vector>

// Paired-point registration by a single-precision Levenberg-Marquardt fit of
// three rotation angles and a translation.
//
// The fit keeps its step state in process-wide storage: only one calculate
// (of any LmMatching) may run at a time in the process.
class KRV_NUMERICS_EXPORT LmMatching : public PbRegAlgorithm
{
public:
    LmMatching() = default;

    // False, and nothing changed, for fewer than 3 pairs.
    bool setup(const std::vector<PairedPoint>& pairs);
    // The RMS distance of the fit. 0.0, result unchanged, for fewer than 3
    // pairs (with a message), for non-finite coordinates and when the fit
    // does not settle within its step limit.
    double calculate(TransMatrix3d& result) override;
    // Squared spread of the targets over that of the sources.
    double getRelativeScale() const { return m_relativeScale; }

private:
    void computeCentroids();

    int m_numPairs = 0;
    std::vector<PairedPoint> m_pairs;
    std::vector<PairedPoint> m_centredPairs;
    double m_relativeScale = 1.0;
    Vector3d m_sourceCentroid;
    Vector3d m_targetCentroid;
};
