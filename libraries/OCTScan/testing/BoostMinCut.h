#pragma once

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <boost/range/iterator_range.hpp>

#include <cassert>
#include <cstddef>
#include <vector>

namespace krv::test {

// Minimum of a submodular pseudo-boolean energy computed by Boost Graph's
// Boykov-Kolmogorov max-flow. It takes terms through the same calls as the
// QPBO solver. A submodular pair term is written as
//   E(xi, xj) = A + (D - A - t) xi + t xj + (B - A - t) (1 - xi) xj
//               + (C - D + t) xi (1 - xj)
// for any t in [D - C, B - A]; the free choice of t is the reduction:
// - SingleArc takes t = D - C (Kolmogorov and Zabih: one arc per term), a
//   network unlike the solver's, so that an error in either reduction or
//   either max-flow shows as a different minimum;
// - SameNetwork takes the t nearest to 0, which yields the arcs and
//   terminal capacities the solver itself builds, for timing both max-flows
//   on one network.
// Label 1 is the sink side of the cut.
template <typename Capacity>
class BoostMinCut
{
public:
    enum class Reduction { SingleArc, SameNetwork };

    using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
    using Graph = boost::adjacency_list<
        boost::vecS, boost::vecS, boost::directedS,
        boost::property<boost::vertex_color_t, boost::default_color_type,
            boost::property<boost::vertex_distance_t, long,
                boost::property<boost::vertex_predecessor_t, Traits::edge_descriptor>>>,
        boost::property<boost::edge_capacity_t, Capacity,
            boost::property<boost::edge_residual_capacity_t, Capacity,
                boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;

    explicit BoostMinCut(Reduction reduction) : m_reduction(reduction) {}

    int addNode(int count = 1)
    {
        const int first = static_cast<int>(m_unary.size());
        m_unary.resize(m_unary.size() + count, 0);
        return first;
    }

    void addUnaryTerm(int i, long long e0, long long e1)
    {
        m_constant += e0;
        m_unary[i] += e1 - e0;
    }

    void addPairwiseTerm(int i, int j, long long a, long long b, long long c, long long d)
    {
        assert(a + d <= b + c);
        long long t = d - c;
        if (m_reduction == Reduction::SameNetwork)
            t = t > 0 ? t : (b - a < 0 ? b - a : 0);
        m_constant += a;
        m_unary[i] += d - a - t;
        m_unary[j] += t;
        const long long forward = b - a - t;
        const long long backward = c - d + t;
        if (forward > 0 || backward > 0)
            m_pairs.push_back({i, j, static_cast<Capacity>(forward), static_cast<Capacity>(backward)});
    }

    // Builds the s-t graph from the collected terms (this is the part a
    // benchmark times as construction).
    void build()
    {
        const int n = static_cast<int>(m_unary.size());
        m_graph = Graph(n + 2);
        m_source = n;
        m_sink = n + 1;
        m_offset = m_constant;
        for (const Pair& p : m_pairs)
            addEdge(p.i, p.j, p.forward, p.backward);
        for (int i = 0; i < n; ++i) {
            if (m_unary[i] > 0) {
                addEdge(m_source, i, static_cast<Capacity>(m_unary[i]), 0);
            } else if (m_unary[i] < 0) {
                m_offset += m_unary[i];
                addEdge(i, m_sink, static_cast<Capacity>(-m_unary[i]), 0);
            }
        }
        m_pairs = {};
        m_unary = {};
    }

    // The minimum energy: constant plus the value of a maximum flow.
    long long solve()
    {
        const Capacity flow = boost::boykov_kolmogorov_max_flow(m_graph, m_source, m_sink);
        return m_offset + static_cast<long long>(flow);
    }

    std::size_t edgeCount() const { return boost::num_edges(m_graph); }

    // After solve: 1 for every variable that still reaches the sink in the
    // residual graph, else 0. These are the labels of the minimiser with the
    // fewest 1s, the same for every maximum flow and every reduction.
    std::vector<int> minimalSinkSide() const
    {
        const auto residual = boost::get(boost::edge_residual_capacity, m_graph);
        const auto reverse = boost::get(boost::edge_reverse, m_graph);
        std::vector<int> reaches(boost::num_vertices(m_graph), 0);
        std::vector<int> stack{m_sink};
        reaches[static_cast<std::size_t>(m_sink)] = 1;
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            for (const auto& out : boost::make_iterator_range(boost::out_edges(v, m_graph))) {
                const int u = static_cast<int>(boost::target(out, m_graph));
                if (!reaches[static_cast<std::size_t>(u)] && residual[reverse[out]] > 0) {
                    reaches[static_cast<std::size_t>(u)] = 1;
                    stack.push_back(u);
                }
            }
        }
        reaches.resize(static_cast<std::size_t>(m_source));
        return reaches;
    }

private:
    struct Pair
    {
        int i;
        int j;
        Capacity forward;
        Capacity backward;
    };

    void addEdge(int from, int to, Capacity capacity, Capacity reverseCapacity)
    {
        auto capacities = boost::get(boost::edge_capacity, m_graph);
        auto reverse = boost::get(boost::edge_reverse, m_graph);
        const auto forward = boost::add_edge(from, to, m_graph).first;
        const auto backward = boost::add_edge(to, from, m_graph).first;
        capacities[forward] = capacity;
        capacities[backward] = reverseCapacity;
        reverse[forward] = backward;
        reverse[backward] = forward;
    }

    Reduction m_reduction;
    std::vector<long long> m_unary;
    std::vector<Pair> m_pairs;
    long long m_constant = 0;
    long long m_offset = 0;
    Graph m_graph;
    int m_source = 0;
    int m_sink = 0;
};

} // namespace krv::test
