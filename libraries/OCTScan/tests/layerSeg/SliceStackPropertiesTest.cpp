/*
 * Tests the per-layer settings of a surface search: cost functions, search ranges, shape weights,
 * slice courses and the distances between pairs of surfaces. The fixture gives each test a fresh
 * object with three layers, so settings made in one test don't reach another. Much of the checking
 * turns on how a layer is matched: setters and most getters want the very object that was passed
 * to the constructor, while the cost function and pair getters accept another object with the same
 * id. Failures are compared as complete texts, built from a common prefix and the operation name.
 */
#include "layerSeg/SliceStackProperties.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameGCL.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameILMCoarse.h"
#include "data/LayerNameONL.h"

#include "layerSeg/CostFunctionGCL.h"
#include "layerSeg/CostFunctionILM.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using krv::oct::LayerNamePtr;
using krv::oct::SliceStackProperties;
using Matrix = krv::DynamicMatrix<unsigned short>;
using MatrixPtr = SliceStackProperties::LayerMatrixPtr;
using CostFunctionPtr = SliceStackProperties::CostFunctionPtr;

namespace {

// Builds the fixed start of an assertion text: source path, class, operation and a colon. The
// tests compare whole strings, so moving the source file or renaming a method means changing this
// prefix or the operation names passed to it.
std::string prefixOf(const char* operation)
{
    return std::string("OCTScan/src/layerSeg/SliceStackProperties.cpp::krv::oct::"
                       "SliceStackProperties::")
           + operation + ": ";
}

// Returns a new matrix on each call, so two results with equal contents are still different
// objects. Tests rely on this when they compare handles to see which matrix was stored. The
// default size is the fixture's 2 slices by 3 columns.
MatrixPtr matrixOf(unsigned short value, unsigned rows = 2, unsigned columns = 3)
{
    MatrixPtr matrix(new Matrix(rows, columns));
    matrix->fill(value);
    return matrix;
}

// Three layers of a search over 2 slices of 3 columns, held as the step
// would hold them, and a second ILM object that only equals the first by id.
struct SliceStackPropertiesTest : testing::Test
{
    LayerNamePtr ilm{new krv::oct::LayerNameILM};
    LayerNamePtr gcl{new krv::oct::LayerNameGCL};
    LayerNamePtr coarse{new krv::oct::LayerNameILMCoarse};
    LayerNamePtr otherIlm{new krv::oct::LayerNameILM};
    LayerNamePtr otherCoarse{new krv::oct::LayerNameILMCoarse};
    // The columns come before the slices here, the reverse of getStackSize(). The member has to
    // follow the names above, because members are initialised in declaration order and the list
    // copies their handles.
    SliceStackProperties properties{{ilm, gcl, coarse}, 3, 2};
};


} // namespace

TEST_F(SliceStackPropertiesTest, ConstructionSizesEveryLayerUnset)
{
    // Built with 3 columns and 2 slices, read back as (2, 3): slices first, as in the rows and
    // columns of the matrices.
    EXPECT_EQ(properties.getStackSize(), (std::pair<unsigned, unsigned>(2, 3)));
    EXPECT_EQ(properties.getNrOfLayers(), 3u);
    EXPECT_EQ(properties.getLayerNames(), (QVector<LayerNamePtr>{ilm, gcl, coarse}));
    for (const LayerNamePtr& layer : {ilm, gcl, coarse}) {
        // For a layer that is in the list but has no setting yet, the getters return null, zero or
        // an empty list. A layer that is not in the list makes them throw instead, so callers can
        // tell the two apart.
        EXPECT_TRUE(properties.getCostFunction(layer).isNull());
        EXPECT_TRUE(properties.getSearchRangeTop(layer).isNull());
        EXPECT_TRUE(properties.getSearchRangeBottom(layer).isNull());
        EXPECT_EQ(properties.getShapeRegWeightX(layer), 0.0);
        EXPECT_EQ(properties.getShapeRegWeightZ(layer), 0.0);
        EXPECT_EQ(properties.getShapeRegStepX(layer), 0u);
        EXPECT_EQ(properties.getShapeRegStepZ(layer), 0u);
        EXPECT_TRUE(properties.getCourseAcrossSlices(layer).isEmpty());
        EXPECT_TRUE(properties.hasLayer(layer));
    }
    EXPECT_EQ(properties.getLayerPosition(coarse), 2);
    EXPECT_EQ(properties.getLayerName(1), gcl);
    // Three layers give the positions 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] { properties.getLayerName(3); }),
              prefixOf("getLayerName") + "Index out of bounds");
}

