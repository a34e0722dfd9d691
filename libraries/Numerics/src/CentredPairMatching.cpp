/*
 * Copies the paired points, finds the centroid of each side and shifts one of the copies by it, so
 * that derived matchers get raw and centred pairs from a single setup.
 */
#include "CentredPairMatching.h"

bool CentredPairMatching::setupPairs(const std::vector<PairedPoint>& pairs, std::size_t minimumPairs)
{
    if (pairs.size() < minimumPairs)
        return false;
    m_pairs = pairs;
    m_centredPairs = pairs;
    m_numPairs = static_cast<int>(pairs.size());
    computeCentroids();
    return true;
}

void CentredPairMatching::computeCentroids()
{
    Vector3d source;
    Vector3d target;
    for (const PairedPoint& pair : m_pairs) {
        source += pair.source;
        target += pair.target;
    }
    m_sourceCentroid = source / m_numPairs;
    m_targetCentroid = target / m_numPairs;
    double sourceSpread = 0.0;
    double targetSpread = 0.0;
    for (PairedPoint& pair : m_centredPairs) {
        pair.source -= m_sourceCentroid;
        pair.target -= m_targetCentroid;
        sourceSpread += pair.source.length2();
        targetSpread += pair.target.length2();
    }
    // Both sums cover the same pairs, so their count cancels: targets lying twice as far out as
    // the sources give 4, not 2.
    m_relativeScale = targetSpread / sourceSpread;
}
