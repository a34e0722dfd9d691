#include "layerSeg/QPBO.h"

#include "PseudoBooleanEnergy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// A random energy of the family, solved; the solver stays for the weak
// persistencies.
struct SolvedEnergy
{
    PseudoBooleanEnergy energy;
    std::unique_ptr<QPBO<int>> solver;
    std::vector<int> labels;
};

SolvedEnergy solveRandom(const RandomFamily& family, int seed, bool flipHalf)
{
    SolvedEnergy solved;
    solved.energy = krv::test::randomEnergy(seed, family.variables, family.pairs, family.kind, family.range);
    if (flipHalf)
        solved.energy = solved.energy.flipped(krv::test::randomSubset(seed, family.variables));
    solved.solver = std::make_unique<QPBO<int>>(family.variables, family.pairs);
    solved.energy.addTo(*solved.solver);
    EXPECT_EQ(solved.solver->zeroLabelEnergy(), solved.energy.evaluate(std::vector<int>(family.variables, 0)));
    solved.solver->solve();
    solved.labels = labelsOf(*solved.solver, family.variables);
    return solved;
}

template <typename Families, typename Check>
void forEachRandomEnergy(const Families& families, bool flipHalf, Check check)
{
    for (const RandomFamily& family : families) {
        for (int seed = 1; seed <= kSeedsPerFamily; ++seed) {
            SCOPED_TRACE(testing::Message() << family.variables << " variables, " << family.pairs
                                            << " pairs, range " << family.range << ", seed " << seed
                                            << (flipHalf ? ", flipped" : ""));
            SolvedEnergy solved = solveRandom(family, seed, flipHalf);
            check(solved);
        }
    }
}

} // namespace

TEST(QPBOBruteForce, SubmodularEnergiesAreLabelledCompletelyAtTheMinimum)
{
    forEachRandomEnergy(kSubmodularFamilies, false, [](SolvedEnergy& solved) {
        ASSERT_TRUE(complete(solved.labels));
        EXPECT_EQ(solved.energy.evaluate(solved.labels), solved.energy.bruteForceMinimum());
        solved.solver->computeWeakPersistencies();
        EXPECT_EQ(labelsOf(*solved.solver, solved.energy.variables()), solved.labels);
    });
}

// Flipping variables of a submodular energy makes many of its terms
// non-submodular without changing its structure: node and mate halves stay
// apart, so roof duality plus weak persistencies must still label every
// variable at the minimum (ties alone may leave variables to the weak ones).
TEST(QPBOBruteForce, FlippedSubmodularEnergiesAreStillSolvedCompletely)
{
    forEachRandomEnergy(kSubmodularFamilies, true, [](SolvedEnergy& solved) {
        EXPECT_TRUE(solved.energy.isAutarky(solved.labels));
        solved.solver->computeWeakPersistencies();
        const std::vector<int> labels = labelsOf(*solved.solver, solved.energy.variables());
        ASSERT_TRUE(complete(labels));
        EXPECT_EQ(solved.energy.evaluate(labels), solved.energy.bruteForceMinimum());
    });
}

TEST(QPBOBruteForce, EveryLabelOfAGeneralEnergyIsPersistentAndWeakOnesAgree)
{
    int strong = 0;
    int weak = 0;
    forEachRandomEnergy(kGeneralFamilies, false, [&strong, &weak](SolvedEnergy& solved) {
        EXPECT_TRUE(solved.energy.isAutarky(solved.labels));
        solved.solver->computeWeakPersistencies();
        const std::vector<int> weakLabels = labelsOf(*solved.solver, solved.energy.variables());
        for (std::size_t k = 0; k < weakLabels.size(); ++k) {
            if (solved.labels[k] >= 0) {
                EXPECT_EQ(weakLabels[k], solved.labels[k]) << "variable " << k;
            }
            strong += solved.labels[k] >= 0;
            weak += weakLabels[k] >= 0;
        }
        EXPECT_TRUE(solved.energy.isAutarky(weakLabels));
    });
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

// Hard terms along a column of nodes: the demands of the upper nodes add up
// beyond 32 bits, while every single term and flow stays within them.
TEST(QPBOBruteForce, DemandsAlongAColumnBeyond32BitsAreMetExactly)
{
    constexpr long long kWant = 1500000000;
    constexpr long long kLink = 2000000000;
    PseudoBooleanEnergy energy;
    energy.addNode(4);
    for (int k = 0; k < 3; ++k) {
        energy.addUnaryTerm(k, 0, -kWant);
        // Label 1 above label 0 costs kLink: flow rises from k + 1 to k.
        energy.addPairwiseTerm(k, k + 1, 0, 0, kLink, 0);
    }
    energy.addUnaryTerm(3, 0, 1900000000);
    QPBO<int> solver(4, 3);
    energy.addTo(solver);
    solver.solve();
    const std::vector<int> labels = labelsOf(solver, 4);
    EXPECT_EQ(labels, std::vector<int>({1, 1, 1, 1}));
    EXPECT_EQ(energy.evaluate(labels), energy.bruteForceMinimum());
}

namespace {

// Passes terms on but no nodes: adds a second energy over the variables of
// the first.
template <typename Target>
struct TermsOnly
{
    Target& target;
    int addNode(int) { return 0; }
    void addUnaryTerm(int i, long long e0, long long e1)
    {
        target.addUnaryTerm(i, static_cast<int>(e0), static_cast<int>(e1));
    }
    void addPairwiseTerm(int i, int j, long long a, long long b, long long c, long long d)
    {
        target.addPairwiseTerm(i, j, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                               static_cast<int>(d));
    }
};

} // namespace

// A second solve after more terms (submodular or not) starts from the first
// one's residual graph and trees; it must solve the energy of all terms.
TEST(QPBOBruteForce, TermsAddedAfterASolveCountInTheNextOne)
{
    for (const TermKind kind : {TermKind::Submodular, TermKind::Any}) {
        for (const RandomFamily& family : kSubmodularFamilies) {
            for (int seed = 1; seed <= kSeedsPerFamily; ++seed) {
                SCOPED_TRACE(testing::Message()
                             << family.variables << " variables, seed " << seed
                             << (kind == TermKind::Any ? ", general second energy" : ""));
                const PseudoBooleanEnergy first = krv::test::randomEnergy(
                    seed, family.variables, family.pairs, TermKind::Submodular, family.range);
                const PseudoBooleanEnergy second = krv::test::randomEnergy(
                    seed + 1000, family.variables, family.pairs, kind, family.range);
                PseudoBooleanEnergy both;
                first.addTo(both);
                TermsOnly<PseudoBooleanEnergy> intoBoth{both};
                second.addTo(intoBoth);

                QPBO<int> solver(family.variables, 2 * family.pairs);
                first.addTo(solver);
                solver.solve();
                TermsOnly<QPBO<int>> intoSolver{solver};
                second.addTo(intoSolver);
                solver.solve();
                const std::vector<int> labels = labelsOf(solver, family.variables);
                EXPECT_TRUE(both.isAutarky(labels));
                if (kind == TermKind::Submodular) {
                    ASSERT_TRUE(complete(labels));
                    EXPECT_EQ(both.evaluate(labels), both.bruteForceMinimum());
                }
            }
        }
    }
}