TEST_F(SliceStackPropertiesTest, SettersStoreByLayerObject)
{
    const CostFunctionPtr first(new krv::oct::CostFunctionILM);
    const CostFunctionPtr second(new krv::oct::CostFunctionILM);
    properties.setCostFunction(ilm, first);
    properties.setCostFunction(ilm, second);
    // Both cost functions have the same type, so comparing the handles is what shows that the
    // second call replaced the first.
    EXPECT_EQ(properties.getCostFunction(ilm), second);
    EXPECT_TRUE(properties.getCostFunction(gcl).isNull());

    const MatrixPtr top = matrixOf(10);
    const MatrixPtr bottom = matrixOf(90);
    properties.setSearchRange(gcl, top, bottom);
    EXPECT_EQ(properties.getSearchRangeTop(gcl), top);
    EXPECT_EQ(properties.getSearchRangeBottom(gcl), bottom);

    // Z values first.
    properties.setShapeRegularizaton(coarse, 800, 4000, 2, 1);
    // The four values differ from each other, so a mix-up of weight and step, or of Z and X, would
    // show in one of these checks.
    EXPECT_EQ(properties.getShapeRegWeightZ(coarse), 800.0);
    EXPECT_EQ(properties.getShapeRegWeightX(coarse), 4000.0);
    EXPECT_EQ(properties.getShapeRegStepZ(coarse), 2u);
    EXPECT_EQ(properties.getShapeRegStepX(coarse), 1u);
    // Settings are kept per layer: the weight given to coarse must not turn up at ilm.
    EXPECT_EQ(properties.getShapeRegWeightZ(ilm), 0.0);

    using Terms = SliceStackProperties::CourseTerms;
    properties.setCourseAcrossSlices(gcl, {0, 7}, Terms::MovementLimitAndSmoothness);
    EXPECT_EQ(properties.getCourseAcrossSlices(gcl), (QVector<int>{0, 7}));
    EXPECT_EQ(properties.getCourseTerms(gcl), Terms::MovementLimitAndSmoothness);
    EXPECT_TRUE(properties.getCourseAcrossSlices(ilm).isEmpty());
    EXPECT_EQ(properties.getCourseTerms(ilm), Terms::MovementLimit);
    // An empty course is accepted although the stack has 2 slices, and it clears the earlier one.
    // The call passes no terms, which also takes them back from MovementLimitAndSmoothness to
    // MovementLimit.
    properties.setCourseAcrossSlices(gcl, {});
    EXPECT_TRUE(properties.getCourseAcrossSlices(gcl).isEmpty());
    EXPECT_EQ(properties.getCourseTerms(gcl), Terms::MovementLimit);
}

TEST_F(SliceStackPropertiesTest, InterSurfacePairsAppendOrReplace)
{
    const LayerNamePtr onl(new krv::oct::LayerNameONL);
    const MatrixPtr min1 = matrixOf(1), max1 = matrixOf(2), min2 = matrixOf(3), max2 = matrixOf(4);
    const MatrixPtr min3 = matrixOf(5), max3 = matrixOf(6);
    properties.setInterSurfDistance(ilm, gcl, min1, max1);
    properties.setInterSurfDistance(ilm, onl, min2, max2); // shares only the top: a new pair
    EXPECT_EQ(properties.getInterSurfDistanceMin(ilm, gcl), min1);
    EXPECT_EQ(properties.getInterSurfDistanceMax(ilm, gcl), max1);
    EXPECT_EQ(properties.getInterSurfDistanceMin(ilm, onl), min2);

    properties.setInterSurfDistance(ilm, gcl, min3, max3); // the same pair: replaced
    EXPECT_EQ(properties.getInterSurfDistanceMin(ilm, gcl), min3);
    EXPECT_EQ(properties.getInterSurfDistanceMax(ilm, gcl), max3);
    // Replacing the ILM and GCL pair must leave the ILM and ONL pair alone, although both have the
    // same top layer. ONL is not among the fixture's three layers, so a pair may name a layer
    // outside the list.
    EXPECT_EQ(properties.getInterSurfDistanceMax(ilm, onl), max2);

    // Getters compare by id; the setter by object, so another ILM object
    // makes a new pair, which the getters never reach behind the first.
    EXPECT_EQ(properties.getInterSurfDistanceMin(otherIlm, gcl), min3);
    properties.setInterSurfDistance(otherIlm, gcl, min1, max1);
    EXPECT_EQ(properties.getInterSurfDistanceMin(ilm, gcl), min3);

    // Starts as a real matrix, so that the null check below can pass only if the getter's result
    // was assigned inside the lambda.
    MatrixPtr missing = matrixOf(0);
    const std::string output =
        krv::test::stdoutOf([&] { missing = properties.getInterSurfDistanceMax(gcl, ilm); });
    EXPECT_TRUE(missing.isNull());
    // A pair is ordered: ILM above GCL is stored, but GCL above ILM is not found. Unlike an
    // unknown layer in the other getters, a missing pair does not throw; it prints this line to
    // stdout and returns null. A null name, checked next, does throw.
    EXPECT_EQ(output, prefixOf("getInterSurfDistanceMax")
                          + "Could not find inter-surface distances between GCL and ILM\n");
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                  [&] { properties.getInterSurfDistanceMin(LayerNamePtr(), gcl); }),
              prefixOf("getInterSurfDistanceMin") + "Top layer name is null");
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                  [&] { properties.getInterSurfDistanceMin(ilm, LayerNamePtr()); }),
              prefixOf("getInterSurfDistanceMin") + "Bottom layer name is null");
}

