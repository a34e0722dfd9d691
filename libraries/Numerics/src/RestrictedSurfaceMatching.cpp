/*
 * Refines a start transform so that surface points come close to a surface, given by a distance
 * function, while paired points stay near their targets. The search is evolutionary: a set of
 * parents produces children, Powell minimisation improves them, and the fittest of both become the
 * next parents. Fitness is a cost, so lower is better. setup must succeed before calculate, which
 * also checks the amount of data. The search works on copies already moved by the start transform,
 * so its result is a correction that is multiplied onto that transform at the end.
 */
#include "RestrictedSurfaceMatching.h"

#include "DistanceFunction.h"
#include "MatchingUtils.h"
#include "Matrix3x3.h"
#include "Quaternion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

const double RestrictedSurfaceMatching::MIN_TOLERANCE = 1e-8;

namespace {

// Parameters 0 to 2 are the translation, 3 to 6 the quaternion x, y, z, w.
constexpr int numParams = 7;
// Counted in selections survived. Older individuals are passed over, so one good solution cannot
// hold its place for the whole run.
constexpr int maxAge = 20;
// 1e-6 in single precision.
constexpr double minSpread = 9.999999974752427e-07;

// Free up to low, then a rising ramp, then exponential growth. With low = 1 and high = 3, an
// offset of 2 costs 0.5 * 2 = 1, 3 costs 3 and 4 costs about 10.9. The ramp and the exponential
// meet at high, so the cost does not jump there. If low equals high the ramp is never entered,
// which avoids a division by zero.
double penalty(double v, double low, double high)
{
    const double a = std::fabs(v);
    if (a <= low)
        return 0.0;
    if (a < high)
        return (a - low) / (high - low) * a;
    return std::exp(a - high) * a;
}

} // namespace

RestrictedSurfaceMatching::RestrictedSurfaceMatching()
{
    myParents.resize(static_cast<std::size_t>(myNumParents));
    myPopulation.resize(static_cast<std::size_t>(myPopulationSize));
}

RestrictedSurfaceMatching::~RestrictedSurfaceMatching() = default;

bool RestrictedSurfaceMatching::setup(DistanceFunction* distance,
                                      const std::vector<PairedPoint>& pairs,
                                      const std::vector<Vector3d>& surfacePoints)
{
    if (!distance)
        return false;
    // Probes the distance function at the origin. If it cannot answer there, setup fails before
    // any member is changed.
    double d = 0.0;
    if (!distance->getDistance(Vector3d(0, 0, 0), d))
        return false;
    // Every evaluation goes through this pointer, so the distance function must still exist when
    // calculate runs.
    myDistanceFunction = distance;
    myPairs = pairs;
    mySurfacePoints = surfacePoints;
    return true;
}

void RestrictedSurfaceMatching::setNumberOfParents(int n)
{
    if (n == myNumParents)
        return;
    // Requests below 5 are raised to 5. Both vectors are then rebuilt, because the population
    // holds the parents in its first slots and the children after them; earlier individuals are
    // lost.
    myNumParents = std::max(n, 5);
    myPopulationSize = myNumParents + myNumChildren;
    myParents.assign(static_cast<std::size_t>(myNumParents), Individual());
    myPopulation.assign(static_cast<std::size_t>(myPopulationSize), Individual());
}

void RestrictedSurfaceMatching::setNumberOfChildren(int n)
{
    if (n == myNumChildren)
        return;
    // At least 50 children are kept. The parents stay as they are, since only the population
    // changes size.
    myNumChildren = std::max(n, 50);
    myPopulationSize = myNumParents + myNumChildren;
    myPopulation.assign(static_cast<std::size_t>(myPopulationSize), Individual());
}

void RestrictedSurfaceMatching::setNumberOfLoops(int n)
{
    myNumLoops = std::max(n, 10);
}

// Selects one tolerance for the length of the offset. Signs are dropped, and an upper bound not
// above the lower one is replaced by twice the lower: (5, 3) becomes 5 and 10.
void RestrictedSurfaceMatching::setPenaltyParams(double low, double high)
{
    myPenaltyLow = std::fabs(low);
    myPenaltyHigh = std::fabs(high);
    if (myPenaltyLow >= myPenaltyHigh)
        myPenaltyHigh = 2 * myPenaltyLow;
    myPenaltyLowAxes = Vector3d(0, 0, 0);
    myPenaltyHighAxes = Vector3d(0, 0, 0);
}

