/*
 * Finds one surface per layer in a stack of B-scans by minimising a binary energy with a QPBO
 * solver. Each usable column of a layer becomes a run of nodes, one per row of its search range,
 * and the surface is the topmost node with label 1. The constructor checks the input, sizes the
 * solver and adds the data, step, shape and layer distance terms. A caller may then add distance
 * priors, and segment() solves once and turns labels into image rows. The terms find their nodes
 * through m_gridColNodeIds, which holds the node range of each layer, column and slice.
 */
#include "layerSeg/SliceStackGraphQPBO.h"

#include "Base/Exception.h"
#include "data/OCTCheck.h"
#include "layerSeg/CostFunction.h"
#include "layerSeg/ImageToMatrix.h"
#include "layerSeg/LayerDistribution.h"
#include "layerSeg/SegThreads.h"
#include "layerSeg/SegWatcher.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <string>

namespace krv::oct {

namespace {

constexpr const char* kAborting = "Aborting segmentation";
constexpr const char* kOutsideStack =
    "while adding statistical information: position does not lie on the area that will be "
    "segmented";
// The largest counts the solver accepts: it reserves four nodes more than
// asked, and both reserves must stay below its limits.
constexpr long long kMaxSolverNodes = QPBO<int>::nodeLimit - 1 - 4;
constexpr long long kMaxSolverEdges = QPBO<int>::pairLimit - 1;

// How many steps k keep a + k within roomA and b + k within roomB: the
// length of a run of paired nodes, 0 when either has no room.
long long runLength(long long roomA, long long roomB)
{
    // The step k = 0 counts as well, hence the + 1: rooms of 3 and 1 allow k = 0 and k = 1, so 2
    // pairs, and two rooms of 0 still allow one.
    return roomA < 0 || roomB < 0 ? 0 : std::min(roomA, roomB) + 1;
}

// The framework's exception carries one message; the cause that a stage
// caught goes to the console next to it.
[[noreturn]] void failStage(const char* message, const std::exception& caught)
{
    std::cout << message << " " << caught.what() << std::endl;
    throw krv::Exception(message);
}

// Runs one construction stage; failures of the kind Caught become the
// stage's exception, the framework's own exceptions pass unchanged.
template <typename Caught, typename F>
auto guarded(const char* message, F&& stage) -> decltype(stage())
{
    // Stages are nested, for example the edges of a subgraph inside the whole construction. Since
    // a krv::Exception passes through, the message of the innermost stage survives. An exception
    // that is neither of the two kinds leaves this function as it is.
    try {
        return stage();
    } catch (const krv::Exception&) {
        throw;
    } catch (const Caught& caught) {
        failStage(message, caught);
    }
}

// Matrices of the stack hold one slice per row and are read as (z, x), so rows are compared with
// slices.
bool hasStackShape(const krv::DynamicMatrix<unsigned short>& matrix, unsigned slices,
                   unsigned columns)
{
    return matrix.rows() == slices && matrix.columns() == columns;
}

} // namespace

// Builds the complete graph except for the optional distance priors. The order is fixed: the
// checks come before any indexing, the node grid and the solver before constructGraph, which fills
// both. An abort does not throw but leaves isValid() false; bad input or a failed stage throws, so
// that no object comes into being.
SliceStackGraphQPBO::SliceStackGraphQPBO(const QList<krv::ImagePtr>& slices,
                                         const SliceStackProperties& properties,
                                         const MaskMatrixPtr& mask, const WatcherPtr& watcher,
                                         double edgesPerNode)
    : SliceStackGraph(slices, properties, mask)
{
    std::cout << "graph qpbo" << std::endl;
    const char* const method = "krv::oct::SliceStackGraphQPBO::SliceStackGraphQPBO";
    KRV_OCT_CHECK(watcher.isNull(), method, "Seg Watcher is null");
    KRV_OCT_CHECK(mask.isNull(), method, "Segmentation Mask is null");

    // Has to be set before the first setProgress, which calls through it.
    m_watcher = watcher;
    setProgress(0.1f);

    m_nrOfLayers = m_properties.getNrOfLayers();
    m_nrOfSlices = m_properties.getStackSize().first;
    m_nrOfColumns = m_properties.getStackSize().second;
    // Everything below indexes these matrices by the stack's size.
    KRV_OCT_CHECK(m_mask->rows() != m_nrOfSlices || m_mask->columns() != m_nrOfColumns, method,
                  "Segmentation Mask does not match the stack size");
    // Surplus images are accepted and not read; the stack size decides how many slices are used.
    KRV_OCT_CHECK(static_cast<unsigned>(m_slices.size()) < m_nrOfSlices, method,
                  "Fewer images than slices");
    // The ranges are checked for all layers up front, because the later code reads them by (z, x),
    // and segment() even by flat index, without asking again.
    for (unsigned i = 0; i < m_nrOfLayers; ++i) {
        const LayerNamePtr layer = m_properties.getLayerName(i);
        const LayerMatrixPtr top = m_properties.getSearchRangeTop(layer);
        const LayerMatrixPtr bottom = m_properties.getSearchRangeBottom(layer);
        KRV_OCT_CHECK(top.isNull() || bottom.isNull()
                          || !hasStackShape(*top, m_nrOfSlices, m_nrOfColumns)
                          || !hasStackShape(*bottom, m_nrOfSlices, m_nrOfColumns),
                      method,
                      QStringLiteral("Search range of layer %1 does not match the stack size")
                          .arg(layer->getId()));
    }

    std::cout << "nLayers: " << m_nrOfLayers << std::endl;
    // Indexed as [layer][column][slice]. The pair (0, 0) marks a column without nodes: isActive
    // wants the base id above the top id, and a column that gets nodes has at least two.
    m_gridColNodeIds.assign(m_nrOfLayers, std::vector<std::vector<ColumnNodes>>(
                                              m_nrOfColumns, std::vector<ColumnNodes>(
                                                                 m_nrOfSlices, ColumnNodes(0, 0))));

    createSolver(edgesPerNode);

    for (unsigned i = 0; i < m_nrOfLayers; ++i)
        m_layers[static_cast<int>(i)] =
            LayerMatrixPtr(new krv::DynamicMatrix<unsigned short>(m_nrOfSlices, m_nrOfColumns));

    // The tests run from the outside in, because front() of an empty vector is undefined. A stack
    // without layers, columns or slices ends in the other branch as an invalid graph, not as an
    // exception.
    if (!m_gridColNodeIds.empty() && !m_gridColNodeIds.front().empty()
        && !m_gridColNodeIds.front().front().empty()) {
        guarded<std::bad_alloc>("QPBO failed to construct the graph.",
                                [this] { constructGraph(); });
    } else {
        m_valid = 0;
        const std::size_t columns = m_gridColNodeIds.empty() ? 0 : m_gridColNodeIds.front().size();
        const std::size_t slices = columns == 0 ? 0 : m_gridColNodeIds.front().front().size();
        std::cout << "could not construct graph. m_gridColNodeIds.front().size(): " << columns
                  << ", m_gridColNodeIds.front().front().size(): " << slices << std::endl;
    }
    std::cout << "SliceStackGraphQPBO() finished" << std::endl;
}

SliceStackGraphQPBO::~SliceStackGraphQPBO() = default;

// Given to the solver as its error callback. It throws instead of returning, so an error inside
// the solver unwinds to the stage that called it. As a krv::Exception it passes guarded with its
// message unchanged.
void SliceStackGraphQPBO::graphErrorHandler(const char* message)
{
    throw krv::Exception(std::string("The Graph could not be built.\n") + message);
}

// Adds up the node counts that the properties give for the unmasked columns; createSolver sizes
// the solver with the sum before any node exists.
long long SliceStackGraphQPBO::estimateNodes() const
{
    long long nodes = 2;
    for (unsigned i = 0; i < m_nrOfLayers; ++i) {
        const LayerNamePtr layer = m_properties.getLayerName(i);
        for (unsigned z = 0; z < m_nrOfSlices; ++z) {
            for (unsigned x = 0; x < m_nrOfColumns; ++x) {
                if (isMasked(static_cast<int>(x), static_cast<int>(z)))
                    continue;
                const int count = m_properties.getNrOfNodesForColumn(layer, z, x);
                nodes += count;
                // Tall columns are only logged; they count in full like the others.
                if (count > 200) {
                    std::cout << "i: " << i << " = " << layer->getId().toStdString() << "\n"
                              << "z: " << z << ", x: " << x << "\n"
                              << "nodes: " << count << std::endl;
                }
            }
        }
    }
    return nodes;
}

void SliceStackGraphQPBO::createSolver(double edgesPerNode)
{
    // Counted in 64 bits: a large stack must fail here with a clear message
    // rather than wrap around into a small or negative solver size.
    const long long nodes = estimateNodes();
    // The number of edges is the caller's ratio plus a tenth: 1000 nodes at 5 edges per node give
    // 5500. A negative or NaN ratio becomes 0, because std::max returns its first argument when
    // the comparison fails.
    const double edgeEstimate = std::max(0.0, edgesPerNode * 1.1 * static_cast<double>(nodes));
    // The edge test is written as a negated comparison and is done in double, so that an infinite
    // estimate is refused too. Both casts to int below rely on this check having passed.
    if (nodes > kMaxSolverNodes || !(edgeEstimate <= static_cast<double>(kMaxSolverEdges))) {
        const std::string reason = "the graph needs " + std::to_string(nodes) + " nodes and "
                                   + std::to_string(edgeEstimate) + " edges";
        std::cout << "The Graph failed to allocate memory. " << reason << std::endl;
        throw krv::Exception("The Graph failed to allocate memory.\n" + reason);
    }
    const int edges = static_cast<int>(edgeEstimate);
    std::cout << "nEdges: " << edges << std::endl;
    try {
        m_solver = std::make_shared<Solver>(static_cast<int>(nodes), edges, &graphErrorHandler);
    } catch (const std::bad_alloc& caught) {
        throw krv::Exception(std::string("The Graph failed to allocate memory.\n") + caught.what());
    }
    // The solver shares the watcher's abort flag. As segment() does not ask for an abort again
    // once solving has begun, its caller has to do so before using the surfaces.
    m_solver->abortFlag = m_watcher->getAbortFlag();
}

bool SliceStackGraphQPBO::aborted() const
{
    return m_watcher->isAborted();
}

// Used between steps on the calling side. The cost tasks of constructSubgraph ask aborted()
// instead and leave the status text to the loop that collects their results.
bool SliceStackGraphQPBO::reportAbort() const
{
    if (!aborted())
        return false;
    setStatus(kAborting);
    return true;
}

void SliceStackGraphQPBO::setStatus(const QString& text) const
{
    m_watcher->setStatus(text);
}

void SliceStackGraphQPBO::setProgress(float fraction) const
{
    m_watcher->setProgress(fraction);
}

// ---------------------------------------------------------------------------
// Construction

void SliceStackGraphQPBO::constructGraph()
{
    // Any abort leaves the graph invalid: segment() then solves nothing.
    if (reportAbort()) {
        m_valid = 0;
        return;
    }
    setStatus(QStringLiteral("Constructing graph"));
    setProgress(0.15f);
    std::cout << "preparing graph..." << std::endl;
    guarded<std::exception>("Error resetting the graph.", [this] { m_solver->reset(); });
    // Both lists are indexed by node id, and ids start again after the reset, so they have to be
    // emptied together with the solver.
    m_forcedZero.clear();
    m_regionOfNode.clear();
    // A column's region is x * m_threads / m_nrOfColumns and is stored in 8 bits, so 255 is the
    // upper limit. More threads than columns would only give empty regions, and the lower bound of
    // 1 column keeps the result from being 0 on that account.
    m_threads = std::min({segmentationThreads(), std::max(m_nrOfColumns, 1u), 255u});
    m_constantEnergy = 0;
    m_edgeCount = 0;

    for (unsigned i = 0; i < m_nrOfLayers; ++i) {
        if (reportAbort()) {
            m_valid = 0;
            return;
        }
        const LayerNamePtr layer = m_properties.getLayerName(i);
        setStatus(QStringLiteral("Constructing subgraph %1").arg(layer->getLongName()));
        setProgress(0.15f + 0.2f * static_cast<float>(i) / static_cast<float>(m_nrOfLayers));
        std::cout << "subgraph " << i << " for layer " << layer->getLongName().toStdString()
                  << std::endl;
        if (!constructSubgraph(layer, m_properties.getSearchRangeTop(layer),
                               m_properties.getSearchRangeBottom(layer))) {
            m_valid = 0;
            return;
        }
        // Set after each layer, but not final: an abort in a later layer or while connecting
        // layers sets it back to 0.
        m_valid = 1;
    }

    if (reportAbort()) {
        m_valid = 0;
        return;
    }
    setStatus(QStringLiteral("All subgraphs constructed"));
    setProgress(0.35f);
    std::cout << "creating inter-surface edges..." << std::endl;

    // The number of unordered pairs, 3 for 3 layers and 6 for 4. It serves as the divisor of the
    // progress, so it must not be 0.
    const unsigned pairs = m_nrOfLayers < 2 ? 1 : m_nrOfLayers * (m_nrOfLayers - 1) / 2;
    unsigned pair = 0;
    for (unsigned i = 0; i + 1 < m_nrOfLayers; ++i) {
        std::cout << "subgraph " << i << std::endl;
        const LayerNamePtr upper = m_properties.getLayerName(i);
        for (unsigned j = i + 1; j < m_nrOfLayers; ++j) {
            if (reportAbort()) {
                m_valid = 0;
                return;
            }
            // Counted before the pair can be skipped, so that the progress also moves past pairs
            // without distances.
            ++pair;
            const LayerNamePtr lower = m_properties.getLayerName(j);
            // A pair without distances is bounded only through the layers
            // between, or not at all where its step wants none: ISe and BM
            // of the PE searches, GCL and ONL of the inner searches.
            if (!m_properties.hasInterSurfDistance(upper, lower))
                continue;
            // Without a minimum the pair is skipped; a minimum without a maximum is an error that
            // connectSubgraphs raises. That method reads the minimum without a null check and
            // relies on this test.
            const LayerMatrixPtr minimum = m_properties.getInterSurfDistanceMin(upper, lower);
            if (minimum.isNull())
                continue;
            const LayerMatrixPtr maximum = m_properties.getInterSurfDistanceMax(upper, lower);
            setProgress(0.35f + static_cast<float>(pair) * 0.15f / static_cast<float>(pairs));
            setStatus(QStringLiteral("Connecting subgraphs %1 to %2")
                          .arg(upper->getLongName(), lower->getLongName()));
            const bool connected = guarded<std::exception>("Error connecting subgraphs.", [&] {
                return connectSubgraphs(upper, lower, minimum, maximum);
            });
            if (!connected) {
                m_valid = 0;
                return;
            }
            std::cout << "done connecting subgraphs" << std::endl;
        }
    }
    std::cout << "done constructing graph" << std::endl;
}

// Adds everything that concerns one layer alone: nodes with data terms, then step limits between
// neighbouring columns, then the shape terms. The order is needed because the later terms look up
// the nodes of neighbouring columns and slices, which must all exist by then. A false result means
// an abort; failures are thrown.
bool SliceStackGraphQPBO::constructSubgraph(const LayerNamePtr& layer, const LayerMatrixPtr& top,
                                            const LayerMatrixPtr& bottom)
{
    if (reportAbort())
        return false;
    std::cout << "constructing sub-graph..." << std::endl;
    std::cout << "adding node columns..." << std::endl;

    const int layerIndex = m_properties.getLayerPosition(layer);
    // The costs of the B-scans are computed side by side; the nodes are then
    // added in the order of one thread, so the graph is the same. A failure
    // is reported for the first B-scan that has one, as one thread would.
    std::vector<SliceCosts> costs(m_nrOfSlices);
    // Each task writes only its own element of costs and leaves the solver alone, so the tasks
    // need no lock between them.
    const std::vector<std::exception_ptr> failures = runEveryTask(m_nrOfSlices, m_threads, [&](unsigned z) {
        if (!aborted())
            costs[z] = sliceCosts(layer, *top, *bottom, z);
    });
    for (unsigned z = 0; z < m_nrOfSlices; ++z) {
        // Looked at before the abort test, so that a failed B-scan is reported as a failure and
        // not taken for one that was skipped.
        if (failures[z])
            std::rethrow_exception(failures[z]);
        // A B-scan without costs was skipped for an abort.
        if (reportAbort() || costs[z].empty())
            return false;
        const SliceCosts& slice = costs[z];
        for (unsigned x = 0; x < m_nrOfColumns; ++x) {
            // A column with count 0 keeps its (0, 0) entry in the grid, and the later terms pass
            // over it.
            if (slice.count[x] != 0)
                addNodeColumn(layerIndex, static_cast<int>(x), static_cast<int>(z),
                              slice.values.data() + slice.first[x], static_cast<int>(slice.count[x]));
        }
        // The costs are now part of the solver's terms, so the memory is released slice by slice
        // instead of being held for the whole stack.
        costs[z] = {};
    }

    std::cout << "adding inter-column edges..." << std::endl;
    const bool connected = guarded<std::exception>("Error adding inter-column edges.",
                                                   [&] { return addInterColumnEdges(layer); });
    if (!connected)
        return false;
    std::cout << "finished constructing sub-graph..." << std::endl;

    std::cout << "regularizing subgraph " << layer->getId().toStdString() << std::endl;
    const bool regularized =
        guarded<std::exception>("Error regularizing layer with expected angle.",
                                [&] { return regularizeLayerWithExpectedAngle(layer); });
    if (!regularized)
        return false;
    std::cout << "done regularizing subgraph" << std::endl;
    return true;
}

// Computes the data costs of one slice for one layer. The costs of the usable columns lie one
// after another in values; first[x] is where column x starts and count[x] how many it has. It is
// const and returns its result by value because several slices are worked on at the same time.
SliceStackGraphQPBO::SliceCosts SliceStackGraphQPBO::sliceCosts(const LayerNamePtr& layer,
                                                                const LayerMatrix& top,
                                                                const LayerMatrix& bottom,
                                                                unsigned z) const
{
    const krv::ImagePtr image = m_slices.at(static_cast<int>(z));
    KRV_OCT_CHECK(image.isNull(), "krv::oct::SliceStackGraphQPBO::constructSubgraph",
                  QStringLiteral("Image of slice %1 is null").arg(z));
    // After the transposition a row is one A-scan, which is the form that computeColumnCosts
    // takes.
    const krv::DynamicMatrix<unsigned short> aScans =
        aScansOf(imageToMatrix(image->convertTo(krv::ImageBase::UInt16)));
    // The rows of column x's range, 0 when it is left out: a range of fewer
    // than 2 rows holds no surface to choose, like a masked column.
    const auto rowsOf = [&](unsigned x) -> unsigned {
        const unsigned t = top(z, x);
        const unsigned b = bottom(z, x);
        // The range is [t, b), with b left out. For t = 100, b = 101 gives 0 and b = 102 gives 2.
        // The subtraction is unsigned and is only reached when b is at least t + 2, so it cannot
        // wrap.
        return isMasked(static_cast<int>(x), static_cast<int>(z)) || b < t + 2 ? 0 : b - t;
    };
    SliceCosts costs;
    costs.first.assign(m_nrOfColumns, 0);
    costs.count.assign(m_nrOfColumns, 0);
    std::size_t total = 0;
    for (unsigned x = 0; x < m_nrOfColumns; ++x)
        total += rowsOf(x);
    costs.values.reserve(total);
    krv::DynamicVector<float> column;
    for (unsigned x = 0; x < m_nrOfColumns; ++x) {
        if (rowsOf(x) == 0)
            continue;
        // Asked only for columns in use: a narrower image is accepted as long as the columns it
        // lacks are masked or have no range.
        KRV_OCT_CHECK(x >= aScans.rows(), "krv::oct::SliceStackGraphQPBO::constructSubgraph",
                      QStringLiteral("Image of slice %1 is narrower than the stack").arg(z));
        computeColumnCosts(aScans.getRow(x), layer, top(z, x), bottom(z, x), column);
        costs.first[x] = costs.values.size();
        costs.count[x] = column.size();
        costs.values.insert(costs.values.end(), column.data(), column.data() + column.size());
    }
    return costs;
}

// Adds the n nodes of one column, n being at least 2, and records their ids. Ids are consecutive
// from the top of the range down to the base, so the node of row k is topNode + k. Label 1 means
// that the surface lies at this row or above it.
void SliceStackGraphQPBO::addNodeColumn(int layerIndex, int x, int z, const float* costs, int n)
{
    // Label 1 at row k costs 1000 * (c[k] - c[k + 1]). Summed from the surface row s downwards,
    // the differences cancel to c[s] minus the last cost, so the cheapest row wins. Costs 0.5,
    // 0.25 and 0.75 give the terms 250 and -500; a surface at row 0 sums to -250, at row 1 to -500
    // and at row 2 to 0.
    const auto dataTerm = [costs](int k) {
        return static_cast<int>(
            1000.0f
            * (costs[static_cast<std::size_t>(k)] - costs[static_cast<std::size_t>(k + 1)]));
    };

    const int topNode = guarded<std::exception>("Error adding standard nodes to graph.", [&] {
        const int first = m_solver->addNode(n - 1);
        for (int k = 0; k <= n - 2; ++k)
            m_solver->addUnaryTerm(first + k, 0, dataTerm(k));
        return first;
    });
    const int baseNode = guarded<std::exception>("Error adding base nodes to graph.", [&] {
        const int base = m_solver->addNode();
        // The base node has no row below it and takes a reward for label 1 instead. A label 1
        // anywhere in the column implies label 1 here, so a column without a surface forgoes this
        // reward.
        m_solver->addUnaryTerm(base, 0, -1000 - kNoSurfaceWeight);
        return base;
    });
    // The base id comes first in the pair and the top id second; code that uses first and second
    // depends on this order.
    m_gridColNodeIds[layerIndex][x][z] = ColumnNodes(baseNode, topNode);
    // As ids only grow, the resize appends entries for the nodes of this column and leaves earlier
    // ones alone. The region is the same for the whole column: with 512 columns and 4 threads,
    // column 130 falls into region 520 / 512 = 1.
    m_forcedZero.resize(static_cast<std::size_t>(baseNode) + 1, false);
    m_regionOfNode.resize(static_cast<std::size_t>(baseNode) + 1,
                          static_cast<std::uint8_t>(unsigned(x) * m_threads / m_nrOfColumns));

    guarded<std::exception>("Error adding intra-column edges to graph.", [&] {
        // Each node with label 1 forces the next deeper one to 1, so the labels of a column change
        // at most once, from 0 to 1, and the change marks the surface.
        addHardImplications(topNode, topNode + 1, baseNode - topNode);
    });
}

// Transposes an image of rows and columns into one row per A-scan: entry (column, row) of the
// result is the pixel at (row, column).
krv::DynamicMatrix<unsigned short>
SliceStackGraphQPBO::aScansOf(const krv::DynamicMatrix<unsigned short>& pixels)
{
    // Read one column at a time, a B-scan costs a cache line per pixel; a
    // band of columns at a time reads each line once.
    constexpr std::uint32_t kBand = 32;
    krv::DynamicMatrix<unsigned short> aScans(pixels.columns(), pixels.rows());
    // The last band may be shorter: 70 columns are read as 0 to 31, 32 to 63 and 64 to 69.
    for (std::uint32_t first = 0; first < pixels.columns(); first += kBand) {
        const std::uint32_t end = std::min(pixels.columns(), first + kBand);
        for (std::uint32_t row = 0; row < pixels.rows(); ++row) {
            const unsigned short* const line = pixels.rowData(row);
            for (std::uint32_t column = first; column < end; ++column)
                aScans(column, row) = line[column];
        }
    }
    return aScans;
}

// Joins neighbouring columns of one layer, first by tying their base nodes and then by limiting
// how far the surface may move from one column to the next. Needs the nodes of the whole layer.
// Returns false on an abort only.
bool SliceStackGraphQPBO::addInterColumnEdges(const LayerNamePtr& layer)
{
    if (reportAbort())
        return false;
    const int l = m_properties.getLayerPosition(layer);
    const int slices = static_cast<int>(m_nrOfSlices);
    const int columns = static_cast<int>(m_nrOfColumns);

    // One label for all base nodes of a connected region: either every
    // column of it has a surface or none has.
    for (int z = 0; z < slices; ++z) {
        for (int x = 0; x < columns; ++x) {
            if (!isActive(l, x, z))
                continue;
            // Looking back to the left and to the previous slice meets each neighbouring pair
            // once, and equality carries on from pair to pair through the region. A base node with
            // label 0 keeps its whole column at 0, so the base alone decides whether there is a
            // surface.
            const int base = nodes(l, x, z).first;
            if (x > 0 && isActive(l, x - 1, z))
                addHardEquality(nodes(l, x - 1, z).first, base);
            if (z > 0 && isActive(l, x, z - 1))
                addHardEquality(nodes(l, x, z - 1).first, base);
        }
    }

    const SliceStackProperties::CostFunctionPtr costFunction = m_properties.getCostFunction(layer);
    KRV_OCT_CHECK(costFunction.isNull(), "krv::oct::SliceStackGraphQPBO::addInterColumnEdges",
                  QStringLiteral("Cost function of layer %1 is not set").arg(layer->getId()));
    const int stepX = costFunction->getMaxStepX();
    const int stepZ = costFunction->getMaxStepZ();
    // A negative step would pair nodes beyond the end of a column.
    KRV_OCT_CHECK(stepX < 0 || stepZ < 0, "krv::oct::SliceStackGraphQPBO::addInterColumnEdges",
                  QStringLiteral("Negative step limit of layer %1").arg(layer->getId()));
    if (reportAbort())
        return false;

    const LayerMatrix& bottom = *m_properties.getSearchRangeBottom(layer);
    // Across slices the limit bounds the movement relative to the layer's
    // course, where the step gave one.
    const QVector<int> course = m_properties.getCourseAcrossSlices(layer);
    // The difference has a sign and shifts both limits. With a step of 3 and a course of 40 in
    // slice z and 46 in slice w, the surface may lie at most 9 rows deeper in w, and on the way
    // back at most -3, so w lies 3 to 9 rows below z.
    const auto courseMoves = [&course](int z, int w) { return course.isEmpty() ? 0 : course[w] - course[z]; };
    for (int x = 0; x < columns; ++x) {
        if (reportAbort())
            return false;
        for (int z = 0; z < slices; ++z) {
            if (!isActive(l, x, z))
                continue;
            // One constraint bounds only how far the neighbour may lie below this column. The
            // other bound is added when the neighbour has its turn, so both directions are needed.
            for (const int dx : {-1, 1}) {
                if (x + dx >= 0 && x + dx < columns && isActive(l, x + dx, z))
                    addStepConstraint(l, bottom, x, z, x + dx, z, stepX);
            }
            for (const int dz : {-1, 1}) {
                if (z + dz >= 0 && z + dz < slices && isActive(l, x, z + dz))
                    addStepConstraint(l, bottom, x, z, x, z + dz, stepZ + courseMoves(z, z + dz));
            }
        }
    }
    return true;
}

// Keeps the surface of column Q at most step rows below that of column P, for columns whose ranges
// may differ. step may be negative when the course moves upwards, and Q must then lie that much
// above P.
void SliceStackGraphQPBO::addStepConstraint(int l, const LayerMatrix& bottom, int x1, int z1,
                                            int x2, int z2, int step)
{
    const long long bottomP = bottom(static_cast<unsigned>(z1), static_cast<unsigned>(x1));
    const long long bottomQ = bottom(static_cast<unsigned>(z2), static_cast<unsigned>(x2));
    const ColumnNodes& p = nodes(l, x1, z1);
    const ColumnNodes& q = nodes(l, x2, z2);

    // From the deepest depth e both columns hold upwards: the node of P at
    // e - step implies the node of Q at e.
    long long i = p.first - step;
    long long j = q.first - (bottomQ - bottomP);
    // Q ends above P here, so both ends move up by the excess. With ends 100 and 90 and a step of
    // 5, e goes from 99 to 89: P's node at row 84 then implies Q's base node at row 89.
    if (j > q.first) {
        i -= j - q.first;
        j = q.first;
    }
    // A negative step (Q at least that far above P) starts below P's base.
    if (i > p.first) {
        j -= i - p.first;
        i = p.first;
    }
    // The run goes upwards with step -1 and ends at whichever column reaches its top first.
    addHardImplications(static_cast<int>(i), static_cast<int>(j),
                        runLength(i - p.second, j - q.second), -1);
}

// Bounds the distance from the upper to the lower surface in each column to between minimum and
// maximum rows, by hard implications in both directions. Returns false on an abort; both layers
// must have their nodes already.
bool SliceStackGraphQPBO::connectSubgraphs(const LayerNamePtr& upper, const LayerNamePtr& lower,
                                           const LayerMatrixPtr& minimum,
                                           const LayerMatrixPtr& maximum)
{
    const char* const method = "krv::oct::SliceStackGraphQPBO::connectSubgraphs";
    KRV_OCT_CHECK(maximum.isNull() || !hasStackShape(*minimum, m_nrOfSlices, m_nrOfColumns)
                      || !hasStackShape(*maximum, m_nrOfSlices, m_nrOfColumns),
                  method,
                  QStringLiteral("Distances between %1 and %2 do not match the stack size")
                      .arg(upper->getId(), lower->getId()));
    const int u = m_properties.getLayerPosition(upper);
    const int d = m_properties.getLayerPosition(lower);
    const LayerMatrixPtr topU = m_properties.getSearchRangeTop(upper);
    const LayerMatrixPtr topD = m_properties.getSearchRangeTop(lower);

    for (unsigned x = 0; x < m_nrOfColumns; ++x) {
        if (reportAbort())
            return false;
        for (unsigned z = 0; z < m_nrOfSlices; ++z) {
            const int xi = static_cast<int>(x);
            const int zi = static_cast<int>(z);
            // A distance needs both surfaces, so a column that one of the layers leaves out gets
            // no bound.
            if (!isActive(u, xi, zi) || !isActive(d, xi, zi))
                continue;
            // Node numbers count from each layer's own range top, so the difference of the tops
            // has to be taken out when rows are paired. It is signed, as the lower layer's range
            // may start higher than the upper one's.
            const long long offset =
                static_cast<long long>((*topD)(z, x)) - static_cast<long long>((*topU)(z, x));
            const long long tU = nodes(u, xi, zi).second;
            const long long baseU = nodes(u, xi, zi).first;
            const long long tD = nodes(d, xi, zi).second;
            const long long baseD = nodes(d, xi, zi).first;

            // Maximum: U at depth r implies D at depth r + M. U's depths
            // whose partner would lie above D's range cannot hold U's
            // surface; the forced run stays inside U's column.
            long long i = tU;
            long long j = static_cast<long long>((*maximum)(z, x)) - offset + tD;
            if (j < tD) {
                i = tU + (tD - j);
                j = tD;
                for (long long k = tU; k <= std::min(i, baseU); ++k)
                    forceLabelZero(static_cast<int>(k));
            }
            addHardImplications(static_cast<int>(i), static_cast<int>(j),
                                runLength(baseU - i, baseD - j));

            // Minimum: D at depth r + m implies U at depth r. D's depths
            // less than m below U's range top cannot hold D's surface.
            i = tU;
            // With tops 100 and 110 and a minimum of 15 the offset is 10 and j is tD + 5. The
            // lower layer's node at row 115 thus implies the upper layer's node at row 100, and
            // its rows 110 to 114 are forced to 0.
            j = static_cast<long long>((*minimum)(z, x)) - offset + tD;
            if (j < tD) {
                i = tU + (tD - j);
                j = tD;
            } else if (j > tD) {
                for (long long k = tD; k <= std::min(j - 1, baseD); ++k)
                    forceLabelZero(static_cast<int>(k));
            }
            // The arguments are swapped against the maximum: here the lower layer's node is the
            // one that implies.
            addHardImplications(static_cast<int>(j), static_cast<int>(i),
                                runLength(baseU - i, baseD - j));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Terms

void SliceStackGraphQPBO::forceLabelZero(int node)
{
    // The same node may be asked for by more than one layer pair. The flag lets the hard term in
    // once, so that the large weights do not pile up in the node's 32-bit term.
    std::vector<bool>::reference forced = m_forcedZero[static_cast<std::size_t>(node)];
    if (forced)
        return;
    forced = true;
    m_solver->addUnaryTerm(node, 0, kHardWeight);
}

// Makes a surface at this row or above it dearer by weight.
void SliceStackGraphQPBO::penalizeLabelOne(int node, int weight)
{
    m_solver->addUnaryTerm(node, 0, weight);
}

// Makes a surface below this row dearer by weight. Costs of 25 for label 0 and 0 for label 1
// differ from 0 and -25 only by the constant 25, which does not affect which labels are best.
void SliceStackGraphQPBO::penalizeLabelZero(int node, int weight)
{
    // The label-0 energy of many such terms outgrows 32 bits: the solver gets
    // the equivalent (0, -weight) and the constant is kept here.
    m_constantEnergy += weight;
    m_solver->addUnaryTerm(node, 0, -weight);
}

// For each s below count, label 1 at from + s * step together with label 0 at to + s * step costs
// kHardWeight. The reverse combination is free, which makes this an implication and not an
// equality.
void SliceStackGraphQPBO::addHardImplications(int from, int to, long long count, int step)
{
    addTermRun(from, to, step, count, 0, kHardWeight);
}

void SliceStackGraphQPBO::addHardEquality(int i, int j)
{
    addTermRun(i, j, 1, 1, kHardWeight, kHardWeight);
}

// Charges weight for each pair with different labels. Between two columns paired row by row, as
// many pairs differ as the surfaces lie rows apart, so the cost grows linearly: 3 rows apart at a
// weight of 900 cost 2700.
void SliceStackGraphQPBO::addPotts(int i, int j, long long count, int weight)
{
    addTermRun(i, j, 1, count, weight, weight);
}

void SliceStackGraphQPBO::addTermRun(int from, int to, int step, long long count, int e01,
                                     int e10)
{
    // Callers pass run lengths without testing them; columns that share no rows arrive here with 0
    // and add nothing.
    if (count <= 0)
        return;
    m_solver->addPairwiseRun(from, to, step, static_cast<int>(count), e01, e10);
    m_edgeCount += count;
}

// Brings a weight to the scale of the data terms, which are also multiplied by 1000. The fraction
// is cut off, so 0.0125 becomes 12 and a weight below 0.001 becomes 0. The negated comparison
// refuses NaN as well.
int SliceStackGraphQPBO::scaledWeight(const char* method, float weight)
{
    const double scaled = 1000.0 * static_cast<double>(weight);
    KRV_OCT_CHECK(
        !(scaled >= 0.0 && scaled < static_cast<double>(kHardWeight)), method,
        QStringLiteral("Weight %1 is negative or too large").arg(static_cast<double>(weight)));
    return static_cast<int>(weight * 1000.0f);
}

// ---------------------------------------------------------------------------
// Shape and distance regularisation

bool SliceStackGraphQPBO::regularizeLayerWithExpectedAngle(const LayerNamePtr& layer)
{
    if (reportAbort())
        return false;
    const char* const method = "krv::oct::SliceStackGraphQPBO::regularizeLayerWithExpectedAngle";
    // A weight of 0 switches its direction off below. The sign and size are checked for both
    // directions before the first term is added.
    const int weightZ = shapeWeight(method, layer, m_properties.getShapeRegWeightZ(layer));
    const int weightX = shapeWeight(method, layer, m_properties.getShapeRegWeightX(layer));
    const long long stepZ = m_properties.getShapeRegStepZ(layer);
    const long long stepX = m_properties.getShapeRegStepX(layer);
    const krv::DynamicMatrix<unsigned short>& top = *m_properties.getSearchRangeTop(layer);
    const int l = m_properties.getLayerPosition(layer);
    const long long slices = m_nrOfSlices;
    const long long columns = m_nrOfColumns;
    // The range tops turn node positions into image rows: the offset top(P) - top(Q) makes
    // addShapeRegularization pair nodes of the same row.
    const auto topAt = [&top](long long z, long long x) {
        return static_cast<int>(top(static_cast<unsigned>(z), static_cast<unsigned>(x)));
    };
    const auto tie = [&](long long x, long long z, long long dx, int offset, long long dz,
                         int weight) {
        addShapeRegularization(layer, ColumnPosition(static_cast<int>(x), static_cast<int>(z)),
                               static_cast<int>(dx), offset, static_cast<int>(dz), weight);
    };

    if (weightX != 0) {
        std::cout << detail::checkMessage(__FILE__, method, "regualrizing in X-direction")
                  << std::endl;
        for (long long z = 0; z < slices; ++z) {
            if (reportAbort())
                return false;
            // Ties each column to the one stepX further on. With 10 columns and a step of 3 these
            // are 0 to 6 with 3 to 9, and the border loop adds 1 and 2 to column 0, and 8 and 7 to
            // column 9.
            for (long long x = 0; x + stepX < columns; ++x)
                tie(x, z, stepX, topAt(z, x) - topAt(z, x + stepX), 0, weightX);
            // Columns nearer than one step to a border are tied to the
            // border column.
            for (long long d = 1; d < stepX && d < columns; ++d) {
                if (!isActive(l, static_cast<int>(d), static_cast<int>(z)))
                    continue;
                tie(0, z, d, topAt(z, 0) - topAt(z, d), 0, weightX);
                tie(columns - 1 - d, z, d, topAt(z, columns - 1 - d) - topAt(z, columns - 1), 0,
                    weightX);
            }
        }
    }

    if (weightZ != 0) {
        std::cout << detail::checkMessage(__FILE__, method, "regualrizing in Z-direction")
                  << std::endl;
        // The term pairs the nodes of the same depth: it costs every row one
        // slice lies off the other. Where the layer's smoothness follows its
        // course across the slices, it costs every row off that course
        // instead. Held to equal depths, the first and last slices of a
        // retina that runs steeply at the volume's edges are pulled toward
        // their one neighbour: an inner slice pays the same for a steady
        // slope whatever its own depth, a slice at the edge pays for every
        // row it follows the slope.
        const QVector<int> course =
            m_properties.getCourseTerms(layer)
                    == SliceStackProperties::CourseTerms::MovementLimitAndSmoothness
                ? m_properties.getCourseAcrossSlices(layer)
                : QVector<int>();
        const auto expected = [&](long long z, long long x, long long dz) {
            const int moves = course.isEmpty() ? 0
                                               : course[static_cast<int>(z + dz)]
                                                     - course[static_cast<int>(z)];
            // The offset is zero rows of difference plus the movement of the course. If the course
            // goes from 40 to 46, row 100 of slice z is paired with row 106 of the other slice, so
            // following the course costs nothing.
            return topAt(z, x) - topAt(z + dz, x) + moves;
        };
        for (long long z = 0; z < slices; ++z) {
            if (reportAbort())
                return false;
            for (long long x = 0; x < columns && z + stepZ < slices; ++x)
                tie(x, z, 0, expected(z, x, stepZ), stepZ, weightZ);
        }
        // The slices nearer than one step to the first or last slice are tied to that slice, as
        // the columns are in the other direction.
        for (long long d = 1; d < stepZ && d < slices; ++d) {
            for (long long x = 0; x < columns; ++x) {
                if (!isActive(l, static_cast<int>(x), static_cast<int>(d)))
                    continue;
                tie(x, 0, 0, expected(0, x, d), d, weightZ);
                tie(x, slices - 1 - d, 0, expected(slices - 1 - d, x, d), d, weightZ);
            }
        }
    }
    std::cout << "regularization done" << std::endl;
    return true;
}

// Shape weights are not multiplied by 1000 but are in solver units already: a weight of 900 makes
// one row of difference as dear as a cost difference of 0.9. NaN fails the comparison and is
// refused.
int SliceStackGraphQPBO::shapeWeight(const char* method, const LayerNamePtr& layer, double weight)
{
    KRV_OCT_CHECK(!(weight >= 0.0 && weight < kHardWeight), method,
                  QStringLiteral("Shape weight %1 of layer %2 is negative or too large")
                      .arg(weight)
                      .arg(layer->getId()));
    return static_cast<int>(weight);
}

// Pulls the surfaces of two columns of a layer toward a given offset with a cost per row of
// deviation. A column or partner outside the stack returns false; one inside the stack but without
// nodes returns true and adds nothing.
bool SliceStackGraphQPBO::addShapeRegularization(const LayerNamePtr& layer,
                                                 const ColumnPosition& position, int dx,
                                                 int expectedOffset, int dz, int weight)
{
    const char* const method = "krv::oct::SliceStackGraphQPBO::addShapeRegularization";
    KRV_OCT_CHECK(weight < 0 || weight >= kHardWeight, method,
                  QStringLiteral("Weight %1 is negative or too large").arg(weight));
    const int l = m_properties.getLayerPosition(layer);
    const long long x = position.first;
    const long long z = position.second;
    if (!positionInStack(position) || !isActive(l, position.first, position.second))
        return positionInStack(position);
    const long long qx = x + dx;
    const long long qz = z + dz;
    if (qx < 0 || qx >= m_nrOfColumns) {
        std::cout << "x-dir out of bounds" << std::endl;
        return false;
    }
    if (qz < 0 || qz >= m_nrOfSlices) {
        std::cout << "z-dir out of bounds" << std::endl;
        return false;
    }
    // A column tied to itself, or at no cost, adds nothing to the energy.
    if (!isActive(l, static_cast<int>(qx), static_cast<int>(qz)) || (dx == 0 && dz == 0)
        || weight == 0)
        return true;

    const ColumnNodes& p = nodes(l, static_cast<int>(x), static_cast<int>(z));
    const ColumnNodes& q = nodes(l, static_cast<int>(qx), static_cast<int>(qz));
    long long i = p.second;
    // A positive offset starts at P's top node and goes that far into Q. With tops 100 and 96 the
    // offset is 4, and P's first node meets Q's node at row 100. A negative offset is taken from
    // P's side instead, since Q has no node above its top.
    long long j = static_cast<long long>(q.second) + expectedOffset;
    if (expectedOffset < 0) {
        i = static_cast<long long>(p.second) - expectedOffset;
        j = q.second;
    }
    // Only rows present in both columns are paired. Rows beyond the overlap carry no cost here,
    // unlike in addStatisticalInformation.
    guarded<std::bad_alloc>("Error adding regularization.", [&] {
        addPotts(static_cast<int>(i), static_cast<int>(j), runLength(p.first - i, q.first - j),
                 weight);
    });
    return true;
}

// Pulls one surface toward the row that lies distance rows below its range top, at weight per row
// of deviation. For a distance of 5, a surface at row 3 pays for the nodes 3 and 4 with label 1,
// and one at row 7 for the nodes 5 and 6 with label 0.
void SliceStackGraphQPBO::addStatisticalInformationFromTop(const LayerNamePtr& layer,
                                                           const ColumnPosition& position,
                                                           int distance, float weight)
{
    if (!positionInStack(position)) {
        std::cout << kOutsideStack << std::endl;
        return;
    }
    const int l = m_properties.getLayerPosition(layer);
    if (!isActive(l, position.first, position.second))
        return;
    const int scaled =
        scaledWeight("krv::oct::SliceStackGraphQPBO::addStatisticalInformationFromTop", weight);
    const ColumnNodes& column = nodes(l, position.first, position.second);
    // The target may lie outside the column. Above it, each node favours label 1 and the pull is
    // to the top; below it, each node favours label 0. Computed in 64 bits, so a large distance
    // cannot overflow.
    const long long target = static_cast<long long>(column.second) + distance;
    for (int k = column.second; k <= column.first; ++k) {
        if (k < target)
            penalizeLabelOne(k, scaled);
        else
            penalizeLabelZero(k, scaled);
    }
}

// The counterpart measured from the other end: the target lies distance rows above the base node.
// With the base at id 20 and a distance of 5, the nodes before id 15 pay for label 1 and those
// from 15 on for label 0.
void SliceStackGraphQPBO::addStatisticalInformationFromBase(const LayerNamePtr& layer,
                                                            const ColumnPosition& position,
                                                            int distance, float weight)
{
    if (!positionInStack(position)) {
        std::cout << kOutsideStack << std::endl;
        return;
    }
    const int l = m_properties.getLayerPosition(layer);
    if (!isActive(l, position.first, position.second))
        return;
    const int scaled =
        scaledWeight("krv::oct::SliceStackGraphQPBO::addStatisticalInformationFromBase", weight);
    const ColumnNodes& column = nodes(l, position.first, position.second);
    for (int k = column.second; k <= column.first; ++k) {
        if (static_cast<long long>(k) + distance < column.first)
            penalizeLabelOne(k, scaled);
        else
            penalizeLabelZero(k, scaled);
    }
}

// Pulls the distance between two surfaces of one column toward the given number of rows, at weight
// for each row of deviation. Unlike the bounds of connectSubgraphs this is a soft term, which the
// data can outweigh. A position outside the stack is logged and ignored, and a column missing in
// either layer adds nothing.
void SliceStackGraphQPBO::addStatisticalInformation(const LayerNamePtr& upper,
                                                    const LayerNamePtr& lower,
                                                    const ColumnPosition& position, int distance,
                                                    float weight)
{
    if (!positionInStack(position)) {
        std::cout << kOutsideStack << std::endl;
        return;
    }
    const int a = m_properties.getLayerPosition(upper);
    const int b = m_properties.getLayerPosition(lower);
    if (!isActive(a, position.first, position.second)
        || !isActive(b, position.first, position.second))
        return;
    const int scaled =
        scaledWeight("krv::oct::SliceStackGraphQPBO::addStatisticalInformation", weight);
    const unsigned x = static_cast<unsigned>(position.first);
    const unsigned z = static_cast<unsigned>(position.second);
    // Paired from the two range tops, so that the node of A at depth r meets
    // the node of B at depth r + distance however long the columns are.
    const long long offset =
        static_cast<long long>((*m_properties.getSearchRangeTop(lower))(z, x))
        - static_cast<long long>((*m_properties.getSearchRangeTop(upper))(z, x));
    const long long tA = nodes(a, position.first, position.second).second;
    const long long bA = nodes(a, position.first, position.second).first;
    const long long tB = nodes(b, position.first, position.second).second;
    const long long bB = nodes(b, position.first, position.second).first;

    // Rows of one column whose partner lies outside the other column are
    // paired with that column's label there: 0 above its range, 1 below it.
    long long i = tA;
    // With tops 100 and 110 and a distance of 15, j is 15 - 10 + tB, so the upper layer's row 100
    // meets the lower layer's row 115.
    long long j = distance - offset + tB;
    if (j < tB) {
        for (long long k = tA; k < tA + (tB - j) && k <= bA; ++k)
            penalizeLabelOne(static_cast<int>(k), scaled);
        i = tA + (tB - j);
        j = tB;
    } else if (j > tB) {
        for (long long k = tB; k < j && k <= bB; ++k)
            penalizeLabelOne(static_cast<int>(k), scaled);
    }
    const long long paired = runLength(bA - i, bB - j);
    addPotts(static_cast<int>(i), static_cast<int>(j), paired, scaled);
    // The run ends where one of the columns ends, so at most one of the two loops below still has
    // rows to go through.
    i += paired;
    j += paired;
    for (; j <= bB; ++j)
        penalizeLabelZero(static_cast<int>(j), scaled);
    for (; i <= bA; ++i)
        penalizeLabelZero(static_cast<int>(i), scaled);
}

// Matches the name object itself, not its id, and takes a null layer as not in the graph.
bool SliceStackGraphQPBO::isInGraph(const LayerNamePtr& layer) const
{
    return layer && m_properties.getLayerNames().contains(layer);
}

// Checks what the sampling loops rely on. The reference matrix is needed only if one of the two
// layers is not in the graph; otherwise it may be null.
void SliceStackGraphQPBO::checkDistanceArguments(const char* method, bool hasUpper, bool hasLower,
                                                 const LayerMatrixPtr& reference,
                                                 const SamplingSteps& steps) const
{
    // Steps below 1 would never leave a slice or column.
    KRV_OCT_CHECK(!(steps.first >= 1.0 && steps.second >= 1.0), method,
                  "Sampling steps must be at least 1");
    KRV_OCT_CHECK(
        (!hasUpper || !hasLower)
            && (reference.isNull() || !hasStackShape(*reference, m_nrOfSlices, m_nrOfColumns)),
        method, "Reference layer does not match the stack size");
}

// Chooses the term for one sample. With both surfaces in the graph their distance is tied
// directly; with one, a term on that surface alone is added and the reference row enters the
// distance. Callers make sure that at least one layer is in the graph.
void SliceStackGraphQPBO::addDistanceSample(const LayerNamePtr& upper, const LayerNamePtr& lower,
                                            bool hasUpper, bool hasLower,
                                            const LayerMatrixPtr& reference,
                                            const ColumnPosition& position, int distance,
                                            float weight)
{
    if (hasUpper && hasLower) {
        addStatisticalInformation(upper, lower, position, distance, weight);
        return;
    }
    const int referenceRow =
        (*reference)(static_cast<unsigned>(position.second), static_cast<unsigned>(position.first));
    if (!hasUpper)
        addStatisticalInformationFromTop(lower, position, distance - referenceRow, weight);
    else
        addStatisticalInformationFromBase(upper, position, distance - referenceRow, weight);
}

// Adds the same distance and weight at each sampled column. Returns false if neither layer is in
// the graph or on an abort; an abort on the way leaves the terms added so far in the solver.
bool SliceStackGraphQPBO::addConstantInterSurfaceRegularization(const LayerNamePtr& upper,
                                                                const LayerNamePtr& lower,
                                                                const LayerMatrixPtr& reference,
                                                                int distance, float weight,
                                                                const SamplingSteps& steps)
{
    if (reportAbort())
        return false;
    const bool hasUpper = isInGraph(upper);
    const bool hasLower = isInGraph(lower);
    if (!hasUpper && !hasLower)
        return false;
    const char* const method =
        "krv::oct::SliceStackGraphQPBO::addConstantInterSurfaceRegularization";
    checkDistanceArguments(method, hasUpper, hasLower, reference, steps);
    // Called for its check alone, so that a bad weight is refused before any term is added, even
    // if no sampled column has nodes.
    scaledWeight(method, weight);

    return guarded<std::bad_alloc>("Error adding constant inter-surface regularization.", [&] {
        // The truncation keeps the position on whole slices: a step of 2.7 visits 0, 2, 4 and so
        // on. steps.first counts slices and steps.second columns.
        for (double z = 0; z < m_nrOfSlices; z = std::trunc(z + steps.first)) {
            if (reportAbort())
                return false;
            for (double x = 0; x < m_nrOfColumns; x = std::trunc(x + steps.second))
                addDistanceSample(upper, lower, hasUpper, hasLower, reference,
                                  ColumnPosition(static_cast<int>(x), static_cast<int>(z)),
                                  distance, weight);
        }
        return true;
    });
}

// Adds a distance term whose target and weight come from a prior that varies with the position.
// spacing is used as (column, row, slice) and origin as (slice, column) in the same length unit,
// and the prior is asked relative to that origin. Has to run before segment(). Without a prior or
// without either layer it adds nothing and returns false.
bool SliceStackGraphQPBO::addInterSurfaceRegularization(
    const LayerNamePtr& upper, const LayerNamePtr& lower, const LayerMatrixPtr& reference,
    const DistributionPtr& prior, float weight, const SamplingSteps& steps, const Vector3d& spacing,
    const Vector2d& origin)
{
    if (reportAbort())
        return false;
    if (prior.isNull())
        return false;
    const bool hasUpper = isInGraph(upper);
    const bool hasLower = isInGraph(lower);
    if (!hasUpper && !hasLower)
        return false;
    const char* const method = "krv::oct::SliceStackGraphQPBO::addInterSurfaceRegularization";
    checkDistanceArguments(method, hasUpper, hasLower, reference, steps);
    KRV_OCT_CHECK(!(spacing[0] > 0.0 && spacing[1] > 0.0 && spacing[2] > 0.0), method,
                  "Spacing must be positive");
    // A first check of the base weight. Each sample's weight can be up to 20 times as large and is
    // checked again where its term is added.
    scaledWeight(method, weight);

    return guarded<std::bad_alloc>("Error adding inter-surface regularization.", [&] {
        float zPos = static_cast<float>(-origin[0]);
        for (double z = 0; z < m_nrOfSlices; z = std::trunc(z + steps.first)) {
            float xPos = static_cast<float>(-origin[1]);
            for (double x = 0; x < m_nrOfColumns; x = std::trunc(x + steps.second)) {
                if (reportAbort())
                    return false;
                const float mean = prior->getMeanAt(xPos, zPos);
                const float variance = prior->getVarianceAt(xPos, zPos);
                xPos += static_cast<float>(steps.second) * static_cast<float>(spacing[0]);
                // Turns the prior's length into rows, cutting off the fraction: 0.0625 at 0.004
                // per row is 15.625 and gives 15.
                const double rows = std::trunc(static_cast<double>(mean) / spacing[1]);
                // Also refuses NaN and infinite means, and has to come before the cast to int.
                KRV_OCT_CHECK(!(std::fabs(rows) < kHardWeight), method,
                              QStringLiteral("Prior mean %1 is out of range").arg(mean));
                // The added 1 keeps the divisor at 1 or more, so a prior without spread cannot
                // divide by zero. A deviation of 0.016 at 0.004 per row gives 5, and a weight of
                // 0.025 becomes 0.025 * 20 / 5 = 0.1: the wider the prior, the weaker its pull.
                const float rowDeviation =
                    std::sqrt(variance) / static_cast<float>(spacing[1]) + 1.0f;
                const float sampleWeight =
                    static_cast<float>(static_cast<double>(weight) * 20.0 / rowDeviation);
                addDistanceSample(upper, lower, hasUpper, hasLower, reference,
                                  ColumnPosition(static_cast<int>(x), static_cast<int>(z)),
                                  static_cast<int>(rows), sampleWeight);
            }
            zPos += static_cast<float>(steps.first) * static_cast<float>(spacing[2]);
        }
        return true;
    });
}

// ---------------------------------------------------------------------------
// Solving

void SliceStackGraphQPBO::segment()
{
    if (reportAbort())
        return;
    setStatus(QStringLiteral("Solving graph"));
    setProgress(0.55f);
    // Returns without an error, so a caller that wants to tell an unbuilt graph from a solved one
    // has to ask isValid() first.
    if (!isValid())
        return;
    // The read-out adds the range tops to the layers: a second run would add
    // them twice.
    if (m_solved) {
        std::cout << "SliceStackGraphQPBO::segment: the graph has been solved already."
                  << std::endl;
        return;
    }
    // Set before solving, so that a run that fails is not repeated either: the regions are moved
    // into the solver below and are gone after the first attempt.
    m_solved = true;
    m_watcher->observeGraph(*m_solver);

    std::cout << "Graph Cut: Starting to solve..." << std::endl;
    try {
        m_solver->setRegions(std::move(m_regionOfNode), m_threads);
        m_solver->solve();
    } catch (const krv::Exception&) {
        throw;
    } catch (const std::bad_alloc& caught) {
        std::cout << "SliceStackGraphQPBO::segment: Graph cut failed to allocate memory."
                  << std::endl;
        failStage("Graph failed to allocate memory", caught);
    }
    std::cout << "SliceStackGraphQPBO::segment: Graph cut solved." << std::endl;

    std::cout << "Computing weak persistencies..." << std::endl;
    setProgress(0.8f);
    // Comes before the read-out because QPBO may leave nodes without a label after solving, and
    // this step can settle more of them.
    guarded<std::exception>("Error computing weak persistencies on graph.",
                            [this] { m_solver->computeWeakPersistencies(); });
    std::cout << "Graph Cut: Weak persistencies computed." << std::endl;

    guarded<std::exception>("Error getting labels from graph.", [this] { readOut(); });
    setProgress(0.85f);

    for (unsigned l = 0; l < m_nrOfLayers; ++l) {
        krv::DynamicMatrix<unsigned short>& layer = *m_layers[static_cast<int>(l)];
        const LayerMatrixPtr top = m_properties.getSearchRangeTop(m_properties.getLayerName(l));
        // The read-out gives rows counted from the range top; adding the top gives image rows, so
        // 5 in a range that starts at 100 becomes 105. The flat index fits both matrices because
        // the constructor checked that their shapes agree.
        for (std::size_t k = 0; k < layer.size(); ++k)
            layer.data()[k] = static_cast<unsigned short>(layer.data()[k] + top->data()[k]);
    }
    setProgress(0.9f);
    setStatus(QStringLiteral("Graph solved"));
    m_valid = 1;
}

void SliceStackGraphQPBO::readOut()
{
    // Writes for each column the position of its surface inside the search range. The image row
    // follows only when segment() adds the range top.
    for (unsigned l = 0; l < m_nrOfLayers; ++l) {
        krv::DynamicMatrix<unsigned short>& layer = *m_layers[static_cast<int>(l)];
        for (unsigned x = 0; x < m_nrOfColumns; ++x) {
            for (unsigned z = 0; z < m_nrOfSlices; ++z) {
                const ColumnNodes& column =
                    nodes(static_cast<int>(l), static_cast<int>(x), static_cast<int>(z));
                // Columns without nodes and columns without a label-1 node
                // read their search-range top.
                unsigned short index = 0;
                for (int id = column.second; column.first > column.second && id <= column.first;
                     ++id) {
                    // The first label 1 from the top is the surface, so the search stops there.
                    // Anything other than 1, including a node left without a label, is passed over
                    // like 0.
                    if (m_solver->getLabel(id) == 1) {
                        index = static_cast<unsigned short>(id - column.second);
                        break;
                    }
                }
                layer(z, x) = index;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Columns

const SliceStackGraphQPBO::ColumnNodes& SliceStackGraphQPBO::nodes(int layerIndex, int x,
                                                                   int z) const
{
    // The grid is indexed by column before slice, the opposite of the (z, x) order of the
    // matrices.
    return m_gridColNodeIds[static_cast<std::size_t>(layerIndex)][static_cast<std::size_t>(x)]
                           [static_cast<std::size_t>(z)];
}

bool SliceStackGraphQPBO::isActive(int layerIndex, int x, int z) const
{
    // Equal ids are the (0, 0) mark of a column that was masked or whose range was too short.
    const ColumnNodes& column = nodes(layerIndex, x, z);
    return column.first > column.second;
}

bool SliceStackGraphQPBO::isMasked(int x, int z) const
{
    return (*m_mask)(static_cast<unsigned>(z), static_cast<unsigned>(x)) != 0;
}

bool SliceStackGraphQPBO::positionInStack(const ColumnPosition& position) const
{
    // A position is (column, slice). The signs are tested first, so the casts to unsigned see no
    // negative value.
    return position.first >= 0 && position.second >= 0
           && static_cast<unsigned>(position.first) < m_nrOfColumns
           && static_cast<unsigned>(position.second) < m_nrOfSlices;
}

} // namespace krv::oct
