/*
 * Evaluates an energy as the plain sum of its recorded unary and pair terms, and builds the
 * exhaustive checks on that sum: the true minimum and the test of a partial labelling. The random
 * builders at the end record into such an energy through addNode, addUnaryTerm and
 * addPairwiseTerm. Each builder draws from a single TestRandom, so adding, dropping or reordering
 * draws changes the energy that a seed stands for.
 */
#include "PseudoBooleanEnergy.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

namespace krv::test {

long long PseudoBooleanEnergy::evaluate(const std::vector<int>& labels) const
{
    long long e = 0;
    for (const Unary& u : m_unary)
        e += labels[u.i] ? u.e1 : u.e0;
    for (const Pair& p : m_pairs) {
        const int a = labels[p.i];
        const int b = labels[p.j];
        // The first digit of a cost is the label of p.i, the second that of p.j: a = 1 and b = 0
        // adds e10.
        e += a ? (b ? p.e11 : p.e10) : (b ? p.e01 : p.e00);
    }
    return e;
}

long long PseudoBooleanEnergy::evaluateMask(std::uint32_t mask) const
{
    const auto bit = [mask](int k) { return (mask >> k) & 1u; };
    long long e = 0;
    for (const Unary& u : m_unary)
        e += bit(u.i) ? u.e1 : u.e0;
    for (const Pair& p : m_pairs)
        e += bit(p.i) ? (bit(p.j) ? p.e11 : p.e10) : (bit(p.j) ? p.e01 : p.e00);
    return e;
}

long long PseudoBooleanEnergy::bruteForceMinimum() const
{
    // Keeps the loop to at most 2^24 (about 16.8 million) evaluations and the shift below the
    // width of the 32-bit mask.
    assert(m_variables <= 24);
    long long best = std::numeric_limits<long long>::max();
    for (std::uint32_t mask = 0; mask < (1u << m_variables); ++mask)
        best = std::min(best, evaluateMask(mask));
    return best;
}

bool PseudoBooleanEnergy::isAutarky(const std::vector<int>& partial) const
{
    assert(m_variables <= 24);
    std::uint32_t fixedBits = 0;
    // For partial = {1, -1, 0}, fixedBits becomes 5 (binary 101) and fixedValues 1. An entry above
    // 1 would spill into the bits of later variables.
    std::uint32_t fixedValues = 0;
    for (int k = 0; k < m_variables; ++k) {
        if (partial[k] >= 0) {
            fixedBits |= 1u << k;
            fixedValues |= std::uint32_t(partial[k]) << k;
        }
    }
    for (std::uint32_t mask = 0; mask < (1u << m_variables); ++mask) {
        // Overwrites the fixed variables and keeps the free ones: with fixedBits 5 and fixedValues
        // 1, mask 6 (110) becomes 3 (011). Only a strict rise in energy refutes the autarky; a tie
        // passes.
        const std::uint32_t fixedMask = (mask & ~fixedBits) | fixedValues;
        if (evaluateMask(fixedMask) > evaluateMask(mask))
            return false;
    }
    return true;
}

PseudoBooleanEnergy PseudoBooleanEnergy::flipped(const std::vector<bool>& flip) const
{
    PseudoBooleanEnergy result;
    result.m_variables = m_variables;
    for (Unary u : m_unary) {
        if (flip[u.i])
            std::swap(u.e0, u.e1);
        result.m_unary.push_back(u);
    }
    // The two swaps are independent, so a pair with both ends flipped exchanges e00 with e11 and
    // e01 with e10. Flipping just one end reverses the submodular inequality.
    for (Pair p : m_pairs) {
        if (flip[p.i]) {
            std::swap(p.e00, p.e10);
            std::swap(p.e01, p.e11);
        }
        if (flip[p.j]) {
            std::swap(p.e00, p.e01);
            std::swap(p.e10, p.e11);
        }
        result.m_pairs.push_back(p);
    }
    return result;
}

namespace {

PseudoBooleanEnergy::Pair randomPair(TestRandom& random, int i, int j, TermKind kind, long long range)
{
    PseudoBooleanEnergy::Pair p{i, j, random.between(-range, range), random.between(-range, range),
                                random.between(-range, range), random.between(-range, range)};
    // Submodular means e00 + e11 <= e01 + e10, and the swaps exchange the two sums: (5, 1, 2, 4)
    // with 9 > 3 becomes (1, 5, 4, 2) with 3 <= 9.
    if (kind == TermKind::Submodular && p.e00 + p.e11 > p.e01 + p.e10) {
        std::swap(p.e00, p.e01);
        std::swap(p.e10, p.e11);
    }
    return p;
}

} // namespace

PseudoBooleanEnergy randomEnergy(std::uint64_t seed, int variables, int pairs, TermKind kind, long long range)
{
    TestRandom random(seed);
    PseudoBooleanEnergy energy;
    energy.addNode(variables);
    for (int k = 0; k < variables; ++k)
        energy.addUnaryTerm(k, random.between(-range, range), random.between(-range, range));
    // A single variable has no partner, and between(0, -1) below would divide by zero.
    for (int n = 0; n < pairs && variables > 1; ++n) {
        const int i = static_cast<int>(random.between(0, variables - 1));
        // Draws from one value fewer and steps over i, so j never equals i: with 4 variables and i
        // = 1, the draws 0, 1, 2 become 0, 2, 3. A pair may come up repeatedly; its terms then add
        // up.
        int j = static_cast<int>(random.between(0, variables - 2));
        if (j >= i)
            ++j;
        const PseudoBooleanEnergy::Pair p = randomPair(random, i, j, kind, range);
        energy.addPairwiseTerm(p.i, p.j, p.e00, p.e01, p.e10, p.e11);
    }
    return energy;
}

PseudoBooleanEnergy randomGridEnergy(std::uint64_t seed, int width, int height, long long unaryRange,
                                     long long pairRange)
{
    TestRandom random(seed);
    PseudoBooleanEnergy energy;
    energy.addNode(width * height);
    const auto id = [width](int x, int y) { return y * width + x; };
    for (int k = 0; k < width * height; ++k)
        energy.addUnaryTerm(k, random.between(-unaryRange, unaryRange), random.between(-unaryRange, unaryRange));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Linking only to the right and lower neighbour records each edge once: a 3 x 2 grid
            // gets 4 + 3 = 7 pairs.
            if (x + 1 < width) {
                const auto p = randomPair(random, id(x, y), id(x + 1, y), TermKind::Submodular, pairRange);
                energy.addPairwiseTerm(p.i, p.j, p.e00, p.e01, p.e10, p.e11);
            }
            if (y + 1 < height) {
                const auto p = randomPair(random, id(x, y), id(x, y + 1), TermKind::Submodular, pairRange);
                energy.addPairwiseTerm(p.i, p.j, p.e00, p.e01, p.e10, p.e11);
            }
        }
    }
    return energy;
}

std::vector<bool> randomSubset(std::uint64_t seed, int variables)
{
    TestRandom random(seed);
    std::vector<bool> subset(variables);
    for (int k = 0; k < variables; ++k)
        subset[k] = random.next() % 2 == 0;
    return subset;
}

} // namespace krv::test
