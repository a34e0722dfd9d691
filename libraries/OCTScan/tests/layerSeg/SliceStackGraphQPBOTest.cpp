/*
 * Checks the stack graph on small synthetic stacks: the input it refuses, the stages it reports
 * through its watcher, the energies its soft terms add and the surfaces it finds. A StackSpec
 * describes a stack, and GraphParts turns it into the images, properties, mask and watcher the
 * graph is built from. A test changes those parts or hooks the watcher first, then calls build(),
 * adds soft terms if it has some, and last calls segment(), which solves the graph and fills the
 * layers. The seeded test at the end fills its parts by hand, so that it can use real cost
 * functions and noisy bands.
 */
#include "GraphStack.h"

#include "layerSeg/CostFunctionGCL.h"
#include "layerSeg/CostFunctionILM.h"
#include "layerSeg/CostFunctionINL.h"
#include "layerSeg/LayerDistribution.h"

#include "data/LayerNameBM.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "TestRandom.h"
#include "ThreadsVariable.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace krv::oct;
using namespace krv::oct::test;

namespace {

// An assertion's text starts with the source path and the qualified function name, and the tests
// compare the whole text. Moving or renaming the constructor therefore means changing this prefix
// too.
const std::string kConstructor = "OCTScan/src/layerSeg/SliceStackGraphQPBO.cpp::"
                                 "krv::oct::SliceStackGraphQPBO::SliceStackGraphQPBO: ";

// One layer of 4-row columns on a stack of the given size, flat pixels.
StackSpec flatStack(unsigned slices, unsigned columns, int layers = 1)
{
    StackSpec spec;
    spec.slices = slices;
    spec.columns = columns;
    spec.rows = 20;
    // A slice is stored row after row, so the pixel at row r and column x has the index r *
    // columns + x.
    spec.pixels.assign(slices, std::vector<int>(spec.rows * columns, 32768));
    for (int l = 0; l < layers; ++l) {
        LayerSpec layer;
        // Layer l covers rows 2 + 5l up to, but not including, 6 + 5l: rows 2 to 5, then 7 to 10,
        // then 12 to 15. The ranges never overlap. A fourth layer would end at row 21, beyond the
        // 20 rows of the stack.
        layer.top.assign(slices * columns, 2 + 5 * l);
        layer.bottom.assign(slices * columns, 6 + 5 * l);
        spec.layers.push_back(layer);
    }
    // Neighbouring layers can only lie 2 to 8 rows apart (7 - 5 and 10 - 2), so bounds of 1 and 9
    // put the distance terms into the graph without ruling out a surface.
    for (int l = 0; l + 1 < layers; ++l)
        spec.pairs.push_back({l, l + 1, std::vector<int>(slices * columns, 1),
                              std::vector<int>(slices * columns, 9)});
    return spec;
}

// One column of 20 rows over as many slices as the surface has depths, its
// cost lowest at the surface's depth on each slice; one layer searched over
// every row.
StackSpec surfaceStack(const std::vector<int>& surface)
{
    StackSpec spec;
    spec.slices = static_cast<unsigned>(surface.size());
    spec.columns = 1;
    spec.rows = 20;
    spec.pixels.assign(spec.slices, std::vector<int>(spec.rows, 32768));
    // With a single column the row is the pixel index itself, so each depth must be from 0 to 19.
    // A darker pixel is the cheaper one here.
    for (unsigned z = 0; z < spec.slices; ++z)
        spec.pixels[z][static_cast<std::size_t>(surface[z])] = 32768 - 5000;
    LayerSpec layer;
    layer.top.assign(spec.slices, 0);
    // The bottom is exclusive: 20 lets the surface lie on rows 0 to 19.
    layer.bottom.assign(spec.slices, 20);
    spec.layers.push_back(layer);
    return spec;
}

// Keeps the status texts in the order they are emitted. The connection holds a bare pointer to
// this object and lasts as long as the watcher, so a log must not be copied or moved, and nothing
// may emit once it is gone. Declaring it after the parts and before the graph gives that order of
// destruction.
struct StatusLog
{
    explicit StatusLog(SegWatcher& watcher)
    {
        QObject::connect(&watcher, &SegWatcher::statusChanged,
                         [this](const QString& text) { entries << text; });
    }
    // Counts entries equal to the whole text; an entry that merely contains it does not count.
    int count(const QString& text) const { return entries.count(text); }
    QStringList entries;
};

// Owns everything a graph is built from. Members are initialised in the order they are declared,
// and the properties are made from the names, so `names` has to stay ahead of `properties`.
struct GraphParts
{
    explicit GraphParts(const StackSpec& spec)
        : names(testLayerNames(spec.layers.size())),
          properties(propertiesOf(spec, names)),
          images(imagesOf(spec)),
          mask(maskOf(spec))
    {
    }
    // Each call makes a new graph from the parts as they are at that moment, so a test can change
    // a member and build again. The graphs share one watcher, and what is connected to it before
    // the call also hears the construction.
    std::unique_ptr<SliceStackGraphQPBO> build(double edgesPerNode = 8.0) const
    {
        return std::make_unique<SliceStackGraphQPBO>(images, properties, mask, watcher,
                                                     edgesPerNode);
    }