void RestrictedSurfaceMatching::setPenaltyParams(const Vector3d& low, const Vector3d& high)
{
    for (int a = 0; a < 3; ++a) {
        myPenaltyLowAxes[a] = std::fabs(low[a]);
        myPenaltyHighAxes[a] = std::fabs(high[a]);
        if (myPenaltyLowAxes[a] >= myPenaltyHighAxes[a])
            myPenaltyHighAxes[a] = 2 * myPenaltyLowAxes[a];
    }
    // Negative values mark the per-axis mode: evaluateTransform uses the scalar penalty as soon as
    // one of the two is not negative.
    myPenaltyLow = -1.0;
    myPenaltyHigh = -1.0;
}

// powell takes a plain function and an instance pointer, so this static method leads the call back
// to the object.
double RestrictedSurfaceMatching::stEvaluateTransform(int n, double* params, void* instance)
{
    return static_cast<RestrictedSurfaceMatching*>(instance)->evaluateTransform(n, params);
}

bool RestrictedSurfaceMatching::checkPrerequisites() const
{
    return myPairs.size() >= 3 && mySurfacePoints.size() >= 12 && myDistanceFunction;
}

// transform is both the start and the result. If the prerequisites are not met it stays untouched
// and CALC_ERROR is returned.
double RestrictedSurfaceMatching::calculate(TransMatrix3d& transform)
{
    myResult = CALC_ERROR;
    if (checkPrerequisites()) {
        std::cout << "calculateSurfaceMatching : starting evaluation ...\n";
        myResult = optimize(transform);
        std::cout << "calculateSurfaceMatching ... ends.\n";
    }
    return myResult;
}

TransMatrix3d RestrictedSurfaceMatching::transformOf(const double* params)
{
    // The constructor normalises the four values, so the search may vary them freely and the
    // result is still a pure rotation.
    TransMatrix3d t = static_cast<TransMatrix3d>(Quaternion(params[3], params[4], params[5], params[6]));
    t.setTranslation(Vector3d(params[0], params[1], params[2]));
    return t;
}

double RestrictedSurfaceMatching::optimize(TransMatrix3d& transform)
{
    std::cout << "RSM : starting optimization ... " << std::endl;
    // Moving the data by the start transform once lets the search begin at the identity, with
    // parameters that describe only the correction.
    myWorkPairs = myPairs;
    myWorkPoints = mySurfacePoints;
    for (PairedPoint& pair : myWorkPairs)
        pair.source = transform * pair.source;
    for (Vector3d& point : myWorkPoints)
        point = transform * point;

    std::cout << "createStartParams( trans )... " << std::endl;
    createStartParams(TransMatrix3d());

    std::cout << "optimization loop... " << std::endl;
    double best = DBL_MAX;
    std::cout << "myNumLoops is " << myNumLoops << std::endl;
    // Stops early once the cost is down to the tolerance. best serves only this test and the log;
    // the result comes from myParents[0], which evaluateChildren fills with the fittest individual
    // it selected.
    for (int loop = 0; loop < myNumLoops && best > MIN_TOLERANCE; ++loop) {
        std::cout << "loop number: " << loop << "   bestFitness: " << best << " > MIN_TOLERANCE( "
                  << MIN_TOLERANCE << " )" << std::endl;
        generateChildren();
        evaluateChildren();
        const double f = myParents[0].fitness;
        if (f < best)
            best = f;
        std::cout << " - fitness : " << f << std::endl;
    }

    const TransMatrix3d s = transformOf(myParents[0].params);
    const double quality = evaluateTransform(s);
    std::cout << "*************************" << std::endl;
    std::cout << s << std::endl;
    std::cout << "*************************" << std::endl;
    // The correction was found on points already moved by transform, so it has to be applied after
    // it, on the left.
    transform = s * transform;
    std::cout << "done." << std::endl;
    std::cout << "  Final quality is " << quality << std::endl;
    // The total cost, pair penalties included, per surface point: a cost of 6 with 12 points
    // returns 0.5.
    return quality / static_cast<double>(mySurfacePoints.size());
}

