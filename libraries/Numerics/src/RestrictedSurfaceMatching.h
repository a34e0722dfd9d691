#pragma once

#include "PbRegAlgorithm.h"
#include "krvNumericsExport.h"

#include <vector>

class DistanceFunction;

// Registers surface points to a surface known through a distance function,
// restricted by landmark pairs whose partners may not drift beyond a
// tolerance. The search is an evolution strategy (plus selection with a
// maximum age) over translation and an unnormalised quaternion, each new
// individual polished by Powell's method.
//
// A run draws from the random generators and uses Powell's method of
// MatchingUtils, which keep process-wide state: only one run (of this class
// or any other user of those functions) may be in progress at a time.
class KRV_NUMERICS_EXPORT RestrictedSurfaceMatching : public PbRegAlgorithm
{
public:
    struct Individual
    {
        double params[7]; // translation x, y, z, quaternion x, y, z, w
        double sigmas[7];
        double fitness;
        int age;
    };

    RestrictedSurfaceMatching();
    RestrictedSurfaceMatching(const RestrictedSurfaceMatching&) = default;
    RestrictedSurfaceMatching& operator=(const RestrictedSurfaceMatching&) = default;
    ~RestrictedSurfaceMatching() override;

    // The distance function is not owned. False, nothing stored, for a null
    // function or one that cannot answer for the origin.
    bool setup(DistanceFunction* distance, const std::vector<PairedPoint>& pairs,
               const std::vector<Vector3d>& surfacePoints);
    // The transform is the start estimate; the correction found is applied
    // after it. Returns the final cost divided by the number of surface
    // points, or CALC_ERROR (transform untouched) when fewer than 3 pairs,
    // fewer than 12 points or no distance function are given.
    double calculate(TransMatrix3d& transform) override;

    void setNumberOfParents(int n);  // at least 5
    void setNumberOfChildren(int n); // at least 50
    void setNumberOfLoops(int n);    // at least 10
    // Scalar landmark tolerances; a high not above low becomes 2 * low.
    void setPenaltyParams(double low, double high);
    // Per-axis landmark tolerances, with the same rule per axis.
    void setPenaltyParams(const Vector3d& low, const Vector3d& high);

    // The cost function handed to Powell's method; instance points to the
    // matcher.
    static double stEvaluateTransform(int n, double* params, void* instance);

protected:
    static const double MIN_TOLERANCE;

    virtual bool checkPrerequisites() const;
    virtual double optimize(TransMatrix3d& transform);
    virtual double evaluateTransform(int n, const double* params);
    virtual double evaluateTransform(const TransMatrix3d& transform);
    virtual double penaltyFunction(const Vector3d& v);
    virtual double penaltyFunction(double v);
    virtual void normalize(double* params);
    virtual void createStartParams(const TransMatrix3d& start);
    virtual void generateChildren();
    virtual void evaluateChildren();
    virtual void makeChildFromParents(int slot);

    static TransMatrix3d transformOf(const double* params);

    DistanceFunction* myDistanceFunction = nullptr;
    std::vector<PairedPoint> myPairs;
    std::vector<Vector3d> mySurfacePoints;
    std::vector<PairedPoint> myWorkPairs;
    std::vector<Vector3d> myWorkPoints;
    double myResult = CALC_ERROR;
    std::vector<Individual> myParents;
    std::vector<Individual> myPopulation;
    int myNumParents = 10;
    int myNumChildren = 100;
    int myPopulationSize = 110;
    int myNumLoops = 20;
    int myRecombination = 2;
    double myPenaltyLow = 5.0;
    double myPenaltyHigh = 10.0;
    Vector3d myPenaltyLowAxes;
    Vector3d myPenaltyHighAxes;
};
