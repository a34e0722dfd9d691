#pragma once

#include "DynamicMatrix.h"
#include "DynamicVector.h"
#include "Vector2d.h"
#include "Vector3d.h"
#include "layerSeg/QPBO.h"
#include "layerSeg/SliceStackGraph.h"

#include <QSharedPointer>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace krv::oct {

class LayerDistribution;
class SegWatcher;

// The layer graph of a slice stack as one binary energy minimised by QPBO.
//
// Every layer has one column of nodes per A-scan (x) of every B-scan (z):
// the node at depth top + k says, with label 1, that the layer's surface
// lies at this depth or above it. Intra-column terms keep the labels of a
// column ordered (0...0 1...1 from the top down), the column's costs become
// unary terms, and hard terms between columns bound the step of a surface
// and the distance between two surfaces. Soft terms (shape, constant and
// prior distances) are added between construction and segment().
//
// All energies are 32-bit integers: costs and soft weights are scaled by
// 1000 and truncated, hard terms cost kHardWeight.
//
// A column is active for a layer when its mask byte is 0 and its search
// range holds at least 2 rows; every other column has no nodes, takes part
// in no term and reads its search-range top.
class SliceStackGraphQPBO : public SliceStackGraph
{
public:
    using Solver = QPBO<int>;
    using WatcherPtr = QSharedPointer<SegWatcher>;
    using DistributionPtr = QSharedPointer<LayerDistribution>;
    // (x, z): A-scan and B-scan of a column.
    using ColumnPosition = std::pair<int, int>;
    // (slice step, column step) of the soft distance terms; both at least 1.
    using SamplingSteps = std::pair<double, double>;

    static constexpr int kHardWeight = 1000000000;
    // Extra reward of the base node's label 1, i.e. of an active column
    // holding a surface. A column without one (every node 0) reads its range
    // top, a depth the distance and step terms never saw, so it may only be
    // chosen where the hard terms leave the column no surface: the reward is
    // far above any soft saving, yet below a hard term.
    static constexpr int kNoSurfaceWeight = kHardWeight / 2;

    // Builds the whole graph; isValid() tells whether it was built
    // completely (false after an abort or for an empty stack).
    // edgesPerNode sizes the solver's edge storage up front.
    SliceStackGraphQPBO(const QList<krv::ImagePtr>& slices, const SliceStackProperties& properties,
                        const MaskMatrixPtr& mask, const WatcherPtr& watcher, double edgesPerNode);
    ~SliceStackGraphQPBO() override;

    // Solves the energy and writes one depth per column into every layer;
    // once only, later calls leave the layers as they are.
    void segment() override;

    // Ties column P = (x, z) softly to Q = (x + dx, z + dz): the node of P at
    // top_P + k is paired with the node of Q at top_Q + expectedOffset + k at
    // the given cost per differing pair. False when Q lies outside the stack.
    virtual bool addShapeRegularization(const LayerNamePtr& layer, const ColumnPosition& position,
                                        int dx, int expectedOffset, int dz, int weight);
    // Pulls the distance from upper to lower towards the prior's mean at
    // every sampled column. With only one of the layers in the graph the
    // term acts on it alone, relative to the reference surface. False when
    // aborted, without a prior or with neither layer in the graph.
    // spacing: x, axial, z; origin: z, x (millimetres).
    virtual bool addInterSurfaceRegularization(const LayerNamePtr& upper, const LayerNamePtr& lower,
                                               const LayerMatrixPtr& reference,
                                               const DistributionPtr& prior, float weight,
                                               const SamplingSteps& steps, const Vector3d& spacing,
                                               const ::Vector2d& origin);
    // As above with one fixed distance (rows) everywhere.
    virtual bool addConstantInterSurfaceRegularization(const LayerNamePtr& upper,
                                                       const LayerNamePtr& lower,
                                                       const LayerMatrixPtr& reference,
                                                       int distance, float weight,
                                                       const SamplingSteps& steps);

    // Energy of the terms added so far that the solver does not hold: the
    // solver's energy of a labelling plus this is the energy of the terms.
    long long getConstantEnergy() const { return m_constantEnergy; }
    // Size of the energy built so far.
    int getNrOfNodes() const { return m_solver ? m_solver->nodeCount() : 0; }
    long long getNrOfEdges() const { return m_edgeCount; }

private:
    // (base node, top node) of a column; equal for a column without nodes.
    using ColumnNodes = std::pair<int, int>;

    static void graphErrorHandler(const char* message);

    void createSolver(double edgesPerNode);
    long long estimateNodes() const;
    bool aborted() const;
    bool reportAbort() const;
    void setStatus(const QString& text) const;
    void setProgress(float fraction) const;

