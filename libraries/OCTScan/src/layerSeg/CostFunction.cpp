/*
 * Computes boundary costs for a depth range of one intensity column. computeColumnCosts copies the
 * range with padding into a profile, lets the subclass's computeCosts fill a cost column of the
 * same length, and cuts the padding off again. Subclasses get there through computeResponses,
 * which runs the virtual filterProfile once per kernel, and mixResponses, which blends the two
 * results. The kernels must be built before any of this and again after a change of
 * m_kernelLength.
 */
#include "layerSeg/CostFunction.h"

#include "data/OCTCheck.h"

#include <algorithm>
#include <cmath>

namespace krv::oct {

namespace {

const double kSqrtTwoPi = std::sqrt(2.0 * 3.14159265358979323846);

void normalizeByLargestMagnitude(krv::DynamicVector<float>& kernel)
{
    float largest = 0.0f;
    for (std::size_t i = 0; i < kernel.size(); ++i)
        largest = std::max(largest, std::fabs(kernel[i]));
    // An empty or all-zero kernel is left as it is; dividing by its largest magnitude would give
    // NaN.
    if (largest == 0.0f)
        return;
    for (std::size_t i = 0; i < kernel.size(); ++i)
        kernel[i] /= largest;
}

// n zeros, in the block the column holds already when it is large enough.
void zeroFill(krv::DynamicVector<float>& column, std::size_t n)
{
    // Shrinking to nothing first makes every entry a new one, so no value of the previous column
    // survives the second resize.
    column.resize(0);
    column.resize(n);
}

} // namespace

// Each call on a thread returns the same columns. While computeCosts runs, profile and paddedCosts
// are its caller's input and output, so an implementation may use only first and second for its
// own results.
CostFunction::Scratch& CostFunction::threadScratch()
{
    thread_local Scratch scratch;
    return scratch;
}

float CostFunction::filteredValue(const krv::DynamicVector<float>& profile,
                                  const krv::DynamicVector<float>& kernel, std::size_t first)
{
    // The taps are summed in mirrored pairs from the outside in, so that an
    // antisymmetric kernel over a constant profile cancels exactly to zero
    // instead of leaving single-precision rounding behind.
    const std::size_t length = kernel.size();
    float sum = 0.0f;
    for (std::size_t k = 0; k < length / 2; ++k) {
        const std::size_t mirrored = length - 1 - k;
        sum += kernel[k] * profile[first + k] + kernel[mirrored] * profile[first + mirrored];
    }
    if (length % 2 == 1)
        sum += kernel[length / 2] * profile[first + length / 2];
    // The negative divisor turns a strong match into a low cost. With the 9-tap first-derivative
    // kernel, intensity 90 above the centre and 0 below sums to about 135.3 and gives about -15.
    // The minus follows the conversion to double because length is unsigned.
    return static_cast<float>(static_cast<double>(sum) / -static_cast<double>(length));
}

CostFunction::CostFunction()
{
    buildKernels();
}

float CostFunction::getIntensityScale() const
{
    return m_intensityScale;
}

void CostFunction::setBalance(float)
{
}

bool CostFunction::isValid() const
{
    return true;
}

void CostFunction::buildKernels()
{
    // A single tap would be the zero first-derivative kernel, which cannot be
    // normalised.
    KRV_OCT_CHECK(m_kernelLength < 0 || m_kernelLength == 1, "krv::oct::CostFunction::buildKernels",
                  "Kernel length must be 0 or at least 2.");
    const std::size_t length = static_cast<std::size_t>(m_kernelLength);
    m_kernel1 = krv::DynamicVector<float>(length);
    m_kernel2 = krv::DynamicVector<float>(length);
    // Nine taps put x at -4 to 4 around the centre tap. The Gaussian has a standard deviation of
    // one row, so the first kernel peaks at x = -1 and 1, where the second is zero.
    const int half = m_kernelLength / 2;
    for (int i = 0; i < m_kernelLength; ++i) {
        const float x = static_cast<float>(i - half);
        const float xSquared = x * x;
        const double g = std::exp(-0.5 * static_cast<double>(xSquared));
        m_kernel1[i] = static_cast<float>(-x * g / kSqrtTwoPi);
        m_kernel2[i] = static_cast<float>((x - 1.0f) * (x + 1.0f) * g / kSqrtTwoPi);
    }
    normalizeByLargestMagnitude(m_kernel1);
    normalizeByLargestMagnitude(m_kernel2);
}

void CostFunction::filterProfile(const krv::DynamicVector<float>& profile,
                                 const krv::DynamicVector<float>& kernel,
                                 krv::DynamicVector<float>& result) const
{
    KRV_OCT_CHECK(kernel.isEmpty(), "krv::oct::CostFunction::filterProfile",
                  "Kernel is empty.");
    const std::size_t n = profile.size();
    zeroFill(result, n);
    const std::size_t length = kernel.size();
    const std::size_t half = length / 2;
    // Written as i + half < n because n - half would wrap for a profile shorter than half the
    // kernel. With 20 entries and 9 taps, entries 4 to 15 are computed.
    for (std::size_t i = half; i + half < n; ++i) {
        result[i] = filteredValue(profile, kernel, i - half);
    }
}

void CostFunction::computeColumnCosts(const krv::DynamicVector<unsigned short>& column,
                                      std::uint32_t start, std::uint32_t end,
                                      krv::DynamicVector<float>& costs) const
{
    const char* const method = "krv::oct::CostFunction::computeColumnCosts";
    KRV_OCT_CHECK(column.size() < 2, method, "Column has fewer than 2 rows.");
    // This also keeps the unsigned subtraction end - start below from wrapping.
    KRV_OCT_CHECK(start >= end, method, "Search range is empty.");

    const long long half = m_kernelLength / 2;
    const long long lastRow = static_cast<long long>(column.size()) - 1;
    const std::size_t rows = end - start;
    // Half a kernel on each side lets the filter reach every requested depth. For depths 100 to
    // 109 and 9 taps, the profile holds rows 96 to 113, and its entries 4 to 13 become the ten
    // costs.
    const std::size_t padded = rows + 2 * static_cast<std::size_t>(half);
    Scratch& scratch = threadScratch();
    krv::DynamicVector<float>& profile = scratch.profile;
    profile.resize(padded);
    for (std::size_t k = 0; k < padded; ++k) {
        // Signed, since a range starting at depth 0 begins at row -4 with 9 taps; the clamp then
        // maps it to row 0.
        const long long row = static_cast<long long>(start) - half + static_cast<long long>(k);
        profile[k] = static_cast<float>(column[static_cast<std::size_t>(std::clamp(row, 0LL, lastRow))]);
    }
    krv::DynamicVector<float>& paddedCosts = scratch.paddedCosts;
    zeroFill(paddedCosts, padded);
    computeCosts(profile, paddedCosts);

    // Every entry is written: the block costs held before serves again.
    costs.resize(rows);
    for (std::size_t k = 0; k < rows; ++k)
        costs[k] = paddedCosts[k + static_cast<std::size_t>(half)];
}

void CostFunction::computeResponses(const krv::DynamicVector<float>& profile,
                                    krv::DynamicVector<float>& firstDerivative,
                                    krv::DynamicVector<float>& secondDerivative) const
{
    zeroFill(firstDerivative, profile.size());
    filterProfile(profile, m_kernel1, firstDerivative);
    zeroFill(secondDerivative, profile.size());
    filterProfile(profile, m_kernel2, secondDerivative);
}

void CostFunction::computeMixedCosts(const krv::DynamicVector<float>& profile,
                                     krv::DynamicVector<float>& costs, float balance,
                                     double factor) const
{
    Scratch& scratch = threadScratch();
    const krv::DynamicVector<float>& first = scratch.first;
    const krv::DynamicVector<float>& second = scratch.second;
    computeResponses(profile, scratch.first, scratch.second);
    for (std::size_t i = 0; i < profile.size(); ++i)
        costs[i] = static_cast<float>(factor * mixResponses(first[i], second[i], balance));
}

double CostFunction::mixResponses(float firstDerivative, float secondDerivative, float balance)
{
    // A balance of 0.03 gives 0.03 * second + 0.97 * first, while 1 or -1 drops the first
    // derivative. Beyond that range the first response would change its sign, hence clampBalance.
    const float weightedSecond = balance * secondDerivative;
    return static_cast<double>(weightedSecond)
           + (1.0 - std::fabs(static_cast<double>(balance))) * static_cast<double>(firstDerivative);
}

float CostFunction::clampBalance(float balance)
{
    return std::clamp(balance, -1.0f, 1.0f);
}

} // namespace krv::oct
