#include "layerSeg/QPBO.h"

#include "PseudoBooleanEnergy.h"
#include "StdoutCapture.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using krv::test::PseudoBooleanEnergy;
using krv::test::TermKind;

namespace {

const char* const kEmptyBanner = "-----------------------\n"
                                 "-----------------------\n"
                                 "QPBO\n"
                                 "Memory requirements initial: 16 nodes\n"
                                 "16 edges\n"
                                 "0 megabytes total\n"
                                 "-----------------------\n"
                                 "-----------------------\n";

std::vector<int> solveAndLabel(QPBO<int>& solver, int variables)
{
    solver.solve();
    solver.computeWeakPersistencies();
    std::vector<int> labels(variables);
    for (int k = 0; k < variables; ++k)
        labels[k] = solver.getLabel(k);
    return labels;
}

} // namespace

TEST(QPBOStorage, EmptySolverReservesAndPrintsTheMinimum)
{
    std::unique_ptr<QPBO<int>> solver;
    EXPECT_EQ(krv::test::stdoutOf([&solver] { solver = std::make_unique<QPBO<int>>(0, 0); }), kEmptyBanner);
    EXPECT_EQ(solver->nodeCount(), 0);
    EXPECT_EQ(solver->zeroLabelEnergy(), 0);
}

TEST(QPBOStorage, GrowingArcsAndNodesKeepsEveryTerm)
{
    // 17 pairs among 18 variables exceed the 16 reserved edges; the terms
    // mix submodular and non-submodular ones, whose arcs into the mate half
    // must survive the moves.
    const PseudoBooleanEnergy energy = krv::test::randomEnergy(5, 18, 17, TermKind::Any, 50);
    QPBO<int> solver(0, 0);

    const std::string growth = krv::test::stdoutOf([&] { energy.addTo(solver); });
    EXPECT_NE(growth.find("QPBO. reallocating: 24 nodes. Total of "), std::string::npos) << growth;
    EXPECT_NE(growth.find("QPBO. reallocating: 48 edges. Total of 0 megabytes\n"), std::string::npos) << growth;

    const std::vector<int> labels = solveAndLabel(solver, 18);
    EXPECT_TRUE(energy.isAutarky(labels));
}

TEST(QPBOStorage, NodesGrowToWhatAnAdditionNeedsWhenHalfIsNotEnough)
{
    QPBO<int> solver(0, 0);
    int first = -1;
    // 101 nodes of 20 bytes.
    EXPECT_EQ(krv::test::stdoutOf([&] { first = solver.addNode(100); }),
              "QPBO. reallocating: 101 nodes. Total of 0.00202 megabytes\n");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(solver.addNode(), 100);
}

// Terms and nodes added after a solve enter both halves at once; growing
// then has to move the mate and mirror halves, and the next solve must
// still be right.
TEST(QPBOStorage, TermsAddedAfterTheSecondStageAreSolvedToo)
{
    PseudoBooleanEnergy first = krv::test::randomEnergy(11, 6, 8, TermKind::Any, 40);
    first.addPairwiseTerm(0, 1, 5, 0, 0, 5);   // at least one non-submodular term
    const PseudoBooleanEnergy more = krv::test::randomEnergy(12, 12, 30, TermKind::Any, 40);

    QPBO<int> solver(6, 9);
    first.addTo(solver);
    solver.solve();
    // 12 more variables; the new terms fall on variables 0..11.
    const std::string growth = krv::test::stdoutOf([&] { more.addTo(solver); });
    EXPECT_NE(growth.find(" nodes. Total of "), std::string::npos) << growth;
    EXPECT_NE(growth.find(" edges. Total of "), std::string::npos) << growth;
    ASSERT_EQ(solver.nodeCount(), 18);
    // A variable added since the solve reads as label 0 until the next one.
    EXPECT_EQ(solver.getLabel(17), 0);

    PseudoBooleanEnergy both;
    first.addTo(both);
    more.addTo(both);
    const std::vector<int> labels = solveAndLabel(solver, 18);
    EXPECT_TRUE(both.isAutarky(labels));
}

