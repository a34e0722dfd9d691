/*
 * Checks the static functions of LayerUtils on small matrices whose results can be worked out by
 * hand. Each test builds its layers with matrixOf or rowOf, runs one function, which writes into
 * the matrices it is given or hands back a result, and compares the values element by element.
 * Refused arguments go through expectChecks, which compares complete assertion messages, and most
 * tests then confirm that a matrix passed to the refused calls kept its values. The tests share no
 * state, but inside a test the order counts, since later checks often look at matrices filled by
 * earlier calls.
 */
#include "layerSeg/LayerUtils.h"

#include "layerSeg/LayerDistribution.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using krv::oct::LayerDistribution;
using krv::oct::LayerUtils;
using Matrix = LayerUtils::LayerMatrix;
using MatrixPtr = LayerUtils::LayerMatrixPtr;
using Mask = krv::DynamicMatrix<unsigned char>;
using MaskPtr = LayerUtils::MaskMatrixPtr;

namespace {

// Assertion messages start with the source path and the qualified function name, so moving
// LayerUtils.cpp or renaming a function changes the expected text here, in one place.
std::string prefixOf(const char* operation)
{
    return std::string("OCTScan/src/layerSeg/LayerUtils.cpp::krv::oct::LayerUtils::") + operation
           + ": ";
}

// Zero rows or columns are allowed and give the empty layers that the refusal tests need. Each
// call makes a new matrix, so two results never share elements.
MatrixPtr matrixOf(unsigned rows, unsigned columns, unsigned short value)
{
    MatrixPtr matrix(new Matrix(rows, columns));
    matrix->fill(value);
    return matrix;
}

// Gives a layer of one row with one column per value. Tests that need more rows resize it and copy
// all values in again.
MatrixPtr rowOf(const std::vector<unsigned short>& values)
{
    MatrixPtr matrix(new Matrix(1, static_cast<unsigned>(values.size())));
    std::copy(values.begin(), values.end(), matrix->data());
    return matrix;
}

// Flattens a layer row after row, so a 2 x 4 layer gives the four values of row 0 followed by
// those of row 1. The shape is lost; compare matrices directly where it matters.
std::vector<unsigned short> valuesOf(const MatrixPtr& matrix)
{
    return std::vector<unsigned short>(matrix->data(), matrix->data() + matrix->size());
}

// Nothing is filled in here. The tests take a new mask as all zero and set single elements to 1 to
// exclude a column, so they depend on the matrix constructor clearing its elements.
MaskPtr maskOf(unsigned rows, unsigned columns)
{
    return MaskPtr(new Mask(rows, columns));
}

// The text is the message without the part that prefixOf adds.
struct CheckCase
{
    std::function<void()> call;
    std::string text;
};

// Runs every call and compares the message of its krv::Assertion. EXPECT_EQ does not stop at a
// mismatch, so one run shows all differing messages of an operation.
void expectChecks(const char* operation, const std::vector<CheckCase>& cases)
{
    for (const CheckCase& c : cases)
        EXPECT_EQ(krv::test::messageOf<krv::Assertion>(c.call), prefixOf(operation) + c.text);
}

} // namespace