    std::vector<LayerNamePtr> names;
    SliceStackProperties properties;
    QList<krv::ImagePtr> images;
    SliceStackGraph::MaskMatrixPtr mask;
    QSharedPointer<SegWatcher> watcher{new SegWatcher};
};

} // namespace

TEST(SliceStackGraphQPBO, RefusesMissingOrMismatchedInputs)
{
    const StackSpec spec = flatStack(2, 3);
    GraphParts parts(spec);
    // The lambda creates a temporary graph, as the checks run in the constructor. Each attempt
    // spoils one input and leaves those checked before it valid, so the message shows which check
    // fired.
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] {
                  SliceStackGraphQPBO(parts.images, parts.properties, parts.mask,
                                      QSharedPointer<SegWatcher>(), 8.0);
              }),
              kConstructor + "Seg Watcher is null");
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] {
                  SliceStackGraphQPBO(parts.images, parts.properties,
                                      SliceStackGraph::MaskMatrixPtr(), parts.watcher, 8.0);
              }),
              kConstructor + "Segmentation Mask is null");
    // The stack has 2 slices of 3 columns. A 3 x 2 mask has the same 6 elements, so only a check
    // of both dimensions, not of the element count, can refuse it.
    parts.mask.reset(new krv::DynamicMatrix<unsigned char>(3, 2));
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] { parts.build(); }),
              kConstructor + "Segmentation Mask does not match the stack size");
}

// The B-scans' costs are computed side by side, yet a fault is reported for
// the first B-scan that has one.
TEST(SliceStackGraphQPBO, ABadBScanIsReportedForTheFirstOneInTheStack)
{
    GraphParts parts(flatStack(8, 3));
    parts.images[5] = krv::ImagePtr();
    // With two faults in the stack, slice 2 must win whichever thread fails first. Reporting the
    // first failure in time could name slice 5.
    parts.images[2] = krv::ImagePtr();
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] { parts.build(); }),
              "OCTScan/src/layerSeg/SliceStackGraphQPBO.cpp::"
              "krv::oct::SliceStackGraphQPBO::constructSubgraph: Image of slice 2 is null");
}

TEST(SliceStackGraphQPBO, ASolverBeyondWhatItCanAddressIsRefusedBeforeAllocating)
{
    GraphParts parts(flatStack(2, 3));
    // Six columns of 4 rows make 24 nodes, so 1e12 edges per node asks for 2.4e13 edges, far more
    // than a 32-bit index can number.
    const std::string message = krv::test::messageOf<krv::Exception>([&] { parts.build(1.0e12); });
    // Searching backwards from position 0 can only match at the very start, so this pins the first
    // line of the message and leaves the rest open.
    EXPECT_EQ(message.rfind("The Graph failed to allocate memory.\n", 0), 0u) << message;
}

