#pragma once

#include "CentredPairMatching.h"
#include "krvNumericsExport.h"

#include <vector>

// Paired-point registration by a single-precision Levenberg-Marquardt fit of
// three rotation angles and a translation.
//
// The fit keeps its step state in process-wide storage: only one calculate
// (of any LmMatching) may run at a time in the process.
class KRV_NUMERICS_EXPORT LmMatching : public CentredPairMatching
{
public:
    LmMatching() = default;

    // False, and nothing changed, for fewer than 3 pairs.
    bool setup(const std::vector<PairedPoint>& pairs);
    // The RMS distance of the fit. 0.0, result unchanged, for fewer than 3
    // pairs (with a message), for non-finite coordinates and when the fit
    // does not settle within its step limit.
    double calculate(TransMatrix3d& result) override;
};