TEST(LayerUtils, SearchRangeAroundAMiddleLayerStaysInsideTheImage)
{
    // With 12 rows up, 30 rows down and 495 as the last row: 100 gives 88 and 130, 5 - 12 is
    // raised to 0, and 480 + 30 = 510 is cut to 495. The 9s in the targets only show that they are
    // overwritten.
    const MatrixPtr middle = rowOf({5, 100, 480, 12});
    const MatrixPtr top = matrixOf(1, 4, 9);
    const MatrixPtr bottom = matrixOf(1, 4, 9);
    LayerUtils::getSearchRangeLayers(middle, top, bottom, 12, 30, 495);
    EXPECT_EQ(valuesOf(top), (std::vector<unsigned short>{0, 88, 468, 0}));
    EXPECT_EQ(valuesOf(bottom), (std::vector<unsigned short>{35, 130, 495, 42}));

    // Each of these differs from the 1 x 4 middle layer in one dimension only, so that exactly one
    // of the column and row checks can fail.
    const MatrixPtr wrongColumns = matrixOf(1, 3, 9);
    const MatrixPtr wrongRows = matrixOf(2, 4, 9);
    expectChecks("getSearchRangeLayers",
                 {{[&] { LayerUtils::getSearchRangeLayers(MatrixPtr(), top, bottom, 1, 1, 9); },
                   "Middle layer is null."},
                  {[&] { LayerUtils::getSearchRangeLayers(middle, MatrixPtr(), bottom, 1, 1, 9); },
                   "Target top layer is null."},
                  {[&] { LayerUtils::getSearchRangeLayers(middle, top, MatrixPtr(), 1, 1, 9); },
                   "Target bottom layer is null."},
                  {[&] { LayerUtils::getSearchRangeLayers(middle, wrongColumns, bottom, 1, 1, 9); },
                   "Mismatch between middle and target top layer columns."},
                  {[&] { LayerUtils::getSearchRangeLayers(middle, wrongRows, bottom, 1, 1, 9); },
                   "Mismatch between middle and target top layer rows."},
                  {[&] { LayerUtils::getSearchRangeLayers(middle, top, wrongColumns, 1, 1, 9); },
                   "Mismatch between middle and target bottom layer columns."},
                  {[&] { LayerUtils::getSearchRangeLayers(middle, top, wrongRows, 1, 1, 9); },
                   "Mismatch between middle and target bottom layer rows."}});
    // Still the result of the first call. A margin of 1 would have put 4 in the first column, so
    // the checks on the bottom layer must also come before the first write to the top layer.
    EXPECT_EQ(valuesOf(top), (std::vector<unsigned short>{0, 88, 468, 0}));
}

TEST(LayerUtils, AddedConstantIsCappedThenLiftedToTheMinimumTop)
{
    struct Case
    {
        unsigned short value;
        int constant;
        int maximum;
        unsigned short minimumTop;
        unsigned short expected;
    };
    // The steps are add, cap, lift. 70 - 60 = 10 is lifted to 30; 490 + 10 = 500 is capped to 495;
    // 10 - 60 ends at 0 instead of wrapping. In the last case 65630 is below the maximum of 100000
    // but does not fit an unsigned short, so it stops at 65535.
    const std::vector<Case> cases = {
        {70, -60, 495, 30, 30},
        {490, 10, 495, 100, 495},
        {200, 15, 495, 100, 215},
        {10, -60, 495, 0, 0},
        {400, 50, 300, 350, 350}, // the minimum top wins over the maximum
        {65530, 100, 100000, 0, 65535},
    };
    for (const Case& c : cases) {
        // The constant is added in place, so every case needs its own layer.
        const MatrixPtr layer = matrixOf(1, 1, c.value);
        LayerUtils::addConstantToLayer(layer, c.constant, c.maximum, matrixOf(1, 1, c.minimumTop));
        EXPECT_EQ((*layer)(0, 0), c.expected) << c.value << " + " << c.constant;
    }

    // Serves as the valid layer and as the valid minimum top. An accepted call would turn its 7s
    // into 8s, which the last comparison would show.
    const MatrixPtr layer = matrixOf(2, 2, 7);
    expectChecks("addConstantToLayer",
                 {{[&] { LayerUtils::addConstantToLayer(MatrixPtr(), 1, 9, layer); }, "Layer is null."},
                  {[&] { LayerUtils::addConstantToLayer(layer, 1, 9, MatrixPtr()); },
                   "Minimum top layer is null."},
                  {[&] { LayerUtils::addConstantToLayer(layer, 1, 9, matrixOf(2, 3, 0)); },
                   "Minimum top layer column size mismatch."},
                  {[&] { LayerUtils::addConstantToLayer(layer, 1, 9, matrixOf(1, 2, 0)); },
                   "Minimum top layer row size mismatch."}});
    EXPECT_EQ(*layer, *matrixOf(2, 2, 7));
}