TEST(QPBOStorage, ResetForgetsTheEnergyButKeepsTheReserve)
{
    const PseudoBooleanEnergy general = krv::test::randomEnergy(21, 12, 30, TermKind::Any, 30);
    const PseudoBooleanEnergy submodular = krv::test::randomEnergy(22, 12, 30, TermKind::Submodular, 30);

    QPBO<int> solver(12, 30);
    general.addTo(solver);
    solver.solve();
    solver.computeWeakPersistencies();

    const std::string growth = krv::test::stdoutOf([&] {
        solver.reset();
        EXPECT_EQ(solver.zeroLabelEnergy(), 0);
        EXPECT_EQ(solver.nodeCount(), 0);
        EXPECT_EQ(solver.addNode(), 0);
        solver.reset();
        submodular.addTo(solver);
    });
    EXPECT_EQ(growth, "") << "nothing may grow";

    // Nothing of the earlier non-submodular energy may linger: the new one
    // is solved completely in one stage.
    const std::vector<int> labels = solveAndLabel(solver, 12);
    for (int label : labels)
        ASSERT_TRUE(label == 0 || label == 1);
    EXPECT_EQ(submodular.evaluate(labels), submodular.bruteForceMinimum());
}

TEST(QPBOStorage, AnAbortFlagSetBeforeSolvingLeavesTheLabelsAsTheyWouldBe)
{
    const PseudoBooleanEnergy energy = krv::test::randomEnergy(31, 14, 40, TermKind::Any, 30);
    const auto labelsWith = [&energy](bool abort) {
        std::atomic<bool> flag{abort};
        QPBO<int> solver(14, 40);
        solver.abortFlag = &flag;
        energy.addTo(solver);
        return solveAndLabel(solver, 14);
    };
    EXPECT_EQ(labelsWith(true), labelsWith(false));
}

namespace {

struct ReportedError
{
    std::string text;
};

void throwReported(const char* text)
{
    throw ReportedError{text};
}

} // namespace

// Reserves beyond what 32-bit node and arc indices can address fail like
// an exhausted allocator: through the error callback when there is one,
// else as std::bad_alloc.
TEST(QPBOStorage, ReservesThatCannotBeHeldAreReportedAsLackOfMemory)
{
    struct Case
    {
        int maxNodes;
        int maxEdges;
    };
    const Case cases[] = {{2147483647, 16}, {16, 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxNodes << " nodes, " << c.maxEdges << " edges");
        try {
            QPBO<int> solver(c.maxNodes, c.maxEdges, throwReported);
            ADD_FAILURE() << "constructed";
        } catch (const ReportedError& error) {
            EXPECT_EQ(error.text, "Not enough memory!");
        }
        EXPECT_THROW(QPBO<int>(c.maxNodes, c.maxEdges), std::bad_alloc);
    }
}

// The network a solver lists before solving rebuilds, term by term, a solver
// that labels every variable the same, with the same energy up to a
// constant.
TEST(QPBOStorage, TheListedNetworkRebuildsTheSameEnergy)
{
    for (const TermKind kind : {TermKind::Submodular, TermKind::Any}) {
        SCOPED_TRACE(kind == TermKind::Submodular ? "submodular" : "any");
        const PseudoBooleanEnergy energy = krv::test::randomEnergy(41, 14, 40, kind, 30);
        QPBO<int> original(14, 40);
        energy.addTo(original);

        PseudoBooleanEnergy listed;
        listed.addNode(original.nodeCount());
        original.forEachTerm([&listed](int i, int c) { listed.addUnaryTerm(i, 0, c); },
                             [&listed](int i, int j, int cij, int cji, bool toMate) {
                                 if (toMate)
                                     listed.addPairwiseTerm(i, j, cij, 0, 0, cji);
                                 else
                                     listed.addPairwiseTerm(i, j, 0, cij, cji, 0);
                             });
        for (std::uint32_t mask = 1; mask < (1u << 14); mask += 211)
            EXPECT_EQ(listed.evaluateMask(mask) - listed.evaluateMask(0),
                      energy.evaluateMask(mask) - energy.evaluateMask(0))
                << mask;

        QPBO<int> rebuilt(14, 40);
        listed.addTo(rebuilt);
        EXPECT_EQ(solveAndLabel(rebuilt, 14), solveAndLabel(original, 14));
    }
}

