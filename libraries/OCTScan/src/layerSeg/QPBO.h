#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

class QPBOOrphanPool;
class QPBOChangedList;

// Minimises an energy of binary variables made of unary and pairwise terms
// by roof duality (Boros-Hammer; Kolmogorov-Rother), computed with the
// Boykov-Kolmogorov augmenting-path max-flow that keeps its two search
// trees between runs. Every variable has a primary node and a mate node
// standing for its complement; terms that are not submodular are built
// between primary and mate nodes. As long as every term is submodular the
// mate half is never allocated.
//
// Nodes and arcs are addressed by 32-bit indices into two flat arrays
// (primary half first, mate or mirror half second) rather than by
// pointers, which halves the size of an arc and keeps the arrays movable
// without rewriting every link when they grow at their end.
//
// Instantiated for signed 32-bit integer energies; all arithmetic on
// capacities is integer arithmetic. One solver belongs to one thread.
template <typename REAL>
class QPBO
{
public:
    using NodeId = int;
    using EdgeId = int;
    // Called with a message when memory runs out; may throw.
    using ErrorFunction = void (*)(const char* message);

    // Reserves max(maxNodes + 4, 16) nodes and max(maxEdges, 16) edges and
    // prints the memory banner.
    QPBO(int maxNodes, int maxEdges, ErrorFunction errorFunction = nullptr);
    ~QPBO();

    QPBO(const QPBO&) = delete;
    QPBO& operator=(const QPBO&) = delete;

    // Adds count zeroed nodes; returns the id of the first one.
    NodeId addNode(int count = 1);
    // E0, E1: energy of label 0 and of label 1.
    void addUnaryTerm(NodeId i, REAL E0, REAL E1)
    {
        const REAL delta = E1 - E0;
        m_nodes.get()[i].trCap += delta;
        if (m_stage != 0)
            m_nodes.get()[mate(i)].trCap -= delta;
        m_zeroLabelEnergy += E0;
    }
    // Eab: energy when x_i = a and x_j = b; i != j, both existing.
    EdgeId addPairwiseTerm(NodeId i, NodeId j, REAL E00, REAL E01, REAL E10, REAL E11);

    void solve();
    // Labels as many unlabelled variables as the residual graph allows.
    void computeWeakPersistencies();
    // 0, 1, or -1 while the variable is unlabelled.
    int getLabel(NodeId i) const { return m_nodes.get()[i].label; }

    // Forgets every node and term; the reserved capacities stay.
    void reset();

    int nodeCount() const { return static_cast<int>(m_nodeCount); }

    // The network as it stands, in the order it was built: node(i, c) for
    // every node with c its terminal capacity (source->i when positive,
    // i->sink when negative), then pair(i, j, cij, cji, toMate) for every
    // arc pair, i->j of capacity cij and back of cji, toMate when the pair
    // leads to the complement of j (a term that is not submodular). Adding
    // the unary terms (0, c) and the pair terms (0, cij, cji, 0), or (cij, 0,
    // 0, cji) for a pair to a mate, to an empty solver builds the same
    // network and the same energy up to zeroLabelEnergy(). Once solved, it is
    // the residual network.
    template <typename NodeVisitor, typename PairVisitor>
    void forEachTerm(NodeVisitor node, PairVisitor pair) const
    {
        const Node* n = m_nodes.get();
        const Arc* arc = m_arcs.get();
        for (Index i = 0; i < m_nodeCount; ++i)
            node(static_cast<NodeId>(i), n[i].trCap);
        for (Index a = 0; a < m_arcEnd; a += 2) {
            const Index to = arc[a].head;
            const bool toMate = to >= m_nodeCapacity;
            pair(static_cast<NodeId>(arc[a + 1].head),
                 static_cast<NodeId>(toMate ? to - m_nodeCapacity : to), arc[a].rCap,
                 arc[a + 1].rCap, toMate);
        }
    }
    // Energy of the all-zero labelling.
    REAL zeroLabelEnergy() const { return m_zeroLabelEnergy; }