TEST(SliceStackGraphQPBO, AnAbortLeavesTheGraphInvalidAndIsReportedOnce)
{
    const StackSpec spec = flatStack(2, 3, 2);
    // Before construction, while the second sub-graph starts, while the
    // layers are connected.
    const QStringList triggers = {QString(),
                                  "Constructing subgraph " + testLayerNames(2)[1]->getLongName(),
                                  "Connecting subgraphs " + testLayerNames(2)[0]->getLongName()};
    for (const QString& trigger : triggers) {
        GraphParts parts(spec);
        SegWatcher& watcher = *parts.watcher;
        // This abort comes before the log is connected, so the single "Aborting segmentation"
        // expected below has to be emitted by the build itself.
        if (trigger.isEmpty())
            watcher.abort();
        // The slot runs inside the emit, so the abort is already set when the construction goes on
        // after reporting that stage. The test for an empty trigger is needed because every text
        // starts with an empty string.
        QObject::connect(&watcher, &SegWatcher::statusChanged, [&](const QString& text) {
            if (!trigger.isEmpty() && text.startsWith(trigger))
                watcher.abort();
        });
        StatusLog log(watcher);
        const std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
        EXPECT_FALSE(graph->isValid()) << trigger.toStdString();
        EXPECT_EQ(log.count("Aborting segmentation"), 1) << log.entries.join(", ").toStdString();
        // Only the abort during connecting comes after the sub-graphs are finished; the other two
        // must stop before that text.
        EXPECT_EQ(log.count("All subgraphs constructed"), trigger.startsWith("Connecting") ? 1 : 0);

        // segment() solves nothing and leaves the layers as they were.
        log.entries.clear();
        graph->segment();
        EXPECT_EQ(log.entries, QStringList{"Aborting segmentation"});
        EXPECT_FALSE(graph->isValid());
        // The range top of this layer is row 2, so a 0 shows that not even the tops were written.
        EXPECT_EQ((*graph->getLayer(parts.names[0]))(1, 2), 0);
    }
}

// A measuring tool sees each graph once, completely built and not yet
// solved, and an aborted graph not at all.
TEST(SliceStackGraphQPBO, AGraphObserverSeesTheBuiltGraphOnceBeforeItIsSolved)
{
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "aborted" : "built");
        GraphParts parts(flatStack(2, 3, 2));
        int seen = 0;
        long long nodes = 0;
        long long pairs = 0;
        parts.watcher->setGraphObserver([&](const QPBO<int>& solver) {
            ++seen;
            solver.forEachTerm([&](int, int) { ++nodes; }, [&](int, int, int, int, bool) { ++pairs; });
        });
        const std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
        // The abort falls between build() and segment(). That the observer is then never called
        // shows that it is segment() which hands over the graph, not the constructor.
        if (abort)
            parts.watcher->abort();
        graph->segment();
        // The second call must not reach the observer again; otherwise `seen` would be 2 and the
        // counts of nodes and pairs would double.
        graph->segment();
        EXPECT_EQ(seen, abort ? 0 : 1);
        EXPECT_EQ(nodes, abort ? 0 : graph->getNrOfNodes());
        EXPECT_EQ(pairs, abort ? 0 : graph->getNrOfEdges());
    }
}