namespace {

struct ListedNetwork
{
    std::vector<int> nodes;
    std::vector<std::vector<int>> pairs;
    std::vector<int> labels;

    bool operator==(const ListedNetwork& other) const
    {
        return nodes == other.nodes && pairs == other.pairs && labels == other.labels;
    }
};

// The solver's terms as forEachTerm lists them, without labels.
ListedNetwork listedNetwork(const QPBO<int>& solver)
{
    ListedNetwork listed;
    solver.forEachTerm([&listed](int, int c) { listed.nodes.push_back(c); },
                       [&listed](int i, int j, int cij, int cji, bool toMate) {
                           listed.pairs.push_back({i, j, cij, cji, toMate ? 1 : 0});
                       });
    return listed;
}

// The residual network and labels after a solve on the given threads.
ListedNetwork solvedNetwork(const PseudoBooleanEnergy& energy, unsigned threads)
{
    QPBO<int> solver(energy.variables(), static_cast<int>(energy.pairs().size()));
    energy.addTo(solver);
    solver.setRegions({}, threads);
    const std::vector<int> labels = solveAndLabel(solver, energy.variables());
    ListedNetwork listed = listedNetwork(solver);
    listed.labels = labels;
    return listed;
}

} // namespace

// A network big enough to be laid out by several threads must come out arc
// for arc as one thread lays it out. Without any path to the sink the
// max-flow leaves the network as it was laid out, whichever way its trees
// grow, so the listing after solving shows the layout. Terms added after
// solving are recovered from the network.
TEST(QPBOStorage, LayingTheNetworkOutOnThreadsGivesTheSerialLayout)
{
    // A grid of about 72,000 terms, enough for the threads, with capacities
    // from the source only.
    krv::test::TestRandom random(77);
    PseudoBooleanEnergy sourceOnly;
    const int side = 190;
    sourceOnly.addNode(side * side);
    for (int k = 0; k < side * side; ++k) {
        sourceOnly.addUnaryTerm(k, 0, random.between(0, 999));
        if (k % side + 1 < side)
            sourceOnly.addPairwiseTerm(k, k + 1, 0, random.between(1, 999), random.between(1, 999), 0);
        if (k + side < side * side)
            sourceOnly.addPairwiseTerm(k, k + side, 0, random.between(1, 999), random.between(1, 999), 0);
    }
    const ListedNetwork serial = solvedNetwork(sourceOnly, 1);
    for (const unsigned threads : {2u, 3u, 8u, 13u}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(solvedNetwork(sourceOnly, threads) == serial);
    }

    const PseudoBooleanEnergy grid = krv::test::randomGridEnergy(77, side, side, 10, 1000);
    QPBO<int> solver(grid.variables(), static_cast<int>(grid.pairs().size()));
    grid.addTo(solver);
    solver.setRegions({}, 5);
    solveAndLabel(solver, grid.variables());
    PseudoBooleanEnergy extended = grid;
    for (int k = 0; k + 1 < grid.variables(); k += 997) {
        solver.addPairwiseTerm(k, k + 1, 0, 700, 700, 0);
        extended.addPairwiseTerm(k, k + 1, 0, 700, 700, 0);
    }
    EXPECT_EQ(solveAndLabel(solver, grid.variables()), solvedNetwork(extended, 1).labels);
}