TEST(LayerUtils, MinimumDistanceMovesCloseOrCrossedPairsApart)
{
    struct Case
    {
        unsigned short top, bottom;
        unsigned minimum;
        unsigned short expectedTop, expectedBottom;
    };
    // A pair that is too close is placed half the minimum, in whole rows, on each side of its
    // middle. 100 and 104 have the middle 102 and become 98 and 106; the crossed 110 and 100 have
    // the middle 105 and become 101 and 109. For 2 and 4 the top would be 3 - 4 = -1 and stays at
    // 0, so the pair ends only 7 apart. With a minimum of 5 the half is 2, hence 99 and 103.
    const std::vector<Case> cases = {
        {100, 104, 8, 98, 106},
        {100, 108, 8, 100, 108},  // exactly at the minimum: rewritten in place
        {100, 109, 8, 100, 109},
        {110, 100, 8, 101, 109},  // crossed
        {2, 4, 8, 0, 7},
        {100, 102, 5, 99, 103},   // odd minimum: one less apart
    };
    for (const Case& c : cases) {
        const MatrixPtr top = matrixOf(1, 1, c.top);
        const MatrixPtr bottom = matrixOf(1, 1, c.bottom);
        LayerUtils::fixMinDistanceTopToBottom(top, bottom, c.minimum, maskOf(1, 1));
        EXPECT_EQ((*top)(0, 0), c.expectedTop) << c.top << ", " << c.bottom;
        EXPECT_EQ((*bottom)(0, 0), c.expectedBottom) << c.top << ", " << c.bottom;
    }

    const MatrixPtr top = rowOf({100, 100});
    const MatrixPtr bottom = rowOf({104, 104});
    // Both columns hold the same close pair, so the mask alone decides: column 0 is spread, column
    // 1 with its nonzero mask element keeps 100 and 104.
    const MaskPtr mask = maskOf(1, 2);
    (*mask)(0, 1) = 1;
    LayerUtils::fixMinDistanceTopToBottom(top, bottom, 8, mask);
    EXPECT_EQ(valuesOf(top), (std::vector<unsigned short>{98, 100}));
    EXPECT_EQ(valuesOf(bottom), (std::vector<unsigned short>{106, 104}));
}

TEST(LayerUtils, MinimumDistanceRefusesBadArgumentsUnchanged)
{
    // The layers are 1 row apart where 8 are asked for, so a call that wrote before it finished
    // its checks would leave visible changes.
    const MatrixPtr top = matrixOf(2, 3, 100);
    const MatrixPtr bottom = matrixOf(2, 3, 101);
    const MaskPtr mask = maskOf(2, 3);
    // The returned lambda copies the shared pointers. Many matrices in the table are temporaries,
    // and the calls only run later inside expectChecks, so capturing by reference would leave them
    // dangling.
    const auto fix = [](const MatrixPtr& t, const MatrixPtr& b, const MaskPtr& m) {
        return [=] { LayerUtils::fixMinDistanceTopToBottom(t, b, 8, m); };
    };
    expectChecks("fixMinDistanceTopToBottom",
                 {{fix(MatrixPtr(), bottom, mask), "Null top layer"},
                  {fix(top, MatrixPtr(), mask), "Null bottom layer"},
                  {fix(top, bottom, MaskPtr()), "Null mask"},
                  {fix(matrixOf(2, 0, 0), bottom, mask), "Top layer has no columns"},
                  {fix(matrixOf(0, 3, 0), bottom, mask), "Top layer has no rows"},
                  {fix(top, matrixOf(2, 4, 0), mask), "Column mismatch between layers"},
                  {fix(top, matrixOf(3, 3, 0), mask), "Row mismatch between layers"},
                  {fix(top, bottom, maskOf(1, 3)), "Mask row mismatch"},
                  {fix(top, bottom, maskOf(2, 2)), "Mask columns mismatch"}});
    EXPECT_EQ(*top, *matrixOf(2, 3, 100));
    EXPECT_EQ(*bottom, *matrixOf(2, 3, 101));
}