    void constructGraph();
    bool constructSubgraph(const LayerNamePtr& layer, const LayerMatrixPtr& top,
                           const LayerMatrixPtr& bottom);
    // One B-scan's column costs by A-scan, none for a column left out. All
    // columns share one block: B-scans computed side by side share one heap,
    // and a block per column kept their threads waiting on its lock.
    struct SliceCosts
    {
        std::vector<float> values;
        // Where each column's costs begin in values, and how many there are.
        std::vector<std::size_t> first;
        std::vector<std::size_t> count;

        // True for the costs of a B-scan not computed.
        bool empty() const { return count.empty(); }
    };
    // Reads only, so that B-scans can be computed side by side.
    SliceCosts sliceCosts(const LayerNamePtr& layer, const LayerMatrix& top,
                          const LayerMatrix& bottom, unsigned z) const;
    void addNodeColumn(int layerIndex, int x, int z, const float* costs, int n);
    // False when the run was aborted.
    bool addInterColumnEdges(const LayerNamePtr& layer);
    // The surface of layer l in column Q = (x2, z2) lies at most `step` rows
    // deeper than in column P = (x1, z1), and a negative step at least that
    // many rows higher; bottom is l's range bottom.
    void addStepConstraint(int l, const LayerMatrix& bottom, int x1, int z1, int x2, int z2,
                           int step);
    bool connectSubgraphs(const LayerNamePtr& upper, const LayerNamePtr& lower,
                          const LayerMatrixPtr& minimum, const LayerMatrixPtr& maximum);
    // The B-scan's A-scans, one per row: row x holds column x of the pixels.
    static krv::DynamicMatrix<unsigned short>
    aScansOf(const krv::DynamicMatrix<unsigned short>& pixels);

    bool regularizeLayerWithExpectedAngle(const LayerNamePtr& layer);
    void addStatisticalInformationFromTop(const LayerNamePtr& layer, const ColumnPosition& position,
                                          int distance, float weight);
    void addStatisticalInformationFromBase(const LayerNamePtr& layer,
                                           const ColumnPosition& position, int distance,
                                           float weight);
    void addStatisticalInformation(const LayerNamePtr& upper, const LayerNamePtr& lower,
                                   const ColumnPosition& position, int distance, float weight);
    // Whether a layer takes part in a soft distance term: the very object is
    // one of the graph's layers.
    bool isInGraph(const LayerNamePtr& layer) const;
    void checkDistanceArguments(const char* method, bool hasUpper, bool hasLower,
                                const LayerMatrixPtr& reference, const SamplingSteps& steps) const;
    void addDistanceSample(const LayerNamePtr& upper, const LayerNamePtr& lower, bool hasUpper,
                           bool hasLower, const LayerMatrixPtr& reference,
                           const ColumnPosition& position, int distance, float weight);

    const ColumnNodes& nodes(int layerIndex, int x, int z) const;
    bool isActive(int layerIndex, int x, int z) const;
    bool isMasked(int x, int z) const;
    bool positionInStack(const ColumnPosition& position) const;

    void forceLabelZero(int node);
    void penalizeLabelOne(int node, int weight);
    void penalizeLabelZero(int node, int weight);
    // Pair terms come in runs: the nodes from + k * step and to + k * step
    // for k < count, with e01 the energy when from has label 0 and to label
    // 1, e10 the other way round. The solver keeps them as runs, so that
    // building a step's graph writes no record per term.
    void addTermRun(int from, int to, int step, long long count, int e01, int e10);
    // Label 1 of `from` forces label 1 of `to`, pairwise along the runs.
    void addHardImplications(int from, int to, long long count, int step = 1);
    void addHardEquality(int i, int j);
    void addPotts(int i, int j, long long count, int weight);
    // Soft weights scaled to energies: finite, at least 0 and below the
    // hard weight, so that the energy stays submodular and hard terms win.
    static int scaledWeight(const char* method, float weight);
    static int shapeWeight(const char* method, const LayerNamePtr& layer, double weight);

    void readOut();

    WatcherPtr m_watcher;
    std::vector<std::vector<std::vector<ColumnNodes>>> m_gridColNodeIds;
    std::shared_ptr<Solver> m_solver;
    // Nodes that already carry the hard label-0 term: a second one would
    // overflow the node's 32-bit capacity.
    std::vector<bool> m_forcedZero;
    // Each node's region for a solve on several threads: the B-scans cut
    // across into stretches of neighbouring A-scans, one per thread. Cut so,
    // the regions' own flows leave less for the whole network's max-flow
    // than stretches of whole B-scans do.
    std::vector<std::uint8_t> m_regionOfNode;
    unsigned m_threads = 1;
    long long m_constantEnergy = 0;
    long long m_edgeCount = 0;
    bool m_solved = false;
    unsigned m_nrOfSlices = 0;
    unsigned m_nrOfColumns = 0;
    unsigned m_nrOfLayers = 0;
};

} // namespace krv::oct