namespace {

struct TermRun
{
    int from;
    int to;
    int step;
    int count;
    int e01;
    int e10;
};

// Runs of every kind the layer graphs use: up and down the node order, in
// strides, single terms among them; each run's nodes within the variables.
std::vector<TermRun> randomRuns(std::uint64_t seed, int variables, int runs)
{
    krv::test::TestRandom random(seed);
    const int steps[] = {1, -1, 3, -7};
    std::vector<TermRun> made;
    for (int r = 0; r < runs; ++r) {
        TermRun run{};
        run.step = steps[random.between(0, 3)];
        // At least two places for a run, so that its two ends can differ.
        const int longest = std::min(12, (variables - 2) / std::abs(run.step) + 1);
        run.count = static_cast<int>(random.between(1, longest));
        const int span = (run.count - 1) * std::abs(run.step);
        const auto start = [&] {
            const int low = run.step > 0 ? 0 : span;
            return static_cast<int>(random.between(low, low + variables - 1 - span));
        };
        run.from = start();
        do {
            run.to = start();
        } while (run.to == run.from);
        run.e01 = static_cast<int>(random.between(0, 60));
        run.e10 = static_cast<int>(random.between(0, 60));
        made.push_back(run);
    }
    return made;
}

void addOneByOne(QPBO<int>& solver, const std::vector<TermRun>& runs)
{
    for (const TermRun& run : runs) {
        for (int k = 0; k < run.count; ++k)
            solver.addPairwiseTerm(run.from + k * run.step, run.to + k * run.step, 0, run.e01,
                                   run.e10, 0);
    }
}

void addAsRuns(QPBO<int>& solver, const std::vector<TermRun>& runs)
{
    for (const TermRun& run : runs)
        solver.addPairwiseRun(run.from, run.to, run.step, run.count, run.e01, run.e10);
}

// Everything a solver shows of its state: the listed network and the labels
// after solving it.
ListedNetwork listedAndSolved(QPBO<int>& solver, int variables)
{
    ListedNetwork listed = listedNetwork(solver);
    listed.labels = solveAndLabel(solver, variables);
    return listed;
}

} // namespace

// Runs of terms laid out straight into the network, on one thread or on
// several, must leave the solver as the same terms added one by one: the
// same growth of the reserve, the same terms listed before solving, the
// same labels, and the same residual network arc for arc. Trees grown on
// several threads may leave another maximum flow; without any path to the
// sink (capacities from the source only) the residual network is the
// network as laid out.
TEST(QPBOStorage, RunsOfTermsStandAsIfAddedOneByOne)
{
    const int variables = 20000;
    const std::vector<TermRun> runs = randomRuns(41, variables, 14000);
    const auto solved = [&](bool asRuns, unsigned threads, bool sourceOnly, std::string& grown,
                            ListedNetwork& before) {
        QPBO<int> solver(variables, 1000);
        krv::test::TestRandom random(43);
        solver.addNode(variables);
        for (int k = 0; k < variables; ++k)
            solver.addUnaryTerm(k, 0, static_cast<int>(random.between(sourceOnly ? 0 : -90, 90)));
        solver.setRegions({}, threads);
        grown = krv::test::stdoutOf(
            [&] { asRuns ? addAsRuns(solver, runs) : addOneByOne(solver, runs); });
        before = listedNetwork(solver);
        const std::vector<int> labels = solveAndLabel(solver, variables);
        ListedNetwork after = listedNetwork(solver);
        after.labels = labels;
        return after;
    };
    for (const unsigned threads : {1u, 3u, 8u}) {
        for (const bool sourceOnly : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << threads << " threads" << (sourceOnly ? ", source only" : ""));
            std::string grownOneByOne;
            std::string grown;
            ListedNetwork beforeOneByOne;
            ListedNetwork before;
            const ListedNetwork oneByOne =
                solved(false, threads, sourceOnly, grownOneByOne, beforeOneByOne);
            const ListedNetwork asRuns = solved(true, threads, sourceOnly, grown, before);
            ASSERT_GT(beforeOneByOne.pairs.size(), 70000u); // enough terms for the threads
            EXPECT_NE(grownOneByOne.find(" edges. Total of "), std::string::npos) << grownOneByOne;
            EXPECT_EQ(grown, grownOneByOne);
            EXPECT_TRUE(before == beforeOneByOne);
            EXPECT_EQ(asRuns.labels, oneByOne.labels);
            if (threads == 1 || sourceOnly) {
                EXPECT_TRUE(asRuns == oneByOne);
            }
        }
    }
}