TEST(LayerUtils, InnerSearchRangesFromConstantDistances)
{
    // The targets start as 1 x 1 although the layers have two columns; the function has to give
    // them the size of the upper layer.
    std::vector<MatrixPtr> outputs;
    for (int k = 0; k < 6; ++k)
        outputs.push_back(matrixOf(1, 1, 3));
    // Outputs 0 to 2 are the tops and 3 to 5 the bottoms of the three inner layers, so output k
    // pairs with output k + 3. Only the first of the four distances varies; the other three stay
    // at 1.
    const auto run = [&](const MatrixPtr& upper, const MatrixPtr& lower, float d1, float weight,
                         const MaskPtr& mask) {
        LayerUtils::getInnerSearchRangeLayersConstant(upper, lower, outputs[0], outputs[1],
                                                      outputs[2], outputs[3], outputs[4],
                                                      outputs[5], d1, 1, 1, 1, 0.0039f, weight, mask);
    };

    // 112.5, 137.5, 162.5 and 187.5 round to the even neighbour.
    run(rowOf({100, 50}), rowOf({200, 60}), 1, 0.5f, maskOf(1, 2));
    // Equal distances put the nominal positions of the first column at 125, 150 and 175. With
    // weight 0.5 each top lies halfway between the upper layer and its nominal position, (100 +
    // 125) / 2 = 112.5, and each bottom halfway between that position and the lower layer, (125 +
    // 200) / 2 = 162.5. These are the values before spreading, which the masked run below expects.
    const std::vector<std::vector<unsigned short>> expected = {
        {112, 51}, {125, 52}, {138, 54}, {162, 56}, {175, 58}, {188, 59}};
    // The second column's span of 10 rows leaves every pair closer than 8:
    // each is spread to 8 rows about its middle.
    const std::vector<std::vector<unsigned short>> spread = {
        {112, 49}, {125, 51}, {138, 52}, {162, 57}, {175, 59}, {188, 60}};
    // For example, the first pair of column 1 is 51 and 56; its middle is 53 in whole rows, which
    // gives 49 and 57. In column 0 the pairs are 50 rows apart and stay as they are.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(valuesOf(outputs[k]), spread[k]) << "output " << k;

    // A masked column keeps the unspread ranges.
    const MaskPtr mask = maskOf(1, 2);
    (*mask)(0, 1) = 1;
    // The outputs still hold the spread values of the first run, so this also shows that they are
    // computed afresh from the two layers.
    run(rowOf({100, 50}), rowOf({200, 60}), 1, 0.5f, mask);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(valuesOf(outputs[k]), expected[k]) << "output " << k;

    // Weight 1 puts the tops at the nominal positions and the bottoms on the
    // lower layer; unequal distances shift the nominal positions.
    run(rowOf({100}), rowOf({300}), 5, 1.0f, maskOf(1, 1));
    // The distances 5, 1, 1, 1 add up to 8 over a span of 200 rows, so the nominal positions are
    // 100 + 200 * 5/8 = 225, then 250 and 275.
    const std::vector<unsigned short> nominal = {225, 250, 275, 300, 300, 300};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ((*outputs[k])(0, 0), nominal[k]) << "output " << k;
}

TEST(LayerUtils, InnerSearchRangesFromConstantDistancesRefuseMismatchedLayers)
{
    std::vector<MatrixPtr> outputs;
    for (int k = 0; k < 6; ++k)
        outputs.push_back(matrixOf(1, 1, 3));
    // Larger than the 1 x 1 targets, so a call that resized them before finishing its checks would
    // be noticed at the end.
    const MatrixPtr layer = matrixOf(2, 2, 100);
    // Only the first target is a parameter, as it is the one passed as null. The inner lambda
    // copies the pointers, so the calls still refer to the matrices checked below.
    const auto run = [&](const MatrixPtr& upper, const MatrixPtr& lower, const MatrixPtr& top1,
                         const MaskPtr& mask) {
        return [=] {
            LayerUtils::getInnerSearchRangeLayersConstant(upper, lower, top1, outputs[1],
                                                          outputs[2], outputs[3], outputs[4],
                                                          outputs[5], 1, 1, 1, 1, 1, 0.5f, mask);
        };
    };
    expectChecks("getInnerSearchRangeLayersConstant",
                 {{run(MatrixPtr(), layer, outputs[0], maskOf(2, 2)), "Upper layer is null."},
                  {run(layer, MatrixPtr(), outputs[0], maskOf(2, 2)), "Lower layer is null."},
                  {run(layer, layer, outputs[0], MaskPtr()), "Mask is null."},
                  {run(layer, layer, MatrixPtr(), maskOf(2, 2)), "Target layer is null."},
                  {run(layer, matrixOf(2, 1, 0), outputs[0], maskOf(2, 2)),
                   "Mismatch between upper and lower layer size."},
                  {run(layer, layer, outputs[0], maskOf(1, 2)),
                   "Mismatch between upper layer and mask size."}});
    for (const MatrixPtr& output : outputs)
        EXPECT_EQ(*output, *matrixOf(1, 1, 3));
}

