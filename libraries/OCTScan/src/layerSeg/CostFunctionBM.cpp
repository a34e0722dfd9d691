/*
 * Mixes the two derivative responses with a small second-derivative share and overwrites both ends
 * of the cost column with costs from further inside. computeResponses, called from computeCosts,
 * dispatches to the filterProfile defined here and zero-fills its result columns beforehand.
 */
#include "layerSeg/CostFunctionBM.h"

#include "data/OCTCheck.h"

namespace krv::oct {

CostFunctionBM::CostFunctionBM()
{
    // Tighter limits than the base's 2 and 15. The kernel length stays the base's, so the kernels
    // need no rebuilding.
    m_maxStepX = 1;
    m_maxStepZ = 2;
    m_weight = 1.0f;
    m_derivativeWeight = 0.03f;
    m_intensityScale = 0.00392156f;
}

void CostFunctionBM::setBalance(float balance)
{
    m_derivativeWeight = clampBalance(balance);
}

void CostFunctionBM::computeCosts(const krv::DynamicVector<float>& profile,
                                  krv::DynamicVector<float>& costs) const
{
    Scratch& scratch = threadScratch();
    const krv::DynamicVector<float>& first = scratch.first;
    const krv::DynamicVector<float>& second = scratch.second;
    computeResponses(profile, scratch.first, scratch.second);
    const std::size_t n = profile.size();
    // A whole kernel length, not half of one. With 9 taps, computeColumnCosts cuts only 4 padding
    // entries per side, so border copies reach the five outermost depths it returns at each end.
    const std::size_t border = m_kernel1.size();
    for (std::size_t i = border; i + border < n; ++i)
        costs[i] = static_cast<float>(mixResponses(first[i], second[i], m_derivativeWeight)
                                      * static_cast<double>(m_weight));
    // The border rows repeat the second computed row from each end. A column
    // too short to have both rows keeps its computed costs and gets no
    // border copy rather than reading outside the column.
    if (n < 2 * border + 2)
        return;
    for (std::size_t j = 0; j < border; ++j) {
        costs[j] = costs[border + 1];
        costs[n - 1 - j] = costs[n - border - 1];
    }
}

void CostFunctionBM::filterProfile(const krv::DynamicVector<float>& profile,
                                   const krv::DynamicVector<float>& kernel,
                                   krv::DynamicVector<float>& result) const
{
    KRV_OCT_CHECK(kernel.isEmpty(), "krv::oct::CostFunctionBM::filterProfile",
                  "Kernel is empty.");
    const std::size_t n = profile.size();
    // Unlike the base's method, this does not clear result: the entries the kernel cannot cover
    // rely on the zeros from computeResponses.
    result.resize(n);
    const std::size_t length = kernel.size();
    const std::size_t half = length / 2;
    for (std::size_t i = half; i + half < n; ++i) {
        result[i] = filteredValue(profile, kernel, i - half);
    }
}

} // namespace krv::oct