// The first parent is exactly the start, so the unchanged position takes part in the selection.
// The others are randomly displaced from it and refined with powell where their cost is above the
// tolerance.
void RestrictedSurfaceMatching::createStartParams(const TransMatrix3d& start)
{
    Individual& first = myParents[0];
    const Vector3d t = start.getTranslation();
    const Quaternion q(start.getRotation());
    const double startParams[numParams] = {t.x(), t.y(), t.z(), q.x(), q.y(), q.z(), q.w()};
    for (int k = 0; k < numParams; ++k) {
        first.params[k] = startParams[k];
        std::cout << k << "    " << "\r" << std::flush;
        first.sigmas[k] = 10.0 * MatchingUtils::gaussRandom(0.0, 0.377964);
    }
    first.fitness = evaluateTransform(numParams, first.params);
    first.age = 0;
    std::cout << std::endl;

    for (int i = 1; i < myNumParents; ++i) {
        Individual& parent = myParents[static_cast<std::size_t>(i)];
        for (int k = 0; k < numParams; ++k) {
            std::cout << i << " - " << k << "    " << "\r" << std::flush;
            parent.params[k] = first.params[k] + MatchingUtils::gaussRandom(0.0, 1.0);
            parent.sigmas[k] = 10.0 * MatchingUtils::gaussRandom(0.0, 0.377964);
        }
        std::cout << "1... " << std::flush;
        parent.fitness = evaluateTransform(numParams, parent.params);
        parent.age = 0;
        if (parent.fitness > MIN_TOLERANCE) {
            std::cout << "2... " << std::flush;
            MatchingUtils::powell(numParams, parent.params, stEvaluateTransform, this);
            std::cout << "3... " << std::endl;
            // powell works on the parameters themselves, so the fitness computed before it no
            // longer applies.
            parent.fitness = evaluateTransform(numParams, parent.params);
        }
    }
}

void RestrictedSurfaceMatching::generateChildren()
{
    // Parents compete with their children, so they take the first slots of the population.
    std::copy(myParents.begin(), myParents.end(), myPopulation.begin());
    for (int i = myNumParents; i < myPopulationSize; ++i) {
        makeChildFromParents(i);
        Individual& child = myPopulation[static_cast<std::size_t>(i)];
        for (int k = 0; k < numParams; ++k) {
            const double u = MatchingUtils::random();
            child.sigmas[k] += u < 0.5 ? 5.66946 : 2.51976;
            child.params[k] += MatchingUtils::gaussRandom(0.0, child.sigmas[k]);
            // Changed only after the parameter has been drawn, so this step affects the child's
            // own descendants and not the child.
            child.sigmas[k] += MatchingUtils::gaussRandom(0.0, 1.0);
        }
        // The fitness is not stored here, because evaluateChildren computes it for each individual
        // it considers.
        if (evaluateTransform(numParams, child.params) > MIN_TOLERANCE)
            MatchingUtils::powell(numParams, child.params, stEvaluateTransform, this);
    }
}

void RestrictedSurfaceMatching::makeChildFromParents(int slot)
{
    Individual& child = myPopulation[static_cast<std::size_t>(slot)];
    const auto drawParent = [this]() -> const Individual& {
        const int index = static_cast<int>(MatchingUtils::random() * myNumParents);
        // Keeps the index valid even if the random number is exactly 1.
        return myParents[static_cast<std::size_t>(std::min(index, myNumParents - 1))];
    };
    // Mode 2 mixes: each parameter and each sigma comes from its own randomly drawn parent. Mode 1
    // averages over all parents, and any other value clones one parent.
    if (myRecombination == 2) {
        for (int k = 0; k < numParams; ++k) {
            child.params[k] = drawParent().params[k];
            child.sigmas[k] = drawParent().sigmas[k];
        }
    } else if (myRecombination == 1) {
        for (int k = 0; k < numParams; ++k) {
            double params = 0.0;
            double sigmas = 0.0;
            for (const Individual& parent : myParents) {
                params += parent.params[k];
                sigmas += parent.sigmas[k];
            }
            child.params[k] = params / myNumParents;
            child.sigmas[k] = sigmas / myNumParents;
        }
    } else {
        const Individual& parent = drawParent();
        std::copy(parent.params, parent.params + numParams, child.params);
        std::copy(parent.sigmas, parent.sigmas + numParams, child.sigmas);
    }
    child.fitness = DBL_MAX;
    child.age = 0;
}

