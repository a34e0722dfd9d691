/*
 * Tests the base graph through a small subclass whose segment() fills the result surfaces directly
 * instead of searching for them. The fixture holds one ILM and one ISe name object, and each test
 * builds its graph from the same kind of properties and mask. The first test reads surfaces before
 * and after segment(); the second asks for the costs of one column, which depend on the cost
 * function stored in the properties.
 */
#include "layerSeg/SliceStackGraph.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameISe.h"

#include "layerSeg/CostFunctionILM.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using krv::oct::LayerNamePtr;
using krv::oct::SliceStackGraph;
using krv::oct::SliceStackProperties;
using Matrix = krv::DynamicMatrix<unsigned short>;
using MatrixPtr = SliceStackGraph::LayerMatrixPtr;

namespace {

// Fills every surface with its layer index once segmented.
class FlatGraph : public SliceStackGraph
{
public:
    using SliceStackGraph::SliceStackGraph;
    using SliceStackGraph::computeColumnCosts;

    // The matrices are 1 by 2 to match the fixture's one slice of two columns.
    void segment() override
    {
        for (int i = 0; i < m_layers.size(); ++i) {
            m_layers[i] = MatrixPtr(new Matrix(1, 2));
            m_layers[i]->fill(static_cast<unsigned short>(i));
        }
        m_valid = 1;
    }
};

struct SliceStackGraphTest : testing::Test
{
    LayerNamePtr ilm{new krv::oct::LayerNameILM};
    LayerNamePtr ise{new krv::oct::LayerNameISe};
    // Must stay below ilm and ise: members are initialised in declaration order, and this list
    // copies both handles.
    SliceStackProperties properties{{ilm, ise}, 2, 1};
    SliceStackGraph::MaskMatrixPtr mask{new krv::DynamicMatrix<unsigned char>(1, 2)};
};

} // namespace

TEST_F(SliceStackGraphTest, LayersAreFoundByObjectAndNullUntilSegmented)
{
    FlatGraph graph({}, properties, mask);
    EXPECT_FALSE(graph.isValid());
    EXPECT_TRUE(graph.getLayer(ilm).isNull());

    graph.segment();
    EXPECT_TRUE(graph.isValid());
    EXPECT_EQ((*graph.getLayer(ilm))(0, 1), 0);
    EXPECT_EQ((*graph.getLayer(ise))(0, 1), 1);
    // Same id as ilm but another object, so no surface is found; an unknown layer gives null,
    // while a null name throws.
    EXPECT_TRUE(graph.getLayer(LayerNamePtr(new krv::oct::LayerNameILM)).isNull());
    EXPECT_TRUE(graph.getLayer(LayerNamePtr(new krv::oct::LayerNameBM)).isNull());
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] { graph.getLayer(LayerNamePtr()); }),
              "OCTScan/src/layerSeg/SliceStackGraph.cpp::krv::oct::SliceStackGraph::getLayer: "
              "Layer name is null.");
}

TEST_F(SliceStackGraphTest, ColumnCostsGoThroughTheLayersCostFunction)
{
    properties.setCostFunction(ilm, SliceStackProperties::CostFunctionPtr(new krv::oct::CostFunctionILM));
    const FlatGraph graph({}, properties, mask);
    krv::DynamicVector<unsigned short> column(12);
    for (std::size_t r = 0; r < 12; ++r)
        column[r] = r < 6 ? 10 : 110;

    krv::DynamicVector<float> costs;
    // The cost function is found by id.
    graph.computeColumnCosts(column, LayerNamePtr(new krv::oct::LayerNameILM), 2, 10, costs);
    // The limits 2 and 10 give 10 - 2 = 8 costs, and the jump from 10 to 110 after row 5 lies
    // between them.
    ASSERT_EQ(costs.size(), 8u);
    EXPECT_NEAR(costs[3], -21.4458f, 1e-4);

    EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                  [&] { graph.computeColumnCosts(column, ise, 2, 10, costs); }),
              "OCTScan/src/layerSeg/SliceStackGraph.cpp::krv::oct::SliceStackGraph::"
              "computeColumnCosts: Cost function of layer ISe is not set");
}