// Runs each setter with bad input against shared objects and then reads them back. A setter
// therefore has to finish its checks before it stores anything, or the reads after the loop would
// find a half-made change.
TEST_F(SliceStackPropertiesTest, EveryFailingSetterGivesItsTextAndChangesNothing)
{
    const CostFunctionPtr costFunction(new krv::oct::CostFunctionGCL);
    const MatrixPtr matrix = matrixOf(5);
    // The null stands in front of ilm, so a search for ilm meets it first and stops with an error
    // for entry 0, although ilm itself is in the list.
    SliceStackProperties withNullEntry({LayerNamePtr(), ilm}, 3, 2);
    SliceStackProperties empty({}, 3, 2);
    struct Case
    {
        const char* operation;
        std::function<void()> call;
        std::string text;
    };
    // The lambdas capture by reference, so the objects they use must outlive this table. The texts
    // are compared exactly: some end in a full stop and some do not, and setShapeRegularizaton
    // reports a null entry as "Layer name 0" where others write "Layer 0". Cases with otherIlm or
    // otherCoarse fail because setters match by object, even though a layer with the same id is in
    // the list.
    const std::vector<Case> cases = {
        {"setCostFunction", [&] { properties.setCostFunction(LayerNamePtr(), costFunction); },
         "Layer name is null"},
        {"setCostFunction", [&] { properties.setCostFunction(ilm, CostFunctionPtr()); },
         "Cost function is null"},
        {"setCostFunction", [&] { withNullEntry.setCostFunction(ilm, costFunction); },
         "Layer 0 is null"},
        {"setCostFunction", [&] { properties.setCostFunction(otherCoarse, costFunction); },
         "Layer name ILM coarse not found"},
        {"setCostFunction", [&] { empty.setCostFunction(ilm, costFunction); },
         "Layer name ILM not found"},
        {"setSearchRange", [&] { properties.setSearchRange(LayerNamePtr(), matrix, matrix); },
         "Layer name is null."},
        {"setSearchRange", [&] { properties.setSearchRange(ilm, MatrixPtr(), matrix); },
         "Top search range layer is null."},
        {"setSearchRange", [&] { properties.setSearchRange(ilm, matrix, MatrixPtr()); },
         "Bottom search range layer is null."},
        {"setSearchRange", [&] { withNullEntry.setSearchRange(ilm, matrix, matrix); },
         "Layer 0 is null"},
        {"setSearchRange", [&] { properties.setSearchRange(otherIlm, matrix, matrix); },
         "Layer name ILM not found"},
        {"setSearchRange", [&] { empty.setSearchRange(ilm, matrix, matrix); },
         "Layer name ILM not found"},
        {"setInterSurfDistance",
         [&] { properties.setInterSurfDistance(LayerNamePtr(), gcl, matrix, matrix); },
         "Top layer is null."},
        {"setInterSurfDistance",
         [&] { properties.setInterSurfDistance(ilm, LayerNamePtr(), matrix, matrix); },
         "Bottom layer is null."},
        {"setInterSurfDistance",
         [&] { properties.setInterSurfDistance(ilm, gcl, MatrixPtr(), matrix); },
         "Minimum distance layer is null."},
        {"setInterSurfDistance",
         [&] { properties.setInterSurfDistance(ilm, gcl, matrix, MatrixPtr()); },
         "Maximum distance layer is null."},
        {"setShapeRegularizaton",
         [&] { properties.setShapeRegularizaton(LayerNamePtr(), 1, 1, 1, 1); },
         "Layer name is null"},
        {"setShapeRegularizaton", [&] { withNullEntry.setShapeRegularizaton(ilm, 1, 1, 1, 1); },
         "Layer name 0 is null"},
        {"setShapeRegularizaton", [&] { properties.setShapeRegularizaton(otherCoarse, 1, 1, 1, 1); },
         "Layer name ILM coarse not found."},
        {"setShapeRegularizaton", [&] { empty.setShapeRegularizaton(ilm, 1, 1, 1, 1); },
         "Layer name ILM not found."},
        {"setCourseAcrossSlices", [&] { properties.setCourseAcrossSlices(LayerNamePtr(), {0, 1}); },
         "Layer name is null."},
        {"setCourseAcrossSlices", [&] { properties.setCourseAcrossSlices(ilm, {0, 1, 2}); },
         "The course has 3 depths for 2 slices."},
        {"setCourseAcrossSlices", [&] { properties.setCourseAcrossSlices(otherIlm, {0, 1}); },
         "Layer name ILM not found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(krv::test::messageOf<krv::Assertion>(c.call), prefixOf(c.operation) + c.text);

    for (const LayerNamePtr& layer : {ilm, gcl, coarse}) {
        EXPECT_TRUE(properties.getCostFunction(layer).isNull());
        EXPECT_TRUE(properties.getSearchRangeTop(layer).isNull());
        EXPECT_EQ(properties.getShapeRegWeightX(layer), 0.0);
        EXPECT_TRUE(properties.getCourseAcrossSlices(layer).isEmpty());
    }
    // The two rejected calls for ILM and GCL must not have added a pair. Looking up a missing pair
    // prints a message, so the lookup runs inside the capture and that message is checked too.
    EXPECT_TRUE(krv::test::stdoutOf([&] {
                    EXPECT_TRUE(properties.getInterSurfDistanceMin(ilm, gcl).isNull());
                }).find("Could not find inter-surface distances") != std::string::npos);
    // Reading ilm here works in spite of the null at position 0 because these getters get past it,
    // where the setters stopped.
    EXPECT_TRUE(withNullEntry.getCostFunction(ilm).isNull());
    EXPECT_TRUE(withNullEntry.getSearchRangeTop(ilm).isNull());
}

TEST_F(SliceStackPropertiesTest, AnotherObjectWithTheSameIdIsFoundOnlyByIdGetters)
{
    const CostFunctionPtr costFunction(new krv::oct::CostFunctionILM);
    properties.setCostFunction(ilm, costFunction);
    // The cost function is found by id, so it can be read through a name object made elsewhere.
    // hasLayer() compares objects and says no for the same argument.
    EXPECT_EQ(properties.getCostFunction(otherIlm), costFunction);
    EXPECT_FALSE(properties.hasLayer(otherIlm));

    struct Case
    {
        const char* operation;
        std::function<void()> call;
        std::string text;
    };
    // Getters that match by object throw for a name that merely shares its id with a listed layer.
    // For getCostFunction, which goes by id, the failing case needs BM, an id that no listed layer
    // has. These texts write the coarse layer as "ILMcoarse", while the setter texts above have
    // "ILM coarse".
    const std::vector<Case> cases = {
        {"getSearchRangeTop", [&] { properties.getSearchRangeTop(otherCoarse); },
         "Could not find layer name ILMcoarse"},
        {"getSearchRangeBottom", [&] { properties.getSearchRangeBottom(otherIlm); },
         "Could not find layer name ILM"},
        {"getShapeRegWeightX", [&] { properties.getShapeRegWeightX(otherIlm); },
         "Could not find layer name ILM"},
        {"getShapeRegStepZ", [&] { properties.getShapeRegStepZ(otherIlm); },
         "Could not find layer name ILM"},
        {"getLayerPosition", [&] { properties.getLayerPosition(otherCoarse); },
         "Could not find layer with name ILMcoarse"},
        {"getCostFunction", [&] { properties.getCostFunction(LayerNamePtr(new krv::oct::LayerNameBM)); },
         "Could not find layer name BM"},
        {"getCostFunction", [&] { properties.getCostFunction(LayerNamePtr()); }, "Layer name is null"},
        {"getSearchRangeTop", [&] { properties.getSearchRangeTop(LayerNamePtr()); },
         "Layer name is null"},
        {"getLayerPosition", [&] { properties.getLayerPosition(LayerNamePtr()); },
         "Layer name is null"},
        {"hasLayer", [&] { properties.hasLayer(LayerNamePtr()); }, "Layer name is null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(krv::test::messageOf<krv::Assertion>(c.call), prefixOf(c.operation) + c.text);
}

TEST_F(SliceStackPropertiesTest, NullLayerEntriesAreReported)
{
    const SliceStackProperties withNullEntry({ilm, LayerNamePtr()}, 3, 2);
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] { withNullEntry.getLayerName(1); }),
              prefixOf("getLayerName") + "Layer name for index is null");
    // The search for gcl passes ilm at 0 and then meets the null at 1, which is reported in place
    // of a plain not-found error.
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] { withNullEntry.getLayerPosition(gcl); }),
              prefixOf("getLayerPosition") + "Layer name 1 is null");
    // With ilm at position 0 the search ends before it reaches the null, so the same list gives a
    // valid answer.
    EXPECT_EQ(withNullEntry.getLayerPosition(ilm), 0);
}

