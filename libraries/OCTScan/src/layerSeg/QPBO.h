#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// Minimises an energy of binary variables made of unary and pairwise terms
// by roof duality (Boros-Hammer; Kolmogorov-Rother). Every variable has a
// primary node and a mate node standing for its complement; terms that are
// not submodular are built between primary and mate nodes. As long as every
// term is submodular the mate half is never allocated.
//
// Terms are kept as they come, one record per pairwise term, appended to a
// flat array, or one record per run of like terms: building the energy
// writes memory in order and touches no node for a pure pair term. Solving
// first lays the arcs out again with each node's arcs side by side (each
// arc with its residual capacity and whether its reverse has any), then
// runs a maximum flow by incremental breadth-first search (Goldberg, Hed,
// Kaplan, Tarjan and Werneck): a source tree and a sink tree grown level by
// level, whose distance labels stay close to exact, so that augmenting
// paths stay short where a depth-first tree would wander; an orphan may
// hang from a neighbour at its own level rather than move its subtree out.
// Before the trees grow, flow that needs no search is pushed: along the
// arcs between nodes of consecutive ids (a layer graph's columns) and along
// the paths source -> u -> w -> sink. The labels are those of one canonical
// minimum cut: a node lies on the sink side exactly when it still reaches
// the sink in the final residual graph, whatever order the flow took.
//
// Nodes and arcs are addressed by 32-bit indices. Instantiated for signed
// 32-bit integer energies; all arithmetic on capacities is integer
// arithmetic. One solver belongs to one thread; given threads and regions,
// it may lay out its network and run parts of its max-flow on threads of its
// own while it solves.
template <typename REAL>
class QPBO
{
public:
    using NodeId = int;
    using EdgeId = int;
    // Called with a message when memory runs out; may throw.
    using ErrorFunction = void (*)(const char* message);

    // Node reserves stay below nodeLimit so that both halves index below
    // 2^31; pair reserves below pairLimit so that the arcs of both halves
    // (four per term) do.
    static constexpr long long nodeLimit = 1LL << 30;
    static constexpr long long pairLimit = 1LL << 29;

    // Reserves max(maxNodes + 4, 16) nodes and max(maxEdges, 16) edges and
    // prints the memory banner. Reserved room that is never used costs no
    // memory.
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
            m_nodes.get()[mateOf(Index(i))].trCap -= delta;
        m_zeroLabelEnergy += E0;
    }
    // Eab: energy when x_i = a and x_j = b; i != j, both existing.
    EdgeId addPairwiseTerm(NodeId i, NodeId j, REAL E00, REAL E01, REAL E10, REAL E11);
    // Adds the terms (0, E01, E10, 0) between from + k * step and
    // to + k * step for k < count: E01 and E10 at least 0, every node
    // existing and the two ends of each term apart. A run is kept as it is
    // until solving, where its arcs are laid out straight from it. The terms
    // of every run stand after all terms added one by one, runs in the order
    // they were added; the reserve grows as it would term by term.
    void addPairwiseRun(NodeId from, NodeId to, int step, int count, REAL E01, REAL E10);

    // Lets the first max-flow use several threads: region[i] is node i's
    // region. The max-flows of the regions, each within its own nodes, run
    // side by side on up to `threads` threads; the max-flow of the whole
    // network then goes on from their flow, which leaves it mostly the
    // paths that cross from one region into another. Any maximum flow
    // leaves the same nodes reaching the sink, so the labels do not depend
    // on the split. The regions are ignored unless they name every node when
    // solving. The threads also lay out the first network, in the same
    // layout as one thread would, and grow the wide levels of the whole
    // network's search trees in every stage. Kept until reset().
    void setRegions(std::vector<std::uint8_t> region, unsigned threads);

    void solve();
    // Labels as many unlabelled variables as the residual graph allows.
    void computeWeakPersistencies();
    // 0, 1, or -1 while the variable is unlabelled.
    int getLabel(NodeId i) const
    {
        return std::size_t(i) < m_labels.size() ? m_labels[std::size_t(i)] : 0;
    }

    // Forgets every node and term; the reserved capacities stay.
    void reset();

    int nodeCount() const { return static_cast<int>(m_nodeCount); }
    // Energy of the all-zero labelling.
    REAL zeroLabelEnergy() const { return m_zeroLabelEnergy; }

    // The network as built, meant for a solver not yet solved: node(i, c)
    // for every node with c its terminal capacity (source->i when positive,
    // i->sink when negative), then pair(i, j, cij, cji, toMate) for every
    // arc pair in the order of the terms (see addPairwiseRun): i->j of
    // capacity cij and back of cji, toMate when the pair leads to the
    // complement of j (a term that is not submodular). Adding the unary terms (0, c) and the pair
    // terms (0, cij, cji, 0), or (cij, 0, 0, cji) for a pair to a mate, to an
    // empty solver builds the same energy up to zeroLabelEnergy().
    template <typename NodeVisitor, typename PairVisitor>
    void forEachTerm(NodeVisitor node, PairVisitor pair) const;

    // The run's abort flag, set by another thread. The solver never reads
    // it: a max-flow cut short gives no minimum cut to label from, so the
    // graph checks for an abort before and after solving.
    const std::atomic<bool>* abortFlag = nullptr;