TEST(LayerUtils, DistributionLookupByLayerIds)
{
    // Grids of a single point are enough, because the lookup goes by the two layer ids alone; the
    // means only tell the entries apart for the reader.
    const auto distribution = [](const char* top, const char* bottom, double mean) {
        return QSharedPointer<LayerDistribution>::create(
            LayerDistribution::Grid(1, QVector<double>(1, mean)),
            LayerDistribution::Grid(1, QVector<double>(1, 0.0)), Vector3d(1, 1, 1),
            Vector2d(0, 0), top, bottom);
    };
    // The null entry stands before the match, so the search must step over it. The last two
    // entries carry the same ids, and the first of them has to win.
    const LayerUtils::DistributionList list = {distribution("ILM", "GCL", 1),
                                               QSharedPointer<LayerDistribution>(),
                                               distribution("GCL", "INL", 2),
                                               distribution("GCL", "INL", 3)};
    // The lookup prints the names it searches for, and that output is part of what is checked
    // here.
    QSharedPointer<LayerDistribution> found;
    const std::string output = krv::test::stdoutOf(
        [&] { found = LayerUtils::getLayerDistributionBetween(list, "GCL", "INL"); });
    // Compares the pointers, so the entry of the list itself must come back and not an equal copy.
    EXPECT_EQ(found, list[2]);
    EXPECT_EQ(output, "upperLayerName: GCL\nlowerLayerName: INL\n");

    // The pair is stored as GCL above INL. Asking for it in reverse order finds nothing, so the
    // order of the ids counts. The error is a krv::Exception whose message has no source path,
    // hence no expectChecks here.
    std::string message;
    const std::string missingOutput = krv::test::stdoutOf([&] {
        message = krv::test::messageOf<krv::Exception>(
            [&] { LayerUtils::getLayerDistributionBetween(list, "INL", "GCL"); });
    });
    EXPECT_EQ(message, "LayerUtils::getLayerDistributionBetween: the layer between INL and GCL "
                       "does not exist");
    EXPECT_EQ(missingOutput,
              "upperLayerName: INL\nlowerLayerName: GCL\nlayer distribution not found!\n");
    // The comparison is exact.
    EXPECT_EQ(krv::test::messageOf<krv::Exception>(
                  [&] { LayerUtils::getLayerDistributionBetween(list, "ilm", "GCL"); }),
              "LayerUtils::getLayerDistributionBetween: the layer between ilm and GCL does not exist");
}