TEST_F(SliceStackPropertiesTest, ColumnsHaveAtLeastEightNodes)
{
    MatrixPtr top = matrixOf(100);
    MatrixPtr bottom = matrixOf(100);
    (*bottom)(0, 0) = 103;
    (*bottom)(0, 1) = 90;
    (*bottom)(1, 2) = 300;
    properties.setSearchRange(gcl, top, bottom);
    // The node count is bottom minus top, raised to 8 when it is smaller: 103 - 100 = 3 becomes 8.
    EXPECT_EQ(properties.getNrOfNodesForColumn(gcl, 0, 0), 8);
    // Here the bottom lies above the top, and 90 - 100 = -10 also becomes 8. The difference has to
    // be taken as a signed number; wrapped around in an unsigned type it would be huge and pass
    // the minimum.
    EXPECT_EQ(properties.getNrOfNodesForColumn(gcl, 0, 1), 8);
    // 300 - 100 = 200, not 201, so one of the two limits is not counted.
    EXPECT_EQ(properties.getNrOfNodesForColumn(gcl, 1, 2), 200);

    const std::string prefix = prefixOf("getNrOfNodesForColumn");
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                  [&] { properties.getNrOfNodesForColumn(LayerNamePtr(), 0, 0); }),
              prefix + "Layer name is null");
    // ilm is in the list but has no search range. getSearchRangeTop() would return null for it,
    // whereas the node count can't be worked out and throws.
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                  [&] { properties.getNrOfNodesForColumn(ilm, 0, 0); }),
              prefix + "Search range of layer ILM is not set");
    // The slice index comes first and runs from 0 to 1, the column index from 0 to 2. Slice 2 and,
    // below, column 3 are each one past the end.
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                  [&] { properties.getNrOfNodesForColumn(gcl, 2, 0); }),
              prefix + "Position outside the search range of layer GCL");
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                  [&] { properties.getNrOfNodesForColumn(gcl, 0, 3); }),
              prefix + "Position outside the search range of layer GCL");
}

