/*
 * Checks how a column of grey values becomes one cost per row, from the kernels up to the finished
 * classes. computeColumnCosts() pads the searched rows, hands the profile to the class's
 * computeCosts() and returns only the costs of the range; low costs mark likely boundaries. Small
 * probe classes expose protected members and record the padded profile. The later tests run the
 * real cost functions on columns with a single step, where the results can be worked out by hand
 * from the kernel taps.
 */
#include "layerSeg/CostFunctionBM.h"
#include "layerSeg/CostFunctionGCL.h"
#include "layerSeg/CostFunctionILM.h"
#include "layerSeg/CostFunctionINL.h"
#include "layerSeg/CostFunctionIRPE.h"
#include "layerSeg/CostFunctionISe.h"
#include "layerSeg/CostFunctionISePatho.h"
#include "layerSeg/CostFunctionONL.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using krv::DynamicVector;
using namespace krv::oct;

namespace {

// Hands the padded profile back as its costs and keeps a copy of it, so the
// padding of a column can be seen.
class RecordingCostFunction : public CostFunction
{
public:
    using CostFunction::m_kernel1;
    using CostFunction::m_kernel2;

    // Writes one cost per profile entry, so it relies on the caller having sized costs to the
    // padded profile.
    void computeCosts(const DynamicVector<float>& profile, DynamicVector<float>& costs) const override
    {
        lastProfile = profile;
        for (std::size_t i = 0; i < profile.size(); ++i)
            costs[i] = profile[i];
    }

    // Mutable because computeCosts() is const; it holds the profile of the latest call only.
    mutable DynamicVector<float> lastProfile;
};

// The using declarations make the inherited kernels public, so a test can read them without a
// friend declaration in the class.
class ILMKernels : public CostFunctionILM
{
public:
    using CostFunctionILM::m_kernel1;
    using CostFunctionILM::m_kernel2;
};

template <typename Base>
class BalanceProbe : public Base
{
public:
    using Base::m_derivativeWeight;
};

DynamicVector<float> vectorOf(const std::vector<float>& values)
{
    DynamicVector<float> result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        result[i] = values[i];
    return result;
}

// Rows before firstLowerRow get the upper value, the rest the lower: (12, 6, 10, 110) gives 10 in
// rows 0 to 5 and 110 in rows 6 to 11. With firstLowerRow equal to rows the column is constant.
DynamicVector<unsigned short> stepColumn(std::size_t rows, std::size_t firstLowerRow,
                                         unsigned short upper, unsigned short lower)
{
    DynamicVector<unsigned short> column(rows);
    for (std::size_t r = 0; r < rows; ++r)
        column[r] = r < firstLowerRow ? upper : lower;
    return column;
}

// The range excludes end, so 2 to 10 gives 8 costs and entry k belongs to row start + k. The
// vector starts empty and computeColumnCosts() has to size it.
std::vector<float> costsOf(const CostFunction& function,
                           const DynamicVector<unsigned short>& column, unsigned start,
                           unsigned end)
{
    DynamicVector<float> costs;
    function.computeColumnCosts(column, start, end, costs);
    return std::vector<float>(costs.data(), costs.data() + costs.size());
}

// Derivatives of a Gaussian with sigma 1 at x = -4 to 4, scaled to a peak of one. The first is -x
// exp((1 - x²) / 2): at x = -2 that is 2 exp(-1.5) = 0.446260. The second is (x² - 1) exp(-x² /
// 2): at x = 2 that is 3 exp(-2) = 0.406006.
const std::vector<float> kFirstDerivative9 = {0.002212f, 0.054947f, 0.446260f, 1.0f, 0.0f,
                                              -1.0f, -0.446260f, -0.054947f, -0.002212f};
const std::vector<float> kSecondDerivative9 = {0.005032f, 0.088872f, 0.406006f, 0.0f, -1.0f,
                                               0.0f, 0.406006f, 0.088872f, 0.005032f};

// The offset drops that many taps at each end: with 1, a kernel of 9 - 2 = 7 taps is compared with
// the inner seven expected values.
void expectKernel(const DynamicVector<float>& kernel, const std::vector<float>& expected,
                  std::size_t offset)
{
    ASSERT_EQ(kernel.size(), expected.size() - 2 * offset);
    for (std::size_t i = 0; i < kernel.size(); ++i)
        EXPECT_NEAR(kernel[i], expected[i + offset], 1e-6) << "tap " << i;
}

} // namespace