// A stack graph's columns are costed side by side. On any number of threads
// the solver must hold the terms one thread gives it, in its order.
TEST(SliceStackGraphQPBO, TheGraphIsTheSameOnAnyNumberOfThreads)
{
    // Two layers with step, shape and distance terms on 50 x 80 columns:
    // about 80,000 runs of terms.
    StackSpec spec = flatStack(50, 80, 2);
    krv::test::TestRandom random(31);
    for (std::vector<int>& slice : spec.pixels) {
        for (int& pixel : slice)
            pixel = static_cast<int>(random.between(0, 65535));
    }
    for (LayerSpec& layer : spec.layers) {
        layer.shapeWeightX = 0.4;
        layer.shapeWeightZ = 0.3;
        layer.shapeStepX = 3;
    }
    const SliceStackGraph::LayerMatrixPtr reference = matrixOf(std::vector<int>(50 * 80, 0), 50, 80);
    const auto built = [&](unsigned threads) {
        // The setting has to hold until the lambda returns, since build(), the added soft term and
        // segment() may all depend on the thread count.
        const krv::test::ThreadsVariable scoped(QByteArray::number(threads).constData());
        GraphParts parts(spec);
        std::vector<std::vector<int>> terms;
        parts.watcher->setGraphObserver([&terms](const QPBO<int>& solver) {
            // Node terms go in as two numbers and pair terms as five, all into one list, so
            // comparing two lists checks the values and their order at once.
            solver.forEachTerm([&terms](int i, int c) { terms.push_back({i, c}); },
                               [&terms](int i, int j, int cij, int cji, bool toMate) {
                                   terms.push_back({i, j, cij, cji, toMate ? 1 : 0});
                               });
        });
        const std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
        // The soft term must be added before segment(), as the observer reads the solver there.
        // This way its terms are compared as well.
        EXPECT_TRUE(graph->addConstantInterSurfaceRegularization(parts.names[0], parts.names[1],
                                                                 reference, 5, 0.5f, {1.0, 1.0}));
        graph->segment();
        EXPECT_TRUE(graph->isValid());
        return terms;
    };
    const std::vector<std::vector<int>> serial = built(1);
    // Two empty lists would compare equal, so without this floor the test would pass even if the
    // observer were never called.
    ASSERT_GT(serial.size(), 150000u);
    for (const unsigned threads : {2u, 5u, 8u}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(built(threads) == serial);
    }
}

TEST(SliceStackGraphQPBO, SegmentReportsItsStagesAndReadsRangeTopsWhereNoSurfaceIs)
{
    StackSpec spec = flatStack(2, 3);
    spec.mask = {0, 0, 1, 0, 0, 0};
    // A column whose range lies above its top holds no surface.
    spec.layers[0].bottom[4] = 1;
    // The cost falls towards row 4, three rows below the range top.
    for (std::vector<int>& slice : spec.pixels) {
        // Row 4 of column x lies at 4 * 3 + x. It is the third row of the range 2 to 5, so a found
        // surface differs from the range top of 2 that a column without one reads.
        for (unsigned x = 0; x < spec.columns; ++x)
            slice[4 * spec.columns + x] = 32768 - 500;
    }
    GraphParts parts(spec);
    StatusLog log(*parts.watcher);
    const std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
    ASSERT_TRUE(graph->isValid());
    // Drops the texts of the construction, so that the comparison below sees those of segment()
    // alone.
    log.entries.clear();
    graph->segment();
    EXPECT_EQ(log.entries, (QStringList{"Solving graph", "Graph solved"}));
    const krv::DynamicMatrix<unsigned short>& layer = *graph->getLayer(parts.names[0]);
    EXPECT_EQ(layer(0, 0), 4);
    EXPECT_EQ(layer(0, 2), 2); // masked
    EXPECT_EQ(layer(1, 1), 2); // no rows
    EXPECT_EQ(layer(1, 2), 4);

    // `first` is a copy while `layer` still refers to the graph's matrix. The comparison relies on
    // segment() writing its result into that same matrix.
    const krv::DynamicMatrix<unsigned short> first = layer;
    graph->segment();
    EXPECT_EQ(layer, first);
}