TEST_F(SliceStackPropertiesTest, CopiesShareTheirMatricesButNotTheirLists)
{
    const MatrixPtr top = matrixOf(10);
    const MatrixPtr bottom = matrixOf(90);
    properties.setSearchRange(ilm, top, bottom);
    // Copying duplicates the lists but not the matrices behind the handles. The write through top
    // below therefore shows up in the copy, so code that needs independent ranges has to set new
    // matrices.
    SliceStackProperties copy = properties;
    (*top)(0, 0) = 11;
    EXPECT_EQ((*copy.getSearchRangeTop(ilm))(0, 0), 11);

    // Setting a range swaps the handles in the copy's own list, so the source keeps its first
    // matrix.
    copy.setSearchRange(ilm, matrixOf(20), matrixOf(80));
    EXPECT_EQ(properties.getSearchRangeTop(ilm), top);

    // Starts with no layers and a 0 by 0 stack, so the names, size and range read below must have
    // come from the assignment.
    SliceStackProperties assigned({}, 0, 0);
    assigned = properties;
    EXPECT_EQ(assigned.getSearchRangeBottom(ilm), bottom);
    EXPECT_EQ(assigned.getStackSize(), properties.getStackSize());
    EXPECT_EQ(assigned.getLayerNames(), properties.getLayerNames());
}
