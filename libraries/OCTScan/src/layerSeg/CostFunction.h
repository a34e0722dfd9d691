#pragma once

#include "DynamicVector.h"

#include <cstddef>
#include <cstdint>

namespace krv::oct {

// Turns the intensity profile of one A-scan into one cost per candidate depth
// of a layer boundary: strongly negative where the boundary lies. Every layer
// kind mixes the responses of two derivative-of-Gaussian kernels in its own
// way; this base builds the kernels, filters and pads the columns. Held
// through QSharedPointer by the slice-stack properties and the graph.
class CostFunction
{
public:
    CostFunction();
    virtual ~CostFunction() = default;

    CostFunction(const CostFunction&) = delete;
    CostFunction& operator=(const CostFunction&) = delete;

    virtual float getIntensityScale() const;
    // Share of the second-derivative response; subclasses keep it clamped to
    // [-1, 1].
    virtual void setBalance(float balance);
    virtual bool isValid() const;
    // profile: a padded intensity column; costs arrives zero-filled with the
    // profile's length and receives one cost per entry.
    virtual void computeCosts(const krv::DynamicVector<float>& profile,
                              krv::DynamicVector<float>& costs) const = 0;
    // Normalised, negated correlation of the profile with the kernel; the
    // first and last kernel-length/2 entries are 0.
    virtual void filterProfile(const krv::DynamicVector<float>& profile,
                               const krv::DynamicVector<float>& kernel,
                               krv::DynamicVector<float>& result) const;

    // Costs of the depths [start, end) of a column of intensities, cost of
    // depth start + k at index k. Rows above and below the column repeat its
    // first and last row.
    void computeColumnCosts(const krv::DynamicVector<unsigned short>& column, std::uint32_t start,
                            std::uint32_t end, krv::DynamicVector<float>& costs) const;

    // The largest depth change of the boundary between neighbouring columns
    // of one slice, and between the same column of neighbouring slices.
    int getMaxStepX() const { return m_maxStepX; }
    int getMaxStepZ() const { return m_maxStepZ; }
    // A search whose B-scans lie farther apart than the limit was set for
    // widens it (see BScanDistanceScale).
    void setMaxStepZ(int rows) { m_maxStepZ = rows; }
    int getKernelLength() const { return m_kernelLength; }

protected:
    // Rebuilds both kernels with m_kernelLength taps; a subclass that changes
    // the length calls it in its constructor.
    void buildKernels();
    // The two filter responses of a profile, each in a column that is
    // zero-filled to the profile's length first.
    void computeResponses(const krv::DynamicVector<float>& profile,
                          krv::DynamicVector<float>& firstDerivative,
                          krv::DynamicVector<float>& secondDerivative) const;
    // balance * second (in single precision) + (1 - |balance|) * first.
    static double mixResponses(float firstDerivative, float secondDerivative, float balance);
    // The cost of most boundary kinds: the mixed response times a constant
    // factor, rounded to single precision once.
    void computeMixedCosts(const krv::DynamicVector<float>& profile, krv::DynamicVector<float>& costs,
                           float balance, double factor) const;
    static float clampBalance(float balance);
    // One entry of filterProfile: the kernel laid over the profile from the
    // entry `first` on.
    static float filteredValue(const krv::DynamicVector<float>& profile,
                               const krv::DynamicVector<float>& kernel, std::size_t first);

    // The intermediate columns of the cost computation, one set per thread,
    // kept from column to column: a step computes the costs of some hundred
    // thousand columns on several threads, and fresh blocks for each column
    // kept them waiting on the lock of the one heap they share.
    struct Scratch
    {
        krv::DynamicVector<float> profile;
        krv::DynamicVector<float> paddedCosts;
        krv::DynamicVector<float> first;
        krv::DynamicVector<float> second;
    };
    static Scratch& threadScratch();

    krv::DynamicVector<float> m_kernel1;
    krv::DynamicVector<float> m_kernel2;
    int m_maxStepX = 2;
    int m_maxStepZ = 15;
    int m_kernelLength = 9;
    float m_intensityScale = 1.0f / 255.0f;
    float m_weight = 1.0f;
};

} // namespace krv::oct