// Across slices the step limit bounds how far the surface moves relative to
// the layer's course, where one is given: a surface that sinks 4 rows a
// slice is followed under a limit of 1 along a course that sinks as much,
// either way, and a flat one is not held flat along it.
TEST(SliceStackGraphQPBO, TheLimitAcrossSlicesBoundsTheMovementRelativeToTheCourse)
{
    // The movement allowed per slice is the course's own step plus or minus the limit of 1.
    // Without a course that is -1 to 1; along a course sinking 4 rows a slice it is 3 to 5. The
    // flat surface in the last case is thus out of reach, and the result must still sink at least
    // 3 rows a slice.
    const struct
    {
        const char* what;
        QVector<int> course;
        std::vector<int> surface; // where the cost is lowest, per slice
        int fewest;               // rows the found surface moves per slice, at least
        int most;                 // and at most
    } cases[] = {
        {"no course", {}, {2, 6, 10, 14}, -1, 1},
        {"a sinking course", {0, 4, 8, 12}, {2, 6, 10, 14}, 4, 4},
        {"a rising course", {0, -4, -8, -12}, {14, 10, 6, 2}, -4, -4},
        {"a flat surface on a sinking course", {0, 4, 8, 12}, {2, 2, 2, 2}, 3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StackSpec spec = surfaceStack(c.surface);
        spec.layers[0].maxStepZ = 1;
        GraphParts parts(spec);
        // The course has to be set before build(), because the graph takes its properties in the
        // constructor. The empty list of the first case counts as no course.
        parts.properties.setCourseAcrossSlices(parts.names[0], c.course);
        const std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
        ASSERT_TRUE(graph->isValid());
        graph->segment();
        const krv::DynamicMatrix<unsigned short>& found = *graph->getLayer(parts.names[0]);
        for (unsigned z = 1; z < spec.slices; ++z) {
            // Both depths are promoted to int before the subtraction, so a rising surface gives a
            // negative movement instead of wrapping round.
            const int moved = found(z, 0) - found(z - 1, 0);
            EXPECT_GE(moved, c.fewest) << "slice " << z;
            EXPECT_LE(moved, c.most) << "slice " << z;
        }
        // Equal bounds mark the cases whose surface obeys the limit, so there the depths
        // themselves must match. In the others only the movement is settled.
        if (c.fewest == c.most) {
            for (unsigned z = 0; z < spec.slices; ++z)
                EXPECT_EQ(found(z, 0), c.surface[z]) << "slice " << z;
        }
    }
}

// The smoothness across slices costs the rows a surface lies off the layer's
// course where the layer's terms say so, and off the other slice's depth
// otherwise: a surface that sinks 4 rows a slice along a course that sinks as
// much is found where its costs are lowest, the first and last slices as the
// inner ones, and held flatter by a smoothness that keeps to the depth (the
// movement limit, 10 rows, holds neither).
TEST(SliceStackGraphQPBO, TheSmoothnessAcrossSlicesFollowsTheCourseWhereItsTermsSaySo)
{
    using Terms = SliceStackProperties::CourseTerms;
    const std::vector<int> surface{2, 6, 10, 14};
    const struct
    {
        const char* what;
        Terms terms;
        bool followed;
    } cases[] = {
        {"the movement limit alone", Terms::MovementLimit, false},
        {"the movement limit and the smoothness", Terms::MovementLimitAndSmoothness, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StackSpec spec = surfaceStack(surface);
        spec.layers[0].maxStepZ = 10;
        spec.layers[0].shapeWeightZ = 10000.0;
        // With a step of 2 over 4 slices, slices 0 and 2 and slices 1 and 3 are tied, and at the
        // borders also 0 and 1, and 2 and 3. On the wanted surface these pairs differ by 8, 8, 4
        // and 4 rows, so a smoothness that keeps to the depth charges 24 * 10000, while one that
        // follows the course charges nothing.
        spec.layers[0].shapeStepZ = 2;
        GraphParts parts(spec);
        parts.properties.setCourseAcrossSlices(parts.names[0], {0, 4, 8, 12}, c.terms);
        const std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
        ASSERT_TRUE(graph->isValid());
        graph->segment();
        const krv::DynamicMatrix<unsigned short>& found = *graph->getLayer(parts.names[0]);
        std::vector<int> depths;
        for (unsigned z = 0; z < spec.slices; ++z)
            depths.push_back(found(z, 0));
        // When the smoothness keeps to the depth, only a total drop of less than 12 rows (14 - 2)
        // is required, since the exact depths depend on how cost and smoothness balance.
        if (c.followed)
            EXPECT_EQ(depths, surface);
        else
            EXPECT_LT(depths.back() - depths.front(), surface.back() - surface.front());
    }
}

TEST(SliceStackGraphQPBO, SoftTermsRefuseBadArguments)
{
    GraphParts parts(flatStack(2, 3, 2));
    const std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
    // This layer is not in the graph, so its depths must come from the reference matrix. Where
    // both layers are absent, the call below returns false despite steps of 0: that is settled
    // before the arguments are checked.
    const LayerNamePtr bm(new LayerNameBM);
    const SliceStackGraph::LayerMatrixPtr reference = matrixOf(std::vector<int>(6, 0), 2, 3);
    const std::string prefix =
        "OCTScan/src/layerSeg/SliceStackGraphQPBO.cpp::krv::oct::SliceStackGraphQPBO::";

    struct Case
    {
        SliceStackGraphQPBO::SamplingSteps steps;
        float weight;
        SliceStackGraph::LayerMatrixPtr reference;
        std::string message;
    };
    // NAN compares false with every number, so a check written as `step < 1` or `weight < 0` would
    // let it through; these cases hold the checks to a form that refuses it.
    const std::vector<Case> cases = {
        {{0.5, 1.0}, 1.0f, reference, "Sampling steps must be at least 1"},
        {{1.0, 0.0}, 1.0f, reference, "Sampling steps must be at least 1"},
        {{1.0, NAN}, 1.0f, reference, "Sampling steps must be at least 1"},
        {{1.0, 1.0}, -0.5f, reference, "Weight -0.5 is negative or too large"},
        {{1.0, 1.0}, NAN, reference, "Weight nan is negative or too large"},
        {{1.0, 1.0}, 1.0f, matrixOf({1, 2}, 1, 2), "Reference layer does not match the stack size"},
        {{1.0, 1.0},
         1.0f,
         SliceStackGraph::LayerMatrixPtr(),
         "Reference layer does not match the stack size"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] {
                      graph->addConstantInterSurfaceRegularization(bm, parts.names[0], c.reference,
                                                                   3, c.weight, c.steps);
                  }),
                  prefix + "addConstantInterSurfaceRegularization: " + c.message);
    }
    // Neither layer in the graph: nothing to do.
    EXPECT_FALSE(graph->addConstantInterSurfaceRegularization(bm, LayerNamePtr(new LayerNameBM),
                                                              reference, 3, 1.0f, {0.0, 0.0}));
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] {
                  graph->addShapeRegularization(parts.names[0], {0, 0}, 1, 0, 0, -3);
              }),
              prefix + "addShapeRegularization: Weight -3 is negative or too large");

    // Out of the stack, tied to itself, onto a masked column.
    EXPECT_FALSE(graph->addShapeRegularization(parts.names[0], {2, 0}, 1, 0, 0, 5));
    EXPECT_FALSE(graph->addShapeRegularization(parts.names[0], {0, 1}, 0, 0, 1, 5));
    EXPECT_TRUE(graph->addShapeRegularization(parts.names[0], {1, 1}, 0, 0, 0, 5));
    EXPECT_TRUE(graph->addShapeRegularization(parts.names[0], {1, 0}, 1, -2, 1, 5));
}