TEST(LayerUtils, InnerSearchRangesFromThePrior)
{
    // Rows of 1/128 mm; every pair has deviation 4 rows; the means from ILM
    // put GCL, INL and ONL 20, 50 and 80 rows below ILM, and those to ISe
    // complete 100 rows.
    const double row = 1.0 / 128.0;
    // The grids hold millimetres and variances: a deviation of 4 rows is stored as 16 * row * row.
    const auto uniform = [row](const char* top, const char* bottom, double meanRows) {
        return QSharedPointer<LayerDistribution>::create(
            LayerDistribution::Grid(2, QVector<double>(2, meanRows * row)),
            LayerDistribution::Grid(2, QVector<double>(2, 16 * row * row)), Vector3d(1, 1, 1),
            Vector2d(0, 0), top, bottom);
    };
    const LayerUtils::DistributionList list = {
        uniform("ILM", "GCL", 20), uniform("GCL", "ISe", 80), uniform("ILM", "INL", 50),
        uniform("INL", "ISe", 50), uniform("ILM", "ONL", 80), uniform("ONL", "ISe", 20)};
    // These matrices are input and output at once. On entry the tops hold ILM at row 100 and the
    // bottoms ISe at row 200; on return they hold the search range of each inner layer. That is
    // why each layer needs its own pair.
    std::vector<MatrixPtr> tops;
    std::vector<MatrixPtr> bottoms;
    for (int k = 0; k < 3; ++k) {
        tops.push_back(matrixOf(1, 2, 100));
        bottoms.push_back(matrixOf(1, 2, 200));
    }
    // Column 1 is masked, yet the same ranges are expected there as in column 0.
    const MaskPtr mask = maskOf(1, 2);
    (*mask)(0, 1) = 1;
    // The capture only keeps the lines printed by the lookups out of the test log; its result is
    // dropped.
    krv::test::stdoutOf([&] {
        LayerUtils::getInnerSearchRangeLayersFromPrior(list, tops[0], tops[1], tops[2], bottoms[0],
                                                       bottoms[1], bottoms[2],
                                                       Vector3d(1, row, 1), Vector2d(0, 0), 1.0f,
                                                       mask);
    });
    // Each layer lies at its expected depth -/+ 4 rows.
    EXPECT_EQ(valuesOf(tops[0]), (std::vector<unsigned short>{116, 116}));
    // GCL is expected at 100 + 20 = 120 from ILM and at 200 - 80 = 120 from ISe. Both estimates
    // agree, so the range is 116 to 124. INL at 150 and ONL at 180 follow in the same way.
    EXPECT_EQ(valuesOf(bottoms[0]), (std::vector<unsigned short>{124, 124}));
    EXPECT_EQ(valuesOf(tops[1]), (std::vector<unsigned short>{146, 146}));
    EXPECT_EQ(valuesOf(bottoms[1]), (std::vector<unsigned short>{154, 154}));
    EXPECT_EQ(valuesOf(tops[2]), (std::vector<unsigned short>{176, 176}));
    EXPECT_EQ(valuesOf(bottoms[2]), (std::vector<unsigned short>{184, 184}));

    // A missing pair ends the operation before anything changes.
    const LayerUtils::DistributionList incomplete(list.begin(), list.end() - 1);
    const MatrixPtr untouched = matrixOf(1, 2, 100);
    krv::test::stdoutOf([&] {
        EXPECT_EQ(krv::test::messageOf<krv::Exception>([&] {
                      LayerUtils::getInnerSearchRangeLayersFromPrior(
                          incomplete, untouched, tops[1], tops[2], bottoms[0], bottoms[1],
                          bottoms[2], Vector3d(1, row, 1), Vector2d(0, 0), 1.0f, mask);
                  }),
                  "LayerUtils::getLayerDistributionBetween: the layer between ONL and ISe does "
                  "not exist");
    });
    EXPECT_EQ(*untouched, *matrixOf(1, 2, 100));
}

TEST(LayerUtils, ResamplingKeepsTheExtent)
{
    const MatrixPtr source = rowOf({10, 20, 30, 40});
    // rowOf makes single rows only, so the layer is given its second row here and all eight values
    // are written afterwards.
    source->resize(2, 4);
    const std::vector<unsigned short> values = {10, 20, 30, 40, 50, 60, 70, 80};
    std::copy(values.begin(), values.end(), source->data());

    const MatrixPtr same = matrixOf(2, 4, 0);
    // The spacing holds the in-plane, axial and out-of-plane distances in that order. The target
    // gets only an axial resolution; its in-plane spacings follow from its size, as both layers
    // cover the same area.
    LayerUtils::resampleLayer(source, Vector3d(0.1, 0.004, 0.2), same, 0.004);
    EXPECT_EQ(*same, *source);

    // Twice the columns at half the spacing, half the axial resolution in
    // depth: values double; the last column repeats the last source column.
    const MatrixPtr finer = matrixOf(2, 8, 0);
    // Target column 1 lies at source column 0.5, which gives 15, and the depth factor 0.004 /
    // 0.002 = 2 makes it 30. Column 7 would lie at 3.5, beyond the last source column, and takes
    // 40 * 2 = 80.
    LayerUtils::resampleLayer(source, Vector3d(0.1, 0.004, 0.2), finer, 0.002);
    EXPECT_EQ(valuesOf(finer), (std::vector<unsigned short>{20, 30, 40, 50, 60, 70, 80, 80,
                                                            100, 110, 120, 130, 140, 150, 160, 160}));

    // Half the rows at twice the spacing take every other source row.
    const MatrixPtr coarser = matrixOf(1, 4, 0);
    LayerUtils::resampleLayer(source, Vector3d(0.1, 0.004, 0.2), coarser, 0.004);
    EXPECT_EQ(valuesOf(coarser), (std::vector<unsigned short>{10, 20, 30, 40}));

    // Halves round away from zero: 25 * 0.004 / 0.008 = 12.5.
    const MatrixPtr half = matrixOf(1, 1, 0);
    LayerUtils::resampleLayer(rowOf({25}), Vector3d(1, 0.004, 1), half, 0.008);
    // This rounding differs from the one for the inner search ranges, where 112.5 becomes 112. A
    // common rounding helper for both would break one of the two tests.
    EXPECT_EQ((*half)(0, 0), 13);
}

