#include "layerSeg/QPBO.h"

#include "PseudoBooleanEnergy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using krv::test::PseudoBooleanEnergy;
using krv::test::TermKind;

namespace {

std::vector<int> labelsOf(const QPBO<int>& solver, int variables)
{
    std::vector<int> labels(variables);
    for (int k = 0; k < variables; ++k)
        labels[k] = solver.getLabel(k);
    return labels;
}

bool complete(const std::vector<int>& labels)
{
    return std::all_of(labels.begin(), labels.end(), [](int l) { return l == 0 || l == 1; });
}

struct RandomFamily
{
    int variables;
    int pairs;
    TermKind kind;
    long long range;
};

// Small ranges make ties, and with them unlabelled variables; large ranges
// make long augmenting paths.
const RandomFamily kSubmodularFamilies[] = {
    {1, 0, TermKind::Submodular, 10},     {2, 1, TermKind::Submodular, 10},
    {6, 12, TermKind::Submodular, 3},     {10, 30, TermKind::Submodular, 100},
    {16, 40, TermKind::Submodular, 1000}, {16, 90, TermKind::Submodular, 5},
};

const RandomFamily kGeneralFamilies[] = {
    {2, 1, TermKind::Any, 10},    {4, 6, TermKind::Any, 3},       {8, 16, TermKind::Any, 100},
    {12, 30, TermKind::Any, 5},   {16, 40, TermKind::Any, 1000},  {16, 80, TermKind::Any, 20},
};

constexpr int kSeedsPerFamily = 20;

} // namespace

TEST(QPBOBruteForce, SubmodularEnergiesAreLabelledCompletelyAtTheMinimum)
{
    for (const RandomFamily& family : kSubmodularFamilies) {
        for (int seed = 1; seed <= kSeedsPerFamily; ++seed) {
            SCOPED_TRACE(testing::Message() << family.variables << " variables, " << family.pairs
                                            << " pairs, range " << family.range << ", seed " << seed);
            const PseudoBooleanEnergy energy =
                krv::test::randomEnergy(seed, family.variables, family.pairs, family.kind, family.range);
            QPBO<int> solver(family.variables, family.pairs);
            energy.addTo(solver);
            EXPECT_EQ(solver.zeroLabelEnergy(), energy.evaluate(std::vector<int>(family.variables, 0)));
            solver.solve();
            const std::vector<int> labels = labelsOf(solver, family.variables);
            ASSERT_TRUE(complete(labels));
            EXPECT_EQ(energy.evaluate(labels), energy.bruteForceMinimum());

            solver.computeWeakPersistencies();
            EXPECT_EQ(labelsOf(solver, family.variables), labels);
        }
    }
}

// Flipping variables of a submodular energy makes many of its terms
// non-submodular without changing its structure: node and mate halves stay
// apart, so roof duality plus weak persistencies must still label every
// variable at the minimum (ties alone may leave variables to the weak ones).
TEST(QPBOBruteForce, FlippedSubmodularEnergiesAreStillSolvedCompletely)
{
    for (const RandomFamily& family : kSubmodularFamilies) {
        for (int seed = 1; seed <= kSeedsPerFamily; ++seed) {
            SCOPED_TRACE(testing::Message() << family.variables << " variables, seed " << seed);
            const PseudoBooleanEnergy energy =
                krv::test::randomEnergy(seed, family.variables, family.pairs, family.kind, family.range)
                    .flipped(krv::test::randomSubset(seed, family.variables));
            QPBO<int> solver(family.variables, family.pairs);
            energy.addTo(solver);
            solver.solve();
            EXPECT_TRUE(energy.isAutarky(labelsOf(solver, family.variables)));
            solver.computeWeakPersistencies();
            const std::vector<int> labels = labelsOf(solver, family.variables);
            ASSERT_TRUE(complete(labels));
            EXPECT_EQ(energy.evaluate(labels), energy.bruteForceMinimum());
        }
    }
}

TEST(QPBOBruteForce, EveryLabelOfAGeneralEnergyIsPersistentAndWeakOnesAgree)
{
    int strong = 0;
    int weak = 0;
    for (const RandomFamily& family : kGeneralFamilies) {
        for (int seed = 1; seed <= kSeedsPerFamily; ++seed) {
            SCOPED_TRACE(testing::Message() << family.variables << " variables, " << family.pairs
                                            << " pairs, range " << family.range << ", seed " << seed);
            const PseudoBooleanEnergy energy =
                krv::test::randomEnergy(seed, family.variables, family.pairs, family.kind, family.range);
            QPBO<int> solver(family.variables, family.pairs);
            energy.addTo(solver);
            EXPECT_EQ(solver.zeroLabelEnergy(), energy.evaluate(std::vector<int>(family.variables, 0)));
            solver.solve();
            const std::vector<int> strongLabels = labelsOf(solver, family.variables);
            EXPECT_TRUE(energy.isAutarky(strongLabels));

            solver.computeWeakPersistencies();
            const std::vector<int> weakLabels = labelsOf(solver, family.variables);
            for (int k = 0; k < family.variables; ++k) {
                if (strongLabels[k] >= 0) {
                    EXPECT_EQ(weakLabels[k], strongLabels[k]) << "variable " << k;
                }
                strong += strongLabels[k] >= 0;
                weak += weakLabels[k] >= 0;
            }
            EXPECT_TRUE(energy.isAutarky(weakLabels));
        }
    }
    // Both stages must actually decide something on random energies.
    EXPECT_GT(strong, 0);
    EXPECT_GT(weak, strong);
}

TEST(QPBOBruteForce, HandMadeEnergiesGetTheExpectedLabels)
{
    struct Case
    {
        const char* what;
        PseudoBooleanEnergy::Pair term;
        std::vector<int> afterSolve;
        bool weakLabelsAll;
    };
    const Case cases[] = {
        // E00 + E11 = E01 + E10 counts as submodular: even a term without any
        // cost is labelled in the first stage.
        {"zero term", {0, 1, 0, 0, 0, 0}, {0, 0}, true},
        {"equal sums", {0, 1, 0, 1, -1, 0}, {1, 0}, true},
        // Two optima of opposite labels: roof duality decides nothing, the
        // residual graph still orders each node before or after its mate.
        {"frustrated", {0, 1, 5, 0, 0, 5}, {-1, -1}, true},
        // Three optima: only the weak persistencies say that x0 = 0 or
        // x1 = 0 can be taken.
        {"one costly corner", {0, 1, 0, 0, 0, 1}, {-1, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoBooleanEnergy energy;
        energy.addNode(2);
        energy.addPairwiseTerm(c.term.i, c.term.j, c.term.e00, c.term.e01, c.term.e10, c.term.e11);
        QPBO<int> solver(2, 1);
        energy.addTo(solver);
        solver.solve();
        EXPECT_EQ(labelsOf(solver, 2), c.afterSolve);
        solver.computeWeakPersistencies();
        const std::vector<int> labels = labelsOf(solver, 2);
        EXPECT_EQ(complete(labels), c.weakLabelsAll);
        EXPECT_TRUE(energy.isAutarky(labels));
    }
}