TEST(SliceStackGraphQPBO, DistanceTermsSampleTheStackByTheirSteps)
{
    // A term pulling a layer to its range top costs its weight for every
    // node of every sampled column in the all-zero labelling.
    StackSpec spec = flatStack(5, 7);
    GraphParts parts(spec);
    const LayerNamePtr bm(new LayerNameBM);
    const SliceStackGraph::LayerMatrixPtr reference = matrixOf(std::vector<int>(35, 0), 5, 7);
    // flatStack's range from 2 to 6 gives each column 4 nodes.
    const long long nodes = 4;

    std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
    // The reference lies at row 0 and the distance is 0, so the target is above the range top at
    // row 2 and all 4 nodes of a sampled column pay. Weights are counted in thousandths: 2.5
    // becomes 2500, and 3 slices by 3 columns give 9 * 4 * 2500 = 90000.
    ASSERT_TRUE(graph->addConstantInterSurfaceRegularization(bm, parts.names[0], reference, 0, 2.5f,
                                                             {2.0, 3.0}));
    // Slices 0, 2, 4 and columns 0, 3, 6.
    EXPECT_EQ(graph->getConstantEnergy(), 9 * nodes * 2500);

    // The prior pulls with 20 times the weight where it is certain and half
    // as hard where its deviation is one row.
    const Vector3d spacing(0.01, 0.5, 0.1);
    // A variance of 0.25 is a deviation of 0.5, exactly one row at the row spacing of 0.5, which
    // halves the factor from 20 to 10. The weight of 1.5 enters as 1500.
    for (const auto& [variance, weight] : {std::pair<double, long long>{0.0, 20 * 1500},
                                           std::pair<double, long long>{0.25, 10 * 1500}}) {
        // Both grids are constant, so a column gets the same pull wherever it falls in them, and
        // the sum is simply 35 columns times 4 nodes times the weight.
        const QSharedPointer<LayerDistribution> prior(
            new LayerDistribution(LayerDistribution::Grid(3, QVector<double>(3, 0.0)),
                                  LayerDistribution::Grid(3, QVector<double>(3, variance)),
                                  Vector3d(1.0, 1.0, 1.0), Vector2d(1.0, 1.0), "BM", "ILM"));
        // A fresh graph is needed each time, as the constant energy of earlier terms would stay in
        // the sum.
        graph = parts.build();
        ASSERT_TRUE(graph->addInterSurfaceRegularization(bm, parts.names[0], reference, prior, 1.5f,
                                                         {1.0, 1.0}, spacing, Vector2d(0.2, 0.03)));
        EXPECT_EQ(graph->getConstantEnergy(), 35 * nodes * weight);
        // A null prior is turned down by returning false, not by an assertion.
        EXPECT_FALSE(graph->addInterSurfaceRegularization(bm, parts.names[0], reference,
                                                          QSharedPointer<LayerDistribution>(), 1.5f,
                                                          {1.0, 1.0}, spacing, Vector2d()));
    }
}