TEST(LayerUtils, ResamplingRefusesBadArgumentsUnchanged)
{
    // Source and target have the same size but different values, so an accepted call at equal
    // resolution would replace the 7s by 10s.
    const MatrixPtr source = matrixOf(2, 2, 10);
    const MatrixPtr target = matrixOf(2, 2, 7);
    const Vector3d spacing(1, 1, 1);
    const auto resample = [&](const MatrixPtr& s, const Vector3d& sp, const MatrixPtr& t, double a) {
        return [=] { LayerUtils::resampleLayer(s, sp, t, a); };
    };
    expectChecks("resampleLayer",
                 {{resample(MatrixPtr(), spacing, target, 1), "source layer is null."},
                  {resample(source, spacing, MatrixPtr(), 1), "target layer is null."},
                  {resample(source, Vector3d(0, 1, 1), target, 1), "Source in-plane spacing is zero."},
                  {resample(source, Vector3d(1, 0, 1), target, 1), "Source axial resolution is zero."},
                  {resample(source, Vector3d(1, 1, 0), target, 1),
                   "Source out-of-plane spacing is zero."},
                  {resample(source, spacing, matrixOf(0, 2, 0), 1), "target layer has no rows."},
                  {resample(source, spacing, matrixOf(2, 0, 0), 1), "target layer has no columns."},
                  {resample(matrixOf(0, 2, 0), spacing, target, 1), "source layer has no rows."},
                  {resample(matrixOf(2, 0, 0), spacing, target, 1), "source layer has no columns."},
                  {resample(source, spacing, target, 0), "Target axial resolution is zero."}});
    EXPECT_EQ(*target, *matrixOf(2, 2, 7));
}

TEST(LayerUtils, IsometricLayerResamplesTheCoarserDirection)
{
    // A volume of 49 B-scans 0.1225 mm apart with 512 A-scans 0.0117 mm
    // apart; depth grows along both directions.
    MatrixPtr volume(new Matrix(49, 512));
    // The values change with the row and, every eight columns, with the column, so a swapped or
    // shifted index shows up. The largest is 100 + 96 + 63 = 259.
    for (unsigned r = 0; r < 49; ++r)
        for (unsigned c = 0; c < 512; ++c)
            (*volume)(r, c) = static_cast<unsigned short>(100 + r * 2 + c / 8);
    double spacing = 0.0;
    // The first spacing is that between columns, the second that between rows. The finer of the
    // two is returned through the last argument.
    const MatrixPtr rowsResampled = LayerUtils::createIsometric(volume, 0.0117, 0.1225, spacing);
    EXPECT_EQ(spacing, 0.0117);
    // 49 rows of 0.1225 mm cover 6.0025 mm, which holds 513 rows of 0.0117 mm. This is an ASSERT
    // because the lines below read row 512.
    ASSERT_EQ(rowsResampled->rows(), 513u);
    ASSERT_EQ(rowsResampled->columns(), 512u);
    // The first and last rows fall onto the source's first and last rows.
    EXPECT_EQ(rowsResampled->getRow(0), volume->getRow(0));
    // The 513 rows are spread from first to last source row, a step of 48 / 512 = 0.09375 source
    // rows, so row 256 falls on row 24 without a remainder.
    EXPECT_EQ(rowsResampled->getRow(512), volume->getRow(48));
    // Row 256 lies at source row 24.
    EXPECT_EQ(rowsResampled->getRow(256), volume->getRow(24));

    // Columns coarser than rows: the columns are resampled.
    const MatrixPtr narrow = rowOf({0, 100});
    narrow->resize(2, 2);
    const std::vector<unsigned short> values = {0, 100, 0, 100};
    std::copy(values.begin(), values.end(), narrow->data());
    // Two columns 0.2 apart become 0.4 / 0.1 = 4 columns. They lie a third of a source column
    // apart, which gives 0, 33.3, 66.7 and 100 before truncation.
    const MatrixPtr columnsResampled = LayerUtils::createIsometric(narrow, 0.2, 0.1, spacing);
    EXPECT_EQ(spacing, 0.1);
    // Interpolated values are truncated along a row: 66.67 gives 66.
    EXPECT_EQ(valuesOf(columnsResampled), (std::vector<unsigned short>{0, 33, 66, 100, 0, 33, 66, 100}));

    // Equal spacings hand back the very same matrix.
    EXPECT_EQ(LayerUtils::createIsometric(volume, 0.05, 0.05, spacing), volume);
    // The output spacing is written in this case too. As the result is the source matrix itself,
    // changing the one changes the other.
    EXPECT_EQ(spacing, 0.05);
}

