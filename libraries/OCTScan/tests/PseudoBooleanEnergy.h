#pragma once

#include "TestRandom.h"

#include <cstdint>
#include <vector>

namespace krv::test {

// An energy of binary variables kept as its list of terms, evaluated in
// 64-bit arithmetic independently of any solver. It accepts terms through
// the same calls as the solver, so generators can record into it, and
// replays them into a solver.
class PseudoBooleanEnergy
{
public:
    struct Unary
    {
        int i;
        long long e0, e1;
    };
    struct Pair
    {
        int i, j;
        long long e00, e01, e10, e11;
    };

    int addNode(int count = 1)
    {
        const int first = m_variables;
        m_variables += count;
        return first;
    }
    void addUnaryTerm(int i, long long e0, long long e1) { m_unary.push_back({i, e0, e1}); }
    void addPairwiseTerm(int i, int j, long long e00, long long e01, long long e10, long long e11)
    {
        m_pairs.push_back({i, j, e00, e01, e10, e11});
    }

    int variables() const { return m_variables; }
    const std::vector<Pair>& pairs() const { return m_pairs; }

    template <typename Solver>
    void addTo(Solver& solver) const
    {
        solver.addNode(m_variables);
        for (const Unary& u : m_unary)
            solver.addUnaryTerm(u.i, u.e0, u.e1);
        for (const Pair& p : m_pairs)
            solver.addPairwiseTerm(p.i, p.j, p.e00, p.e01, p.e10, p.e11);
    }

    // labels: 0 or 1 per variable.
    long long evaluate(const std::vector<int>& labels) const;
    // Same, with the labels as bits of a mask (variable k is bit k).
    long long evaluateMask(std::uint32_t mask) const;

    // Enumerates every labelling (at most 24 variables).
    long long bruteForceMinimum() const;
    // True when fixing the labelled variables (0 or 1; -1 = free) in any
    // labelling never raises its energy, i.e. the partial labelling is part
    // of an optimum whatever the other variables are.
    bool isAutarky(const std::vector<int>& partial) const;

    // The same energy in the variables y_k = 1 - x_k for every k in flipped.
    PseudoBooleanEnergy flipped(const std::vector<bool>& flipped) const;

private:
    int m_variables = 0;
    std::vector<Unary> m_unary;
    std::vector<Pair> m_pairs;
};

enum class TermKind { Submodular, Any };

// Random pair terms between distinct variables and a unary term per
// variable, values in [-range, range]. Submodular pairs are made so by
// exchanging the roles of the second variable's labels when needed.
PseudoBooleanEnergy randomEnergy(std::uint64_t seed, int variables, int pairs, TermKind kind, long long range);

// A 4-connected width x height grid of random submodular terms.
PseudoBooleanEnergy randomGridEnergy(std::uint64_t seed, int width, int height, long long unaryRange,
                                     long long pairRange);

// A random subset of the variables, about half of them.
std::vector<bool> randomSubset(std::uint64_t seed, int variables);

} // namespace krv::test