TEST(CostFunction, DefaultKernelsAreNormalisedGaussianDerivatives)
{
    const RecordingCostFunction function;
    expectKernel(function.m_kernel1, kFirstDerivative9, 0);
    expectKernel(function.m_kernel2, kSecondDerivative9, 0);
    // The extreme taps are exactly one in magnitude.
    EXPECT_EQ(function.m_kernel1[3], 1.0f);
    EXPECT_EQ(function.m_kernel2[4], -1.0f);
    // The first derivative is antisymmetric and the second symmetric. At i = 4 the first check
    // compares the middle tap with its own negative, so it has to be zero.
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(function.m_kernel1[i], -function.m_kernel1[8 - i]);
        EXPECT_EQ(function.m_kernel2[i], function.m_kernel2[8 - i]);
    }

    // The shorter kernel is the same curve cut off at both ends, not one rescaled to seven taps.
    const ILMKernels ilm;
    expectKernel(ilm.m_kernel1, kFirstDerivative9, 1);
    expectKernel(ilm.m_kernel2, kSecondDerivative9, 1);
}

TEST(CostFunction, FilterIsNegatedNormalisedCorrelationWithZeroBorders)
{
    const RecordingCostFunction function;
    DynamicVector<float> result;

    // On a constant profile the antisymmetric taps cancel exactly, so even the entries away from
    // the borders are zero. The same result vector serves all calls and has to be fitted to each
    // profile.
    function.filterProfile(vectorOf(std::vector<float>(15, 37.0f)), function.m_kernel1, result);
    ASSERT_EQ(result.size(), 15u);
    for (std::size_t i = 0; i < result.size(); ++i)
        EXPECT_EQ(result[i], 0.0f) << "entry " << i;

    // Not mirrored and negated: with taps (1, 0, -1) a rising ramp gives a
    // positive response.
    function.filterProfile(vectorOf({0, 0, 0, 1, 2, 3, 4}), vectorOf({1, 0, -1}), result);
    // Entry 3 is -(1 x 0 + 0 x 1 - 1 x 2) / 3 = 2/3, where 3 is the number of taps. Entry 2 sees
    // only the start of the ramp and gives 1/3. The first and last entries are zero because the
    // kernel does not fit there.
    EXPECT_EQ(std::vector<float>(result.data(), result.data() + 7),
              (std::vector<float>{0, 0, 1.0f / 3, 2.0f / 3, 2.0f / 3, 2.0f / 3, 0}));

    // A profile no longer than the kernel gives only zeros.
    function.filterProfile(vectorOf({5, 9, 1, 4}), function.m_kernel1, result);
    EXPECT_EQ(std::vector<float>(result.data(), result.data() + result.size()),
              std::vector<float>(4, 0.0f));

    const std::string refused = krv::test::messageOf<krv::Assertion>(
        [&] { function.filterProfile(vectorOf({1, 2}), DynamicVector<float>(), result); });
    EXPECT_EQ(refused, "OCTScan/src/layerSeg/CostFunction.cpp::krv::oct::CostFunction::"
                       "filterProfile: Kernel is empty.");
}