private:
    using Index = std::uint32_t;
    static constexpr Index kNone = 0xFFFFFFFFu;
    // Parent markers besides arc identifiers.
    static constexpr Index kTerminal = 0xFFFFFFFEu;
    static constexpr Index kOrphan = 0xFFFFFFFDu;
    // Node positions stay below this bit. In a term's record it marks the
    // mate of a node; in an arc, that its reverse arc has capacity left.
    static constexpr Index kHighBit = 0x80000000u;
    static constexpr Index kIndexMask = kHighBit - 1;
    // Below this many terms the network is laid out on one thread.
    static constexpr Index kPairsWorthThreads = 1u << 16;
    static constexpr unsigned kMostLayoutChunks = 8;
    // Below this many nodes a level of the whole network's trees grows on
    // one thread.
    static constexpr std::size_t kFrontierWorthThreads = 4096;
    // One augmentation's adoptions, as a share of the search's nodes (one in
    // kCascadeShare, at least kLeastCascade), after which the trees are
    // grown again from their roots.
    static constexpr std::size_t kCascadeShare = 4;
    static constexpr std::size_t kLeastCascade = 16;

    // Where a node stands in the max-flow, one word per node kept apart
    // from the node records so that looking at neighbours stays in cache:
    // the tree in the top two bits, the distance to its terminal below.
    enum Tree : Index { kFree = 0, kSource = 1, kSink = 2 };
    static constexpr Index kTreeShift = 30;
    static constexpr Index kDistMask = (Index(1) << kTreeShift) - 1;
    static constexpr Index placeOf(Tree tree, Index dist)
    {
        return (Index(tree) << kTreeShift) | dist;
    }
    static constexpr Tree treeOf(Index place) { return static_cast<Tree>(place >> kTreeShift); }
    static constexpr Index distOf(Index place) { return place & kDistMask; }

    struct Node
    {
        // Network: its first arc. Its arcs end where the next position's
        // begin, which saves a word on a record the max-flow reads all the
        // time; one record past the last position marks the end.
        Index first;
        REAL trCap;                      // > 0: source->node, < 0: node->sink
        union {
            struct
            {
                Index parent;            // arc to the parent, kTerminal or kOrphan
                Index current;           // arc where the search for a parent resumes
                // The parent, or kNone: walking a path and telling children
                // need not wait for the parent arc.
                Index parentNode;
            } tree;
            struct
            {
                std::int32_t region;
                Index dfsParent;
                Index dfsCurrent;
            } scc;
        };
    };

    // A pairwise term: end[0] -> end[1] of capacity cap[0] and back of
    // cap[1]. The ends are node references: the index, with kHighBit for a
    // mate.
    struct Pair
    {
        Index end[2];
        REAL cap[2];
    };

    // A run of pairwise terms, see addPairwiseRun.
    struct Run
    {
        Index from;
        Index to;
        Index step;                      // modulo 2^32: may step downwards
        Index count;
        REAL cap[2];

        Pair term(Index k) const
        {
            return Pair{{from + k * step, to + k * step}, {cap[0], cap[1]}};
        }
    };

    // An arc of the network. The arcs leaving a node lie side by side; the
    // reverse arc's position is kept apart (m_sisterView), since only
    // pushing flow needs it.
    struct Arc
    {
        Index head;                      // with kHighBit: the reverse has capacity
        REAL rCap;
    };

    struct FreeDeleter
    {
        void operator()(void* p) const { std::free(p); }
    };

    // One frontier of a search tree: the nodes at its outermost level,
    // still to be scanned, and those found one level further out.
    struct Frontier
    {
        std::vector<Index> current;
        std::vector<Index> next;
        Index level = 1;

        // Empty, to start again from the roots.
        void restart()
        {
            current.clear();
            next.clear();
            level = 1;
        }
    };

    // One step of an augmenting path: the node, its arc along which the
    // flow goes, and that arc's reverse.
    struct PathStep
    {
        Index node;
        Index arc;
        Index reverse;
    };

    // One max-flow search: its trees' frontiers, its orphans, and the nodes
    // it may touch. A search of a region sees only the arcs between its own
    // nodes, so that searches of other regions can run beside it on the
    // same network.
    struct Search
    {
        Frontier source;
        Frontier sink;
        // Orphans waiting for a parent, by distance.
        std::vector<std::vector<Index>> orphans;
        std::size_t lowestOrphan = 0;
        // One past the furthest bucket that may hold an orphan.
        std::size_t orphanEnd = 0;
        // Null: the whole network. Else the region's nodes, and its number.
        const Index* scopeBegin = nullptr;
        const Index* scopeEnd = nullptr;
        const std::uint8_t* region = nullptr;
        unsigned own = 0;
        // Whether the flow along paths source -> u -> w -> sink is pushed
        // before the trees grow.
        bool shortPathsFirst = true;
        // Orphans one augmentation may make the trees adopt; beyond that
        // the tree that made most of them is grown again from its roots
        // instead (`cascade`), or both trees if the other one's orphans
        // overflow as well.
        std::size_t cascadeLimit = 0;
        bool overflow = false;
        Tree cascade = kFree;
        // The growing tree's frontier was started again: its level's scans
        // stop.
        bool restarted = false;
        // The tree, if any, whose end proves nothing since the other tree
        // was grown again from its roots: its scanned nodes may have
        // capacity towards nodes that were freed.
        Tree unsound = kFree;
        // The augmenting path being pushed along.
        std::vector<PathStep> path;

        bool contains(Index v) const { return !region || region[v] == own; }
        Frontier& frontier(Tree tree) { return tree == kSource ? source : sink; }
    };

    Index mateOf(Index i) const { return i < m_nodeCapacity ? i + m_nodeCapacity : i - m_nodeCapacity; }
    // Between a node reference in a term and the node's position.
    Index positionOf(Index reference) const
    {
        return (reference & kIndexMask) + ((reference & kHighBit) ? m_nodeCapacity : 0);
    }
    Index referenceOf(Index position) const
    {
        return position < m_nodeCapacity ? position : (position - m_nodeCapacity) | kHighBit;
    }
    bool inNetwork(const Pair& p) const { return m_stage != 0 || !(p.end[1] & kHighBit); }
    Node* nodes() const { return m_nodes.get(); }
    Pair* pairs() const { return m_pairs.get(); }
    Arc* arcs() const { return m_arcs.get(); }
    Index* places() const { return m_places.get(); }
    static Index headOf(const Arc& a) { return a.head & kIndexMask; }
    static bool reverseHasCapacity(const Arc& a) { return (a.head & kHighBit) != 0; }
    // Index of pair p of the given half.
    Index pairIndex(Index half, Index p) const { return half * m_pairCapacity + p; }

    static void clearNode(Node& n);

    void fail();
    // Resizes a buffer to count records, keeping at least its first `keep`
    // records; on failure reports and throws.
    template <typename T>
    void resizeBuffer(std::unique_ptr<T, FreeDeleter>& buffer, std::size_t count,
                      std::size_t keep = 0);
    void reallocateNodes(Index newCapacity);
    void reallocatePairs(Index newPairCapacity);

    // The network: the arcs of every node listed together, built when a
    // max-flow needs it and dropped before the terms change.
    template <typename Visit>
    void forEachNodeInPlay(Visit visit) const;
    template <typename Visit>
    void forEachPairInPlay(Visit visit) const;
    template <typename Visit>
    void forEachNodeInScope(const Search& search, Visit visit) const;
    // How many nodes forEachNodeInScope visits.
    std::size_t scopeSize(const Search& search) const
    {
        return search.region ? std::size_t(search.scopeEnd - search.scopeBegin)
                             : std::size_t(m_stage == 0 ? 1 : 2) * m_nodeCount;
    }
    // The run terms become pairs, after the pairs added one by one.
    void expandRuns();
    void forgetRuns();
    void buildNetwork();
    void layOut(bool pairsLetGo);
    void layOutOnThreads(unsigned chunks);
    void layOutRuns(unsigned chunks);
    // Per chunk of terms, where its next arc of every node goes: of[c][v].
    struct ChunkCursors
    {
        std::vector<Index*> of;
        std::vector<std::vector<Index>> spare;   // the arrays beyond the places
    };
    // The first steps of a layout by chunks of terms: the arcs each chunk
    // gives every node, where each node's arcs begin, and room
    // for all arcs. forEachTerm(c, visit) visits chunk c's terms in order.
    template <typename ForEachTerm>
    ChunkCursors placeArcsByChunk(unsigned chunks, ForEachTerm forEachTerm);
    // Visits run terms first to end - 1 (counted over all runs in order).
    template <typename Visit>
    void forEachRunTerm(std::size_t first, std::size_t end, Visit visit) const;
    static void layPair(const Pair& pair, Index* cursor, Arc* arc, Index ends[2]);
    static Pair pairAt(const char* block, Index p);
    // Where the arcs of the positions after the nodes in play begin.
    void closeArcRanges(Index arcCount);
    // Where the reverse arcs' positions go once the pairs are let go.
    Index* sistersInPairSpace(std::size_t arcCount);
    static void fillSisters(const char* block, Index* sister, Index firstPair, Index endPair);
    void releaseNetwork();
    void writeBackResiduals();
    void recoverPairs();

    void transformToSecondStage();
    void maxflow();

    // Max-flow steps.
    // False when the regions were not solved: fewer than two of them.
    bool solveByRegions();
    void search(Search& search);
    void pushShortPaths(const Search& search);
    // Flow along the arcs between nodes of consecutive ids within the
    // search's nodes, which in the layer graphs join each column's nodes:
    // towards lower ids, then towards higher ones.
    void pushAlongConsecutiveNodes(const Search& search);
    // Matches along one line of nodes: at(j) is the j-th node from the end
    // that receives the flow, linkOf(v) node v's arc towards that end or
    // kNone.
    template <typename At, typename LinkOf>
    void pushAlongLine(std::size_t count, At at, LinkOf linkOf);
    void initialiseTrees(Search& search);
    // A node as the trees start out: a root of its terminal's tree, or free.
    void plant(Search& search, Index v);
    bool growOneLevel(Search& search, Tree tree);
    void growLevelOnThreads(Search& search, Tree tree, Index level);
    // Asks the cache early for what scanning the nodes listed after k reads.
    void prefetchScans(const Index* listed, std::size_t k, std::size_t end) const;
    // Scans v's arcs from `from` on.
    void scanNode(Search& search, Index v, Tree tree, Index level, Index from);
    template <Tree tree, bool scoped>
    void scanNodeIn(Search& search, Index v, Index level, Index from);
    void augment(Search& search, Index sourceEnd, Index middle, Index sinkEnd);
    void push(Index arc, REAL delta);
    // The same, with the reverse arc's position known.
    void push(Index arc, Index reverse, REAL delta);
    void makeOrphan(Search& search, Index v);
    static void markOrphan(Node& node)
    {
        node.tree.parent = kOrphan;
        node.tree.parentNode = kNone;
    }
    void adoptOrphans(Search& search);
    template <bool scoped>
    void adoptOrphansIn(Search& search);
    // One orphan of the search's current level; the network's arrays are
    // passed in, `same` is the level's own bucket and `further` the next
    // level's.
    template <Tree tree, bool scoped>
    void adoptOrphan(Search& search, Index v, Node* n, Index* place, const Arc* arc,
                     std::vector<Index>& same, std::vector<Index>& further);
    void closeSinkTree(Search& search);
    // After adopting past the limit: grows the cascade's tree again from its
    // roots, or both trees. True when the growing tree was grown again.
    bool cutCascade(Search& search, Tree growing);
    // One tree's nodes freed and its roots listed again.
    void restartTree(Search& search, Tree tree);
    // Both trees grown again from their roots on the flow as it stands.
    void regrowTrees(Search& search);
    // The free nodes that reach the sink tree join it.
    void completeSinkTree(const Search& search);

    // Weak persistencies.
    template <typename Crosses, typename Finish>
    void depthFirst(Index root, Crosses crosses, Finish finish);
    void orderByFinish(Index root, std::vector<Index>& stack);
    void collectComponent(Index root, std::int32_t component);

    std::unique_ptr<Node, FreeDeleter> m_nodes;
    std::unique_ptr<Pair, FreeDeleter> m_pairs;
    std::unique_ptr<Arc, FreeDeleter> m_arcs;
    std::unique_ptr<Index, FreeDeleter> m_sisters;
    // The reverse arcs' positions: in m_sisters, or in the pairs' space
    // once the pairs are let go.
    Index* m_sisterView = nullptr;
    std::unique_ptr<Index, FreeDeleter> m_places;
    Index m_nodeCapacity = 0;            // per half
    Index m_nodeCount = 0;               // used part of each half
    Index m_pairCapacity = 0;            // pairs per half
    Index m_pairCount = 0;               // pairs in use per half; the rest is unwritten
    // Terms in runs, not yet laid out; their count counts against the
    // pairs' reserve.
    std::unique_ptr<Run, FreeDeleter> m_runs;
    Index m_runCount = 0;
    Index m_runCapacity = 0;
    Index m_runTermCount = 0;
    bool m_networkBuilt = false;
    // The labels, apart from the node records, which the max-flow reads
    // millions of times and which stay smaller without them.
    std::vector<std::int8_t> m_labels;
    // False while only the network holds the terms: with every term
    // submodular the pairs are let go once the network is built, and their
    // space is reused.
    bool m_pairsHeld = true;

    REAL m_zeroLabelEnergy = 0;
    int m_stage = 0;                     // 1 once the second halves exist
    bool m_allEdgesSubmodular = true;

    std::vector<std::uint8_t> m_regions;
    unsigned m_threads = 1;

    ErrorFunction m_errorFunction = nullptr;
};

