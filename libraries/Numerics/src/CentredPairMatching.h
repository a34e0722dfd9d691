#pragma once

#include "PbRegAlgorithm.h"
#include "krvNumericsExport.h"

#include <vector>

// The paired-point matchers that work on point sets moved to their
// centroids: they keep the pairs as given, the centred pairs, both centroids
// and the ratio of the two sets' spreads.
class KRV_NUMERICS_EXPORT CentredPairMatching : public PbRegAlgorithm
{
public:
    // Squared spread of the targets over that of the sources.
    double getRelativeScale() const { return m_relativeScale; }

protected:
    // False, and nothing changed, for fewer than `minimumPairs` pairs.
    bool setupPairs(const std::vector<PairedPoint>& pairs, std::size_t minimumPairs);

    int m_numPairs = 0;
    std::vector<PairedPoint> m_pairs;
    std::vector<PairedPoint> m_centredPairs;
    double m_relativeScale = 1.0;
    Vector3d m_sourceCentroid;
    Vector3d m_targetCentroid;

private:
    void computeCentroids();
};
