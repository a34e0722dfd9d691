#pragma once

#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/iterator/counting_iterator.hpp>
#include <boost/iterator/transform_iterator.hpp>
#include <boost/property_map/property_map.hpp>

#include <cassert>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace krv::test {

// Minimum of a submodular pseudo-boolean energy computed by Boost Graph's
// Boykov-Kolmogorov max-flow on Boost's compact graph form: a compressed
// sparse row graph with 32-bit vertex and edge indices, and every property
// in an exterior vector indexed by vertex or edge index. Capacities are
// 64-bit, since the flow of graphs with hard terms of 10^9 passes 2^31.
//
// Terms are reduced to the same network the QPBO solver builds (for each
// pair term the arc capacities and terminal shares of its decomposition),
// so that both max-flows are timed on one network. Label 1 is the sink side.
class BoostCompactMinCut
{
public:
    using Vertex = std::uint32_t;
    using Graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, boost::no_property,
                                                     boost::no_property, Vertex, std::uint32_t>;
    using Edge = boost::graph_traits<Graph>::edge_descriptor;
    using Capacity = long long;

    // expectedPairs: the pair terms to make room for up front (like the
    // solver's edge reserve; untouched room costs no memory).
    explicit BoostCompactMinCut(std::size_t expectedPairs = 0) { m_pairs.reserve(expectedPairs); }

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
        t = t > 0 ? t : (b - a < 0 ? b - a : 0);
        m_constant += a;
        m_unary[i] += d - a - t;
        m_unary[j] += t;
        const long long forward = b - a - t;
        const long long backward = c - d + t;
        if (forward > 0 || backward > 0)
            addArcPair(Vertex(i), Vertex(j), forward, backward);
    }

    // Builds the compact graph from the collected terms (the part a
    // benchmark times as construction, together with adding the terms).
    void build()
    {
        const Vertex n = static_cast<Vertex>(m_unary.size());
        m_source = n;
        m_sink = n + 1;
        m_offset = m_constant;
        for (Vertex i = 0; i < n; ++i) {
            if (m_unary[i] > 0) {
                addArcPair(m_source, i, m_unary[i], 0);
            } else if (m_unary[i] < 0) {
                m_offset += m_unary[i];
                addArcPair(i, m_sink, -m_unary[i], 0);
            }
        }
        m_unary = {};

        // Arc k is the forward (even k) or backward (odd k) arc of pair k / 2.
        const std::vector<Pair>& pairs = m_pairs;
        const auto arcOf = [&pairs](std::size_t k) {
            const Pair& p = pairs[k / 2];
            return k % 2 == 0 ? std::make_pair(p.from, p.to) : std::make_pair(p.to, p.from);
        };
        const auto arcsBegin = boost::make_transform_iterator(boost::counting_iterator<std::size_t>(0), arcOf);
        const auto arcsEnd = boost::make_transform_iterator(boost::counting_iterator<std::size_t>(2 * pairs.size()), arcOf);
        const Vertex vertices = n + 2;
        // Built in place: the graph has no move assignment, and a copy would
        // double its arrays for a moment.
        m_storage = std::make_unique<Graph>(boost::edges_are_unsorted_multi_pass, arcsBegin, arcsEnd, vertices);
        const Graph& graph = *m_storage;

        // The construction sorts the arcs stably by source: replaying that
        // order tells where each collected arc went.
        const std::size_t arcs = 2 * pairs.size();
        m_capacity.assign(arcs, 0);
        m_reverse.resize(arcs);
        {
            std::vector<std::uint32_t> cursor(vertices);
            for (Vertex v = 0; v < vertices; ++v) {
                const auto out = boost::out_edges(v, graph);
                if (out.first != out.second)
                    cursor[v] = boost::get(boost::edge_index, graph, *out.first);
            }
            for (const Pair& p : pairs) {
                const std::uint32_t forward = cursor[p.from]++;
                const std::uint32_t backward = cursor[p.to]++;
                m_capacity[forward] = p.forward;
                m_capacity[backward] = p.backward;
                m_reverse[forward] = Edge(p.to, backward);
                m_reverse[backward] = Edge(p.from, forward);
            }
        }
        m_pairs = {};
        // Needed by the max-flow only, so the collected terms are gone by
        // the time it is allocated.
        m_residual.assign(arcs, 0);
    }

    // The minimum energy: constant plus the value of a maximum flow.
    long long solve()
    {
        Graph& graph = *m_storage;
        const auto edgeIndex = boost::get(boost::edge_index, graph);
        const auto vertexIndex = boost::get(boost::vertex_index, graph);
        const std::size_t vertices = boost::num_vertices(graph);
        std::vector<Edge> predecessor(vertices);
        std::vector<boost::default_color_type> color(vertices);
        std::vector<int> distance(vertices);
        const Capacity flow = boost::boykov_kolmogorov_max_flow(
            graph, boost::make_iterator_property_map(m_capacity.begin(), edgeIndex),
            boost::make_iterator_property_map(m_residual.begin(), edgeIndex),
            boost::make_iterator_property_map(m_reverse.begin(), edgeIndex),
            boost::make_iterator_property_map(predecessor.begin(), vertexIndex),
            boost::make_iterator_property_map(color.begin(), vertexIndex),
            boost::make_iterator_property_map(distance.begin(), vertexIndex), vertexIndex, m_source, m_sink);
        return m_offset + flow;
    }

    std::size_t edgeCount() const { return boost::num_edges(*m_storage); }

private:
    struct Pair
    {
        Vertex from;
        Vertex to;
        Capacity forward;
        Capacity backward;
    };

    void addArcPair(Vertex from, Vertex to, Capacity forward, Capacity backward)
    {
        m_pairs.push_back({from, to, forward, backward});
    }

    std::vector<long long> m_unary;
    std::vector<Pair> m_pairs;
    long long m_constant = 0;
    long long m_offset = 0;

    std::unique_ptr<Graph> m_storage;
    std::vector<Capacity> m_capacity;
    std::vector<Capacity> m_residual;
    std::vector<Edge> m_reverse;
    Vertex m_source = 0;
    Vertex m_sink = 0;
};

} // namespace krv::test