// Where the network needs the terms kept as pairs (a term that is not
// submodular, the second stage, terms added one by one after the runs) the
// runs become pairs, standing after every term added one by one.
TEST(QPBOStorage, RunsAmongOtherTermsStandAfterTheSingleTerms)
{
    const int variables = 30;
    const std::vector<TermRun> runs = randomRuns(23, variables, 40);
    for (const bool solvedBefore : {false, true}) {
        SCOPED_TRACE(solvedBefore ? "after a second-stage solve" : "before solving");
        PseudoBooleanEnergy energy = krv::test::randomEnergy(29, variables, 40, TermKind::Any, 40);
        energy.addPairwiseTerm(0, 1, 5, 0, 0, 5); // not submodular: a second stage
        QPBO<int> oneByOne(variables, 50);
        QPBO<int> asRuns(variables, 50);
        energy.addTo(oneByOne);
        energy.addTo(asRuns);
        if (solvedBefore) {
            solveAndLabel(oneByOne, variables);
            solveAndLabel(asRuns, variables);
        }

        const std::string grownOneByOne = krv::test::stdoutOf([&] {
            oneByOne.addPairwiseTerm(2, 9, 0, 30, 0, 0);
            addOneByOne(oneByOne, runs);
        });
        const std::string grownAsRuns = krv::test::stdoutOf([&] {
            addAsRuns(asRuns, runs);
            asRuns.addPairwiseTerm(2, 9, 0, 30, 0, 0);
        });
        EXPECT_NE(grownOneByOne.find(" edges. Total of "), std::string::npos) << grownOneByOne;
        EXPECT_EQ(grownAsRuns, grownOneByOne);
        EXPECT_TRUE(listedAndSolved(asRuns, variables) == listedAndSolved(oneByOne, variables));
    }
}

// Buffers of a few megabytes and more are placed on huge pages and copied
// when they grow. A solver grown from the least reserve, through runs, the
// second stage and nodes and terms added after it, must end as one that
// reserved everything up front and never grew.
TEST(QPBOStorage, BuffersGrownPastHugePagesKeepEveryTerm)
{
    // Enough runs, terms and nodes that each buffer passes 4 MB while it
    // grows: runs of 24 bytes, pairs of 16, nodes of 28 in both halves.
    const int variables = 160000;
    const int added = 2000;
    const int runs = 200000;
    const int laterTerms = 250000;
    const auto solved = [&](QPBO<int>& solver) {
        krv::test::TestRandom random(71);
        solver.addNode(variables);
        for (int k = 0; k < variables; ++k)
            solver.addUnaryTerm(k, 0, static_cast<int>(random.between(-90, 90)));
        for (int r = 0; r < runs; ++r) {
            const int from = static_cast<int>(random.between(2, variables - 3));
            const int to = from + static_cast<int>(random.between(1, 2)) * (r % 2 == 0 ? 1 : -1);
            solver.addPairwiseRun(from, to, 1, 1, static_cast<int>(random.between(0, 60)),
                                  static_cast<int>(random.between(0, 60)));
        }
        solver.addPairwiseTerm(0, 1, 5, 0, 0, 5); // not submodular: a second stage
        std::vector<int> labels = solveAndLabel(solver, variables);
        solver.addNode(added);
        for (int t = 0; t < laterTerms; ++t) {
            const int i = static_cast<int>(random.between(0, variables + added - 1));
            int j = static_cast<int>(random.between(0, variables + added - 2));
            j += j >= i ? 1 : 0;
            solver.addPairwiseTerm(i, j, static_cast<int>(random.between(-20, 20)),
                                   static_cast<int>(random.between(0, 60)),
                                   static_cast<int>(random.between(0, 60)),
                                   static_cast<int>(random.between(-20, 20)));
        }
        ListedNetwork listed = listedNetwork(solver);
        listed.labels = solveAndLabel(solver, variables + added);
        listed.labels.insert(listed.labels.end(), labels.begin(), labels.end());
        return std::make_pair(listed, solver.zeroLabelEnergy());
    };

    QPBO<int> grown(0, 0);
    QPBO<int> reserved(variables + added, runs + 1 + laterTerms);
    std::pair<ListedNetwork, int> fromGrown;
    const std::string growth = krv::test::stdoutOf([&] { fromGrown = solved(grown); });
    EXPECT_NE(growth.find(" nodes. Total of "), std::string::npos) << growth;
    EXPECT_NE(growth.find(" edges. Total of "), std::string::npos) << growth;
    std::pair<ListedNetwork, int> fromReserved;
    EXPECT_EQ(krv::test::stdoutOf([&] { fromReserved = solved(reserved); }), "");
    EXPECT_EQ(fromGrown.second, fromReserved.second);
    EXPECT_TRUE(fromGrown.first == fromReserved.first);
}