TEST(SliceStackGraphQPBO, SeededStacksKeepEveryHardRule)
{
    // Three bright and dark bands under smooth surfaces, with noise.
    const unsigned slices = 5;
    const unsigned columns = 32;
    const unsigned rows = 72;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        // One generator supplies the surfaces, the noise and later the mask, so adding or moving a
        // draw changes the stack that a seed stands for.
        krv::test::TestRandom random(seed);
        QList<krv::ImagePtr> images;
        for (unsigned z = 0; z < slices; ++z) {
            const krv::ImagePtr image =
                krv::Image::create(krv::ImageBase::UInt16, krv::Vector3<int>(columns, rows, 1));
            auto* data = static_cast<unsigned short*>(image->getData());
            for (unsigned x = 0; x < columns; ++x) {
                const int s0 =
                    18 + static_cast<int>(std::lround(4.0 * std::sin(x / 5.0 + z / 2.0)));
                // The offset is drawn anew for each column, so neighbouring edges can lie farther
                // apart than the one row allowed below. The graph has to keep the limit against
                // its own data.
                const int s1 = s0 + 12 + static_cast<int>(random.between(0, 2));
                const int s2 = s1 + 10 + static_cast<int>(random.between(0, 2));
                for (unsigned r = 0; r < rows; ++r) {
                    const int row = static_cast<int>(r);
                    const int base = row < s0 ? 600 : row < s1 ? 22000 : row < s2 ? 9000 : 30000;
                    data[r * columns + x] =
                        static_cast<unsigned short>(base + random.between(-2500, 2500));
                }
            }
            images << image;
        }
        const std::vector<LayerNamePtr> names = testLayerNames(3);
        SliceStackProperties properties(QVector<LayerNamePtr>(names.begin(), names.end()), columns,
                                        slices);
        properties.setCostFunction(names[0],
                                   SliceStackProperties::CostFunctionPtr(new CostFunctionILM));
        properties.setCostFunction(names[1],
                                   SliceStackProperties::CostFunctionPtr(new CostFunctionGCL));
        properties.setCostFunction(names[2],
                                   SliceStackProperties::CostFunctionPtr(new CostFunctionINL));
        const int tops[] = {6, 16, 26};
        const int bottoms[] = {36, 52, 66};
        for (int l = 0; l < 3; ++l) {
            properties.setSearchRange(
                names[l], matrixOf(std::vector<int>(slices * columns, tops[l]), slices, columns),
                matrixOf(std::vector<int>(slices * columns, bottoms[l]), slices, columns));
            properties.setShapeRegularizaton(names[l], 300.0, 900.0, 1, 1);
        }
        const int minimum[] = {4, 3};
        const int maximum[] = {20, 18};
        for (int l = 0; l < 2; ++l)
            properties.setInterSurfDistance(
                names[l], names[l + 1],
                matrixOf(std::vector<int>(slices * columns, minimum[l]), slices, columns),
                matrixOf(std::vector<int>(slices * columns, maximum[l]), slices, columns));
        SliceStackGraph::MaskMatrixPtr mask(new krv::DynamicMatrix<unsigned char>(slices, columns));
        for (std::size_t i = 0; i < mask->size(); ++i)
            mask->data()[i] = random.between(0, 9) == 0 ? 1 : 0;

        SliceStackGraphQPBO graph(images, properties, mask,
                                  QSharedPointer<SegWatcher>(new SegWatcher), 8.0);
        // No reference is needed here because both layers are in the graph. The wanted distance of
        // 11 lies inside the hard bounds of 3 and 18.
        graph.addConstantInterSurfaceRegularization(
            names[1], names[2], SliceStackGraph::LayerMatrixPtr(), 11, 0.5f, {1.0, 1.0});
        graph.segment();
        ASSERT_TRUE(graph.isValid());

        // Limits per layer, first between columns, then between slices. This test sets none, so
        // these are the values the properties supply by themselves, and a change there has to be
        // matched here.
        const int steps[3][2] = {{2, 15}, {1, 10}, {1, 10}};
        for (int l = 0; l < 3; ++l) {
            const krv::DynamicMatrix<unsigned short>& s = *graph.getLayer(names[l]);
            for (unsigned z = 0; z < slices; ++z) {
                for (unsigned x = 0; x < columns; ++x) {
                    if ((*mask)(z, x) != 0) {
                        EXPECT_EQ(s(z, x), tops[l]);
                        continue;
                    }
                    EXPECT_GE(s(z, x), tops[l]);
                    EXPECT_LT(s(z, x), bottoms[l]);
                    // The step rule binds two columns only where both are unmasked. A masked one
                    // reads its range top, which may be many rows from the surface beside it.
                    if (x + 1 < columns && (*mask)(z, x + 1) == 0) {
                        EXPECT_LE(std::abs(s(z, x) - s(z, x + 1)), steps[l][0]);
                    }
                    if (z + 1 < slices && (*mask)(z + 1, x) == 0) {
                        EXPECT_LE(std::abs(s(z, x) - s(z + 1, x)), steps[l][1]);
                    }
                    // The mask applies to every layer alike, so the lower layer has a surface here
                    // too and needs no check of its own.
                    if (l < 2) {
                        const int distance = (*graph.getLayer(names[l + 1]))(z, x) - s(z, x);
                        EXPECT_GE(distance, minimum[l]);
                        EXPECT_LE(distance, maximum[l]);
                    }
                }
            }
        }
    }
}

TEST(SliceStackGraphQPBO, ProgressFollowsTheStages)
{
    GraphParts parts(flatStack(2, 3, 2));
    SegWatcher& watcher = *parts.watcher;
    watcher.addStep();
    watcher.stepStarted();
    QList<int> percents;
    QObject::connect(&watcher, &SegWatcher::segmentationProgress,
                     [&percents](int percent) { percents << percent; });
    // The two sub-graphs divide the span from 15 to 35 and report 15 and 25, which is why 15
    // appears twice in a row.
    const std::unique_ptr<SliceStackGraphQPBO> graph = parts.build();
    // Start, construction, each sub-graph, all sub-graphs, the one pair.
    EXPECT_EQ(percents, (QList<int>{10, 15, 15, 25, 35, 50}));
    percents.clear();
    graph->segment();
    EXPECT_EQ(percents, (QList<int>{55, 80, 85, 90}));
}