// Keeps the fittest individuals in ascending order by insertion. With three slots holding 1, 4 and
// 9, a new 3 gives 1, 3, 4 and the 9 drops out. The comparison is strict, so on a tie the earlier
// individual wins, which favours parents over children.
void RestrictedSurfaceMatching::evaluateChildren()
{
    const std::size_t kept = static_cast<std::size_t>(myNumParents);
    std::vector<int> index(kept, -1);
    std::vector<double> fitness(kept, DBL_MAX);
    for (int i = 0; i < myPopulationSize; ++i) {
        Individual& individual = myPopulation[static_cast<std::size_t>(i)];
        if (individual.age > maxAge)
            continue;
        individual.fitness = evaluateTransform(numParams, individual.params);
        for (std::size_t slot = 0; slot < kept; ++slot) {
            if (fitness[slot] > individual.fitness) {
                for (std::size_t later = kept - 1; later > slot; --later) {
                    index[later] = index[later - 1];
                    fitness[later] = fitness[later - 1];
                }
                index[slot] = i;
                fitness[slot] = individual.fitness;
                break;
            }
        }
    }
    // A slot without a candidate (too few individuals young enough) keeps its
    // old parent.
    for (std::size_t slot = 0; slot < kept; ++slot) {
        if (index[slot] < 0)
            continue;
        const Individual& chosen = myPopulation[static_cast<std::size_t>(index[slot])];
        Individual& parent = myParents[slot];
        std::copy(chosen.params, chosen.params + numParams, parent.params);
        std::copy(chosen.sigmas, chosen.sigmas + numParams, parent.sigmas);
        parent.fitness = fitness[slot];
        // A child starts at age 0 and becomes a parent with age 1. The age then grows with each
        // further selection until it passes maxAge.
        parent.age = chosen.age + 1;
    }
}

double RestrictedSurfaceMatching::evaluateTransform(int n, const double* params)
{
    if (n != numParams)
        return CALC_ERROR;
    return evaluateTransform(transformOf(params));
}

// The cost is the sum of the pair penalties and of the surface distances that are not outliers.
// Dividing by the number of points relies on checkPrerequisites having ruled out an empty set.
double RestrictedSurfaceMatching::evaluateTransform(const TransMatrix3d& transform)
{
    const std::size_t count = myWorkPoints.size();
    std::vector<double> distances(count);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        double d = 0.0;
        distances[i] = myDistanceFunction->getDistance(transform * myWorkPoints[i], d) ? d : CALC_ERROR;
        sum += distances[i];
    }
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (double d : distances)
        squares += (d - mean) * (d - mean);
    double sd = std::sqrt(squares / static_cast<double>(count == 1 ? 1 : count - 1));
    // If all distances are equal the spread is 0 and the limit would equal the mean, so the strict
    // comparison below would drop every point. The lower bound prevents that.
    sd = std::max(sd, minSpread);
    // For 99 distances of 1 and one of 101 the mean is 2, sd is 10 and the limit 34.91, so the 101
    // is left out and the points add 99.
    const double limit = mean + 3.291 * sd;

    double cost = 0.0;
    const bool scalar = myPenaltyLow >= 0.0 || myPenaltyHigh >= 0.0;
    for (const PairedPoint& pair : myWorkPairs) {
        const Vector3d offset = transform * pair.source - pair.target;
        cost += scalar ? penaltyFunction(offset.length()) : penaltyFunction(offset);
    }
    for (double d : distances)
        if (d < limit)
            cost += d;
    return cost;
}

double RestrictedSurfaceMatching::penaltyFunction(double v)
{
    return penalty(v, myPenaltyLow, myPenaltyHigh);
}

// Each axis is judged against its own bounds and the results are combined as a vector length: axis
// penalties of 3, 4 and 0 give 5.
double RestrictedSurfaceMatching::penaltyFunction(const Vector3d& v)
{
    const Vector3d perAxis(penalty(v.x(), myPenaltyLowAxes.x(), myPenaltyHighAxes.x()),
                           penalty(v.y(), myPenaltyLowAxes.y(), myPenaltyHighAxes.y()),
                           penalty(v.z(), myPenaltyLowAxes.z(), myPenaltyHighAxes.z()));
    return perAxis.length();
}

// Rescales only the quaternion part. transformOf yields the same transform before and after, up to
// rounding, since it normalises as well.
void RestrictedSurfaceMatching::normalize(double* params)
{
    const Quaternion q(params[3], params[4], params[5], params[6]);
    params[3] = q.x();
    params[4] = q.y();
    params[5] = q.z();
    params[6] = q.w();
}