// The padding is half the kernel, 4 entries on each side of the range. Rows outside the range are
// taken from the column where they exist, and only beyond its ends is the edge row repeated.
TEST(CostFunction, ColumnCostsReplicateTheEdgeRows)
{
    const RecordingCostFunction function;
    const DynamicVector<unsigned short> column = [] {
        DynamicVector<unsigned short> c(6);
        for (std::size_t r = 0; r < 6; ++r)
            c[r] = static_cast<unsigned short>(10 * (r + 1));
        return c;
    }();

    // Rows -4 to 9 make 14 entries: four copies of 10, the six rows, then four copies of 60.
    EXPECT_EQ(costsOf(function, column, 0, 6), (std::vector<float>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(std::vector<float>(function.lastProfile.data(),
                                 function.lastProfile.data() + function.lastProfile.size()),
              (std::vector<float>{10, 10, 10, 10, 10, 20, 30, 40, 50, 60, 60, 60, 60, 60}));

    // Rows -2 to 7 make 10 entries. Rows 0, 1, 4 and 5 are real values from outside the range, so
    // just two entries at each end are copies.
    EXPECT_EQ(costsOf(function, column, 2, 4), (std::vector<float>{30, 40}));
    EXPECT_EQ(std::vector<float>(function.lastProfile.data(),
                                 function.lastProfile.data() + function.lastProfile.size()),
              (std::vector<float>{10, 10, 10, 20, 30, 40, 50, 60, 60, 60}));
}

TEST(CostFunction, ColumnCostsRefuseShortColumnsAndEmptyRanges)
{
    const CostFunctionBM function;
    const std::string prefix =
        "OCTScan/src/layerSeg/CostFunction.cpp::krv::oct::CostFunction::computeColumnCosts: ";
    struct Case
    {
        std::size_t rows;
        unsigned start;
        unsigned end;
        std::string text;
    };
    // Each case breaks one condition only: the short columns come with a range that is not empty,
    // and the empty ranges with 20 rows. A start beyond the end counts as empty too.
    const std::vector<Case> cases = {
        {0, 0, 1, "Column has fewer than 2 rows."},
        {1, 0, 1, "Column has fewer than 2 rows."},
        {20, 5, 5, "Search range is empty."},
        {20, 9, 4, "Search range is empty."},
    };
    for (const Case& c : cases) {
        DynamicVector<float> costs(3);
        costs[0] = 7.0f;
        const std::string message = krv::test::messageOf<krv::Assertion>([&] {
            function.computeColumnCosts(DynamicVector<unsigned short>(c.rows), c.start, c.end, costs);
        });
        EXPECT_EQ(message, prefix + c.text) << c.rows << " rows, " << c.start << " to " << c.end;
        // A refused call must leave the caller's vector as it was, in size and in content.
        EXPECT_EQ(costs.size(), 3u);
        EXPECT_EQ(costs[0], 7.0f);
    }
}

TEST(CostFunction, ExampleColumnsGiveTheirCosts)
{
    // The step lies between rows 5 and 6 here and between rows 9 and 10 in the second column. The
    // ranges 2 to 10 and 6 to 14 thus hold four rows on either side of it, and the lowest costs
    // stand at entries 3 and 4.
    const DynamicVector<unsigned short> darkAboveBright = stepColumn(12, 6, 10, 110);
    const DynamicVector<unsigned short> brightAboveDark = stepColumn(20, 10, 110, 10);
    struct Case
    {
        const char* name;
        std::function<std::shared_ptr<CostFunction>()> create;
        const DynamicVector<unsigned short>* column;
        unsigned start;
        unsigned end;
        std::vector<float> expected;
    };
    // For ILM at row 5 the taps below the centre sum to -(1 + 0.446260 + 0.054947) = -1.501207, so
    // the step of 100 gives 150.1207 / 7 = 21.4458, negated as a cost. Row 6 is equal because the
    // middle tap is zero. ISe mixes 0.97 of the first derivative with 0.03 of the second: at row
    // 5, -0.97 x 16.7047 + 0.03 x 5.5546 = -16.0369. That share makes row 6, the first row after
    // the step, the single minimum.
    const std::vector<Case> cases = {
        {"ILM", [] { return std::make_shared<CostFunctionILM>(); }, &darkAboveBright, 2, 10,
         {0, -0.785f, -7.1601f, -21.4458f, -21.4458f, -7.1601f, -0.785f, 0}},
        {"IRPE", [] { return std::make_shared<CostFunctionIRPE>(); }, &darkAboveBright, 2, 10,
         {0, -0.3925f, -3.58005f, -10.7229f, -10.7229f, -3.58005f, -0.3925f, 0}},
        {"ISe", [] { return std::make_shared<CostFunctionISe>(); }, &darkAboveBright, 2, 10,
         {-0.0222f, -0.5848f, -5.2591f, -16.0369f, -16.3702f, -5.5924f, -0.6474f, -0.0256f}},
        {"GCL", [] { return std::make_shared<CostFunctionGCL>(); }, &brightAboveDark, 6, 14,
         {-0.0287f, -0.7601f, -6.8368f, -20.8479f, -21.2812f, -7.2701f, -0.8415f, -0.0332f}},
        {"INL", [] { return std::make_shared<CostFunctionINL>(); }, &brightAboveDark, 6, 14,
         {-0.0442f, -1.1694f, -10.5181f, -32.0736f, -32.7403f, -11.1848f, -1.2947f, -0.051f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> costs = costsOf(*c.create(), *c.column, c.start, c.end);
        ASSERT_EQ(costs.size(), c.expected.size()) << c.name;
        for (std::size_t k = 0; k < costs.size(); ++k)
            EXPECT_NEAR(costs[k], c.expected[k], 1e-4) << c.name << " row " << c.start + k;
    }
}

TEST(CostFunction, BMCostsRepeatInnerRowsAtBothEnds)
{
    const std::vector<float> costs =
        costsOf(CostFunctionBM(), stepColumn(20, 10, 110, 10), 0, 20);
    ASSERT_EQ(costs.size(), 20u);
    // Rows 0 to 4 take the cost of row 6, not of row 5, which keeps its own value: hence -0.0221
    // in row 0 but 0.0001 in row 5.
    for (std::size_t row = 0; row < 5; ++row)
        EXPECT_EQ(costs[row], costs[6]) << "row " << row;
    EXPECT_NEAR(costs[0], -0.0221f, 1e-4);
    EXPECT_NEAR(costs[5], 0.0001f, 1e-4);
    EXPECT_NEAR(costs[7], -0.5847f, 1e-4);
    EXPECT_NEAR(costs[9], -16.0368f, 1e-4);
    EXPECT_NEAR(costs[10], -16.3702f, 1e-4);
    for (std::size_t row = 14; row < 20; ++row)
        EXPECT_NEAR(costs[row], 0.0f, 1e-4) << "row " << row;
    // At the lower end the last five rows repeat row 14, the last one before them. The comparison
    // is exact because the values are copies.
    for (std::size_t row = 15; row < 20; ++row)
        EXPECT_EQ(costs[row], costs[14]) << "row " << row;
}

TEST(CostFunction, BMCostsOfShortRangesStayInsideTheColumn)
{
    // Ranges of fewer than 12 rows are too short for the border copy.
    for (unsigned rows = 1; rows < 12; ++rows) {
        // The column has one row more than the range, so even a range of one row meets the minimum
        // of two rows.
        const std::vector<float> costs =
            costsOf(CostFunctionBM(), stepColumn(rows + 1, rows / 2, 110, 10), 0, rows);
        ASSERT_EQ(costs.size(), rows);
        for (float cost : costs)
            EXPECT_TRUE(std::isfinite(cost)) << rows << " rows";
    }
}

TEST(CostFunction, ConstantColumnHasNoFirstDerivativeResponse)
{
    // The antisymmetric first-derivative taps cancel exactly. The second-derivative taps sum to 2
    // x 0.49991 - 1 = -0.00018, so a constant column leaves a small rest in the costs of GCL.
    const DynamicVector<unsigned short> flat = stepColumn(30, 30, 80, 80);
    for (float cost : costsOf(CostFunctionILM(), flat, 0, 30))
        EXPECT_EQ(cost, 0.0f);
    // The second-derivative taps do not sum to exactly zero.
    for (float cost : costsOf(CostFunctionGCL(), flat, 0, 30))
        EXPECT_NEAR(cost, 0.0f, 1e-3);
}

TEST(CostFunction, ClassesCarryTheirLimitsAndScales)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<CostFunction> function;
        int kernelLength;
        int maxStepX;
        int maxStepZ;
        float intensityScale;
    };
    const float oneOver255 = 1.0f / 255.0f;
    const std::vector<Case> cases = {
        {"ILM", std::make_shared<CostFunctionILM>(), 7, 2, 15, oneOver255},
        {"IRPE", std::make_shared<CostFunctionIRPE>(), 7, 3, 15, oneOver255},
        {"ISe", std::make_shared<CostFunctionISe>(), 9, 1, 2, oneOver255},
        {"ISePatho", std::make_shared<CostFunctionISePatho>(), 9, 3, 15, oneOver255},
        {"BM", std::make_shared<CostFunctionBM>(), 9, 1, 2, 0.00392156f},
        {"GCL", std::make_shared<CostFunctionGCL>(), 9, 1, 10, oneOver255},
        {"INL", std::make_shared<CostFunctionINL>(), 9, 1, 10, oneOver255},
        {"ONL", std::make_shared<CostFunctionONL>(), 9, 1, 10, oneOver255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.function->getKernelLength(), c.kernelLength) << c.name;
        EXPECT_EQ(c.function->getMaxStepX(), c.maxStepX) << c.name;
        EXPECT_EQ(c.function->getMaxStepZ(), c.maxStepZ) << c.name;
        // Compared exactly, so the scale has to be the same float and not merely close to it.
        EXPECT_EQ(c.function->getIntensityScale(), c.intensityScale) << c.name;
        EXPECT_TRUE(c.function->isValid()) << c.name;
    }
    // BM's scale is the shortened decimal 0.00392156, a different float from 1 / 255 = 0.00392157.
    // Replacing it with the quotient would change BM's costs slightly and fail here.
    EXPECT_NE(CostFunctionBM().getIntensityScale(), oneOver255);
}

TEST(CostFunction, BalanceIsClampedToPlusMinusOne)
{
    BalanceProbe<CostFunctionGCL> gcl;
    // The default share of the second derivative; the expected GCL costs above depend on it.
    EXPECT_EQ(gcl.m_derivativeWeight, 0.03f);
    // Values beyond the limits end on the nearer limit, 2 on 1 and -3 on -1, while 0.5 passes
    // unchanged.
    const std::vector<std::pair<float, float>> cases = {{2.0f, 1.0f}, {-3.0f, -1.0f}, {0.5f, 0.5f}};
    for (const auto& c : cases) {
        gcl.setBalance(c.first);
        EXPECT_EQ(gcl.m_derivativeWeight, c.second) << c.first;
    }
    // A class with the shorter kernel has to clamp in the same way.
    BalanceProbe<CostFunctionIRPE> irpe;
    irpe.setBalance(7.0f);
    EXPECT_EQ(irpe.m_derivativeWeight, 1.0f);
}