    // The run's abort flag, set by another thread; looked at only after a
    // max-flow has completed (see maxflow).
    const std::atomic<bool>* abortFlag = nullptr;

private:
    using Index = std::uint32_t;
    static constexpr Index kNone = 0xFFFFFFFFu;
    // Parent markers besides arc indices and kNone (a free node).
    static constexpr Index kTerminal = 0xFFFFFFFEu;
    static constexpr Index kOrphan = 0xFFFFFFFDu;

    struct Node
    {
        Index first;                     // first outgoing arc
        Index next;                      // active queue; itself when last
        unsigned isSink : 1;
        unsigned isMarked : 1;
        unsigned isInChangedList : 1;
        signed label : 2;
        union {
            struct
            {
                std::int32_t TS;
                std::int32_t DIST;
                Index parent;
            } tree;
            struct
            {
                std::int32_t region;
                Index dfsParent;
                Index dfsCurrent;
            } scc;
        };
        REAL trCap;                      // > 0: source->node, < 0: node->sink
    };

    struct Arc
    {
        Index head;
        Index next;
        Index sister;
        REAL rCap;
    };

    struct FreeDeleter
    {
        void operator()(void* p) const { std::free(p); }
    };

    Index mate(Index i) const { return i < m_nodeCapacity ? i + m_nodeCapacity : i - m_nodeCapacity; }
    Index mirror(Index a) const { return a < m_arcCapacity ? a + m_arcCapacity : a - m_arcCapacity; }
    Node* nodes() const { return m_nodes.get(); }
    Arc* arcs() const { return m_arcs.get(); }

    static void clearNode(Node& n);
    void linkArc(Index from, Index a, Index to, REAL capacity, Index sister);
    Index takeFreePair();

    void fail();
    // Resizes a buffer to count records; on failure reports and throws.
    template <typename T>
    void resizeBuffer(std::unique_ptr<T, FreeDeleter>& buffer, std::size_t count);
    void reallocateNodes(Index newCapacity);
    void reallocateArcs(Index newArcCapacity);
    void allocateMateHalves();
    void releaseMateHalves();

    void transformToSecondStage(bool copyTrees);
    void maxflow(bool reuseTrees, bool keepChangedList);

    // Max-flow steps.
    void pushShortPaths(Index u);
    void initialiseFresh();
    void initialiseReusingTrees();
    void setActive(Index i);
    Index nextActive();
    void setOrphanFront(Index i);
    void setOrphanRear(Index i);
    void recordChanged(Index i);
    Index grow(Index i);
    void augment(Index middle);
    void adoptOrphans();
    void adoptOrphan(Index i);
    std::int32_t distanceToTerminal(Index j);
    void cacheDistances(Index j, std::int32_t d);

    // Weak persistencies.
    template <typename Crosses, typename Finish>
    void depthFirst(Index root, Crosses crosses, Finish finish);
    void orderByFinish(Index root, Index& stack);
    void collectComponent(Index root, std::int32_t component);

    std::unique_ptr<Node, FreeDeleter> m_nodes;
    std::unique_ptr<Arc, FreeDeleter> m_arcs;
    Index m_nodeCapacity = 0;            // per half
    Index m_nodeCount = 0;               // used part of each half
    Index m_arcCapacity = 0;             // arcs per half (two per edge)
    Index m_arcEnd = 0;                  // arcs in use per half; the rest is unwritten

    REAL m_zeroLabelEnergy = 0;
    int m_stage = 0;                     // 1 once the second halves exist
    bool m_allEdgesSubmodular = true;
    std::int32_t m_maxflowIteration = 0;
    bool m_keepChangedList = false;
    std::int32_t m_time = 0;

    Index m_queueFirst[2] = {kNone, kNone};
    Index m_queueLast[2] = {kNone, kNone};
    std::unique_ptr<QPBOOrphanPool> m_orphans;
    std::unique_ptr<QPBOChangedList> m_changedList;

    ErrorFunction m_errorFunction = nullptr;
};