template <typename REAL>
template <typename NodeVisitor, typename PairVisitor>
void QPBO<REAL>::forEachTerm(NodeVisitor node, PairVisitor pair) const
{
    const Node* n = nodes();
    for (Index i = 0; i < m_nodeCount; ++i)
        node(static_cast<NodeId>(i), n[i].trCap);
    const auto visit = [&pair](Index from, Index to, REAL forward, REAL backward) {
        pair(static_cast<NodeId>(from & kIndexMask), static_cast<NodeId>(to & kIndexMask), forward,
             backward, (to & kHighBit) != 0);
    };
    if (!m_pairsHeld) {
        // Only the network holds the terms (all submodular): each arc pair
        // once, from its lower arc.
        const Arc* arc = arcs();
        const Index* sister = m_sisterView;
        for (Index i = 0; i < m_nodeCount; ++i) {
            for (Index a = n[i].first; a < n[i + 1].first; ++a) {
                if (a < sister[a])
                    visit(i, headOf(arc[a]), arc[a].rCap, arc[sister[a]].rCap);
            }
        }
        return;
    }
    for (Index p = 0; p < m_pairCount; ++p) {
        const Pair& t = pairs()[p];
        const bool positions = m_networkBuilt && m_stage != 0;
        visit(positions ? referenceOf(t.end[0]) : t.end[0], positions ? referenceOf(t.end[1]) : t.end[1],
              t.cap[0], t.cap[1]);
    }
    forEachRunTerm(0, m_runTermCount, [&visit](const Pair& t) {
        visit(t.end[0], t.end[1], t.cap[0], t.cap[1]);
    });
}

template <typename REAL>
template <typename Visit>
void QPBO<REAL>::forEachRunTerm(std::size_t first, std::size_t end, Visit visit) const
{
    std::size_t start = 0;
    for (const Run* run = m_runs.get(); run != m_runs.get() + m_runCount; ++run) {
        if (start >= end)
            return;
        const std::size_t next = start + run->count;
        if (next > first) {
            const Index from = Index(std::max(first, start) - start);
            const Index to = Index(std::min(end, next) - start);
            for (Index k = from; k < to; ++k)
                visit(run->term(k));
        }
        start = next;
    }
}
