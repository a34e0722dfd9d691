/*
 * Registers points to a surface by repeating two steps: pair each moved point with a near surface
 * point, then let QuaternionMatching fit a transform to all pairs. A successful setup must come
 * before calculate. Inside the loop the transform maps points to the surface, the inverse of what
 * the caller passes and gets back, so it is inverted on entry and the best one again at the end.
 */
#include "ICPMatching.h"

#include "DistanceFunction.h"
#include "QuaternionMatching.h"

#include <cfloat>
#include <cmath>
#include <iostream>

namespace {

// ICP converges within tens of iterations; the bound only stops a run whose
// residual keeps oscillating by more than the threshold.
constexpr int maxIterations = 1000;

} // namespace

bool ICPMatching::setup(DistanceFunction* distance, const std::vector<Vector3d>& points)
{
    if (!distance)
        return false;
    double d = 0.0;
    // A trial query at the origin: a function that cannot answer it is refused before an earlier
    // setup is overwritten.
    if (!distance->getDistance(Vector3d(0, 0, 0), d))
        return false;
    m_distance = distance;
    m_points = points;
    return true;
}

bool ICPMatching::checkPrerequisites() const
{
    if (m_points.size() < 12) {
        std::cout << "Not enough surface points provided for calculation" << std::endl;
        return false;
    }
    if (!m_distance) {
        std::cout << "No valid distance map setup for calculation" << std::endl;
        return false;
    }
    return true;
}

double ICPMatching::calculate(TransMatrix3d& transform)
{
    transform.invert();
    TransMatrix3d best;
    double bestError = DBL_MAX;
    if (!checkPrerequisites()) {
        std::cout << " something's wrong here...\n" << std::endl;
        transform = TransMatrix3d();
        return bestError;
    }

    std::vector<PairedPoint> pairs;
    pairs.reserve(m_points.size());
    for (const Vector3d& point : m_points)
        pairs.push_back({point, Vector3d(0, 0, 0)});
    QuaternionMatching matcher;
    const float sqrt3 = std::sqrt(3.0f);

    // A first error of 0.5 gives a delta of 110999.5, far above the threshold, so a second pass
    // follows.
    double previous = 111000.0;
    double delta = 0.0;
    int iteration = 1;
    do {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            PairedPoint& pair = pairs[i];
            const Vector3d y = transform * pair.source;
            const Vector3d old = pair.target;
            const double d0 = (y - old).length();
            if (!m_distance->getNearestPoint(y, pair.target)) {
                std::cout << "ICPMatching::calculate: error. can't get closest surface point."
                          << std::endl;
                return CALC_ERROR;
            }
            const double d1 = (y - pair.target).length();
            if (d1 > d0 + sqrt3) {
                std::cout << "Hoppla!" << iteration << "." << i << ": " << d1 << " > " << d0
                          << "+sqrt(3). " << y << old << pair.target << std::endl;
            }
            // The earlier target stays when it is nearer to the moved point than the new answer:
            // d0 = 1.0 and d1 = 1.2 keep old.
            if (d0 < d1)
                pair.target = old;
        }
        matcher.setup(pairs);
        const double error = matcher.calculate(transform);
        // Written as a negation so that NaN, for which error >= 0.0 is false, ends the run just as
        // a negative result does.
        if (!(error >= 0.0))
            return CALC_ERROR;
        // A later pass can have a larger error, so the best transform is kept apart from the
        // latest.
        if (error < bestError) {
            bestError = error;
            best = transform;
        }
        delta = std::fabs(previous - error);
        previous = error;
        ++iteration;
    } while (delta > m_threshold && iteration <= maxIterations);

    transform = best;
    transform.invert();
    return bestError;
}