TEST(LayerUtils, IsometricLayerRefusesBadArguments)
{
    const MatrixPtr layer = matrixOf(2, 2, 1);
    // A value that occurs in none of the calls, so that the last check can tell whether a refused
    // call wrote to it.
    double spacing = 7.0;
    const auto isometric = [&](const MatrixPtr& l, double s0, double s1) {
        // The matrices and numbers are copied because the calls run later, but spacing is taken by
        // reference so that a write to it reaches the check at the end.
        return [=, &spacing] { LayerUtils::createIsometric(l, s0, s1, spacing); };
    };
    // With spacings of 1 and 2 it is the rows that would be resampled, yet a layer with a single
    // column is refused as well: both directions need at least two elements.
    expectChecks("createIsometric",
                 {{isometric(MatrixPtr(), 1, 1), "Source layer is null."},
                  {isometric(layer, 0, 1), "Source in-plane-spacing <= 0."},
                  {isometric(layer, 1, -1), "Source axial resolution <= 0."},
                  {isometric(matrixOf(2, 1, 1), 1, 2), "Nr of source colums <= 1."},
                  {isometric(matrixOf(1, 2, 1), 1, 2), "Nr of source rows <= 1."}});
    EXPECT_EQ(spacing, 7.0);
}

TEST(LayerUtils, BilinearInterpolationClampsAndTruncatesAlongRows)
{
    // Element (r, c) holds 100 * r + c, so an expected value can be read as its position: 203 is
    // row 2, column 3.
    MatrixPtr layer(new Matrix(10, 20));
    for (unsigned r = 0; r < 10; ++r)
        for (unsigned c = 0; c < 20; ++c)
            (*layer)(r, c) = static_cast<unsigned short>(100 * r + c);
    // Comparisons with NaN are false, so an ordinary clamp may let it through to the index
    // conversion. The result expected for it is element (0, 0).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float row;
        float column;
        float expected;
    };
    // Between rows, 2.25 gives 203 + 0.25 * 100 = 228. Along a row, column 3.5 gives 203.5, which
    // becomes 203. Coordinates outside the layer move to the nearest edge, each on its own: row
    // 1e9 and column -1e9 give element (9, 0) = 900.
    const std::vector<Case> cases = {
        {-3.0f, 1000.5f, 19.0f},     // element (0, 19)
        {2.0f, 3.0f, 203.0f},
        {2.5f, 3.0f, 253.0f},
        {2.25f, 3.0f, 228.0f},
        {2.0f, 3.5f, 203.0f},        // along a row the value is truncated
        {1e9f, -1e9f, 900.0f},
        {nan, nan, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayerUtils::interpolateBilinear(layer, c.row, c.column), c.expected)
            << c.row << ", " << c.column;

    // Clamping needs at least one element to clamp to, so an empty layer is refused like a null
    // one.
    expectChecks("interpolateBilinear",
                 {{[] { LayerUtils::interpolateBilinear(MatrixPtr(), 0, 0); }, "Layer is null."},
                  {[] { LayerUtils::interpolateBilinear(matrixOf(0, 0, 0), 0, 0); },
                   "Layer is empty."}});
}
