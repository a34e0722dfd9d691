#include "layerSeg/QPBO.h"

#include "layerSeg/QPBOBlocks.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace {

constexpr std::int32_t kInfiniteDistance = std::numeric_limits<std::int32_t>::max();
constexpr const char* kBannerRule = "-----------------------";

} // namespace

template <typename REAL>
QPBO<REAL>::QPBO(int maxNodes, int maxEdges, ErrorFunction errorFunction)
    : m_errorFunction(errorFunction)
{
    const long long nodeReserve = std::max<long long>(static_cast<long long>(maxNodes) + 4, 16);
    const long long edgeReserve = std::max<long long>(maxEdges, 16);
    if (nodeReserve >= kOrphan / 2 || edgeReserve >= kOrphan / 4)
        fail();
    m_nodeCapacity = static_cast<Index>(nodeReserve);
    m_arcCapacity = static_cast<Index>(2 * edgeReserve);
    resizeBuffer(m_nodes, m_nodeCapacity);
    // The arcs are left as allocated: pairs are handed out in order from
    // the start, so the part of a generous reserve that no term uses is
    // never written and costs no resident memory.
    resizeBuffer(m_arcs, m_arcCapacity);

    const double bytes = double(m_nodeCapacity) * sizeof(Node) + double(m_arcCapacity) * sizeof(Arc);
    std::cout << kBannerRule << '\n' << kBannerRule << '\n'
              << "QPBO\n"
              << "Memory requirements initial: " << nodeReserve << " nodes\n"
              << edgeReserve << " edges\n"
              << static_cast<long long>(bytes / 1000000.0) << " megabytes total\n"
              << kBannerRule << '\n' << kBannerRule << '\n';
    std::cout.flush();
}

template <typename REAL>
QPBO<REAL>::~QPBO() = default;

// ---------------------------------------------------------------------------
// Storage

template <typename REAL>
void QPBO<REAL>::fail()
{
    if (m_errorFunction)
        m_errorFunction("Not enough memory!");
    throw std::bad_alloc();
}

template <typename REAL>
template <typename T>
void QPBO<REAL>::resizeBuffer(std::unique_ptr<T, FreeDeleter>& buffer, std::size_t count)
{
    // Indices must stay clear of the markers at the top of their range.
    if (count >= kOrphan)
        fail();
    void* resized = std::realloc(buffer.get(), count * sizeof(T));
    if (!resized)
        fail();
    buffer.release();
    buffer.reset(static_cast<T*>(resized));
}

template <typename REAL>
void QPBO<REAL>::clearNode(Node& n)
{
    std::memset(static_cast<void*>(&n), 0, sizeof(Node));
    n.first = kNone;
    n.next = kNone;
    n.tree.parent = kNone;
}

template <typename REAL>
typename QPBO<REAL>::Index QPBO<REAL>::takeFreePair()
{
    // Terms are never removed, so the free pairs are always those past the
    // used part, handed out in increasing order.
    const Index a = m_arcEnd;
    m_arcEnd += 2;
    return a;
}

template <typename REAL>
void QPBO<REAL>::linkArc(Index from, Index a, Index to, REAL capacity, Index sister)
{
    Arc& x = arcs()[a];
    Node& n = nodes()[from];
    x.head = to;
    x.next = n.first;
    x.sister = sister;
    x.rCap = capacity;
    n.first = a;
}

template <typename REAL>
void QPBO<REAL>::reallocateNodes(Index newCapacity)
{
    const Index oldCapacity = m_nodeCapacity;
    const std::size_t halves = m_stage == 0 ? 1 : 2;
    std::cout << "QPBO. reallocating: " << newCapacity << " nodes. Total of "
              << double(halves) * newCapacity * sizeof(Node) / 1000000.0 << " megabytes" << std::endl;
    if (std::size_t(newCapacity) * 2 >= kOrphan)
        fail();
    resizeBuffer(m_nodes, halves * newCapacity);
    if (m_stage != 0)
        std::memmove(static_cast<void*>(nodes() + newCapacity), nodes() + oldCapacity,
                     std::size_t(m_nodeCount) * sizeof(Node));
    m_nodeCapacity = newCapacity;

    // Arcs into the mate half follow it (before the second stage only the
    // not yet linked arcs of non-submodular terms point there).
    const Index delta = newCapacity - oldCapacity;
    Arc* arc = arcs();
    const auto translateHeads = [arc, oldCapacity, delta](Index from, Index to) {
        for (Index a = from; a < to; ++a) {
            if (arc[a].head >= oldCapacity)
                arc[a].head += delta;
        }
    };
    translateHeads(0, m_arcEnd);
    if (m_stage != 0)
        translateHeads(m_arcCapacity, m_arcCapacity + m_arcEnd);
}

template <typename REAL>
void QPBO<REAL>::reallocateArcs(Index newArcCapacity)
{
    const Index oldCapacity = m_arcCapacity;
    const std::size_t halves = m_stage == 0 ? 1 : 2;
    std::cout << "QPBO. reallocating: " << newArcCapacity << " edges. Total of "
              << static_cast<long long>(double(halves) * newArcCapacity * sizeof(Arc) / 1000000.0)
              << " megabytes" << std::endl;
    if (std::size_t(newArcCapacity) * 2 >= kOrphan)
        fail();
    resizeBuffer(m_arcs, halves * newArcCapacity);
    if (m_stage == 0) {
        m_arcCapacity = newArcCapacity;
        return;
    }

    Arc* arc = arcs();
    std::memmove(static_cast<void*>(arc + newArcCapacity), arc + oldCapacity,
                 std::size_t(m_arcEnd) * sizeof(Arc));
    m_arcCapacity = newArcCapacity;

    const Index delta = newArcCapacity - oldCapacity;
    const auto shift = [oldCapacity, delta](Index& a) {
        if (a != kNone && a >= oldCapacity)
            a += delta;
    };
    Node* n = nodes();
    for (Index i = 0; i < m_nodeCount; ++i) {
        shift(n[i].first);
        shift(n[mate(i)].first);
    }
    for (const Index start : {Index(0), m_arcCapacity}) {
        for (Index a = start; a < start + m_arcEnd; ++a) {
            shift(arc[a].next);
            shift(arc[a].sister);
        }
    }
}

template <typename REAL>
void QPBO<REAL>::allocateMateHalves()
{
    resizeBuffer(m_nodes, 2 * std::size_t(m_nodeCapacity));
    resizeBuffer(m_arcs, 2 * std::size_t(m_arcCapacity));
}

template <typename REAL>
void QPBO<REAL>::releaseMateHalves()
{
    resizeBuffer(m_nodes, m_nodeCapacity);
    resizeBuffer(m_arcs, m_arcCapacity);
}

// ---------------------------------------------------------------------------
// Building the energy

template <typename REAL>
typename QPBO<REAL>::NodeId QPBO<REAL>::addNode(int count)
{
    const Index firstNew = m_nodeCount;
    if (std::size_t(m_nodeCount) + count > m_nodeCapacity) {
        const Index grown = m_nodeCapacity + m_nodeCapacity / 2;
        reallocateNodes(std::max<Index>(grown, m_nodeCount + Index(count) + 1));
    }
    Node* n = nodes();
    for (Index i = firstNew; i < firstNew + Index(count); ++i) {
        clearNode(n[i]);
        if (m_stage != 0)
            clearNode(n[mate(i)]);
    }
    m_nodeCount += Index(count);
    return static_cast<NodeId>(firstNew);
}

template <typename REAL>
typename QPBO<REAL>::EdgeId QPBO<REAL>::addPairwiseTerm(NodeId i, NodeId j, REAL E00, REAL E01,
                                                       REAL E10, REAL E11)
{
    using Wide = std::conditional_t<std::is_integral_v<REAL>, long long, REAL>;

    if (m_arcEnd == m_arcCapacity) {
        const Index edges = m_arcCapacity / 2;
        reallocateArcs(2 * (edges + edges / 2));
    }
    const Index a = takeFreePair();
    const Index b = a + 1;

    m_zeroLabelEnergy += E00;
    REAL A = E00, B = E01, C = E10, D = E11;
    const bool submodular = Wide(A) + Wide(D) <= Wide(B) + Wide(C);
    if (!submodular) {
        // Built on x_i and the complement of x_j, which makes it submodular.
        m_allEdgesSubmodular = false;
        std::swap(A, B);
        std::swap(C, D);
    }

    REAL ci, cj, cij, cji;
    if (B - A < 0) {
        ci = D - B;
        cj = B - A;
        cij = 0;
        cji = C - D + B - A;
    } else if (C - D < 0) {
        ci = C - A;
        cj = D - C;
        cij = B - A + C - D;
        cji = 0;
    } else {
        ci = D - A;
        cj = 0;
        cij = B - A;
        cji = C - D;
    }

    const Index from = Index(i);
    const Index to = submodular ? Index(j) : mate(Index(j));
    Node* n = nodes();
    n[from].trCap += ci;
    n[j].trCap += submodular ? cj : -cj;

    if (submodular || m_stage != 0) {
        linkArc(from, a, to, cij, b);
        linkArc(to, b, from, cji, a);
    } else {
        // Linked by the second stage, which is the first to need them.
        Arc* arc = arcs();
        arc[a] = Arc{to, kNone, b, cij};
        arc[b] = Arc{from, kNone, a, cji};
    }

    if (m_stage != 0) {
        n[mate(from)].trCap -= ci;
        n[mate(Index(j))].trCap -= submodular ? cj : -cj;
        linkArc(mate(to), mirror(a), mate(from), cij, mirror(b));
        linkArc(mate(from), mirror(b), mate(to), cji, mirror(a));
    }
    return static_cast<EdgeId>(a / 2);
}

template <typename REAL>
void QPBO<REAL>::reset()
{
    m_nodeCount = 0;
    m_orphans.reset();
    m_changedList.reset();
    m_maxflowIteration = 0;
    m_zeroLabelEnergy = 0;
    if (m_stage != 0)
        releaseMateHalves();
    m_stage = 0;
    m_allEdgesSubmodular = true;
    m_queueFirst[0] = m_queueFirst[1] = kNone;
    m_queueLast[0] = m_queueLast[1] = kNone;
    m_arcEnd = 0;
}

// ---------------------------------------------------------------------------
// Solving

template <typename REAL>
void QPBO<REAL>::solve()
{
    maxflow(false, false);
    if (m_stage == 0 && !m_allEdgesSubmodular) {
        transformToSecondStage(true);
        maxflow(true, false);
    }

    // A node's side of the cut: 1 in the sink tree, else 0.
    Node* n = nodes();
    const auto side = [n](Index i) { return n[i].tree.parent != kNone && n[i].isSink ? 1 : 0; };
    for (Index i = 0; i < m_nodeCount; ++i) {
        const int own = side(i);
        if (m_stage == 0)
            n[i].label = own;
        else
            n[i].label = own == side(mate(i)) ? -1 : own;
    }
}

template <typename REAL>
void QPBO<REAL>::transformToSecondStage(bool copyTrees)
{
    allocateMateHalves();
    m_stage = 1;
    Node* n = nodes();
    Arc* arc = arcs();

    for (Index i = 0; i < m_nodeCount; ++i) {
        const Node& p = n[i];
        Node& q = n[mate(i)];
        clearNode(q);
        q.trCap = -p.trCap;
        if (copyTrees) {
            q.isSink = p.isSink ? 0 : 1;
            q.tree.TS = p.tree.TS;
            q.tree.DIST = p.tree.DIST;
            const Index parent = p.tree.parent;
            q.tree.parent = parent == kNone || parent == kTerminal ? parent : mirror(arc[parent].sister);
        }
    }

    const auto mark = [this, n](Index k) {
        if (n[k].isMarked)
            return;
        n[k].isMarked = 1;
        if (m_queueLast[1] != kNone)
            n[m_queueLast[1]].next = k;
        else
            m_queueFirst[1] = k;
        m_queueLast[1] = k;
        n[k].next = k;
    };

    for (Index a = 0; a < m_arcEnd; a += 2) {
        const Index b = a + 1;
        const Index from = arc[b].head;
        const Index to = arc[a].head;
        if (to >= m_nodeCapacity) {
            // A non-submodular term: its arcs join the lists only now.
            arc[a].next = n[from].first;
            n[from].first = a;
            arc[b].next = n[to].first;
            n[to].first = b;
            if (copyTrees) {
                mark(from);
                mark(to);
                mark(mate(from));
                mark(mate(to));
            }
        }
        linkArc(mate(to), mirror(a), mate(from), arc[a].rCap, mirror(b));
        linkArc(mate(from), mirror(b), mate(to), arc[b].rCap, mirror(a));
    }
}

template <typename REAL>
void QPBO<REAL>::maxflow(bool reuseTrees, bool keepChangedList)
{
    if (m_maxflowIteration == 0) {
        reuseTrees = false;
        keepChangedList = false;
    }
    if (!m_orphans)
        m_orphans = std::make_unique<QPBOOrphanPool>();
    m_keepChangedList = keepChangedList;
    if (keepChangedList) {
        if (!m_changedList) {
            m_changedList = std::make_unique<QPBOChangedList>();
        } else {
            Node* n = nodes();
            m_changedList->forEach([n](Index i) { n[i].isInChangedList = 0; });
            m_changedList->clear();
        }
    }

    if (reuseTrees)
        initialiseReusingTrees();
    else
        initialiseFresh();

    Node* n = nodes();
    Index current = kNone;
    for (;;) {
        Index i = current;
        if (i != kNone) {
            n[i].next = kNone;
            if (n[i].tree.parent == kNone)
                i = kNone;
        }
        if (i == kNone) {
            i = nextActive();
            if (i == kNone)
                break;
        }
        const Index middle = grow(i);
        ++m_time;
        if (middle != kNone) {
            // Keep growing from i after the augmentation; marking it as
            // queued keeps the adoption from queueing it again.
            n[i].next = i;
            current = i;
            augment(middle);
            adoptOrphans();
        } else {
            current = kNone;
        }
    }

    if (!reuseTrees || m_maxflowIteration % 64 == 0)
        m_orphans.reset();
    // An abort seen here only holds the counter back, so that a following
    // run starts without the old trees; a running max-flow is never cut
    // short, since a partial flow gives no minimum cut to label from.
    const bool aborted = m_maxflowIteration % 256 == 0 && abortFlag && abortFlag->load();
    if (!aborted)
        ++m_maxflowIteration;
}

template <typename REAL>
void QPBO<REAL>::pushShortPaths(Index u)
{
    Node* n = nodes();
    Arc* arc = arcs();
    for (Index a = n[u].first; a != kNone && n[u].trCap > 0; a = arc[a].next) {
        Node& v = n[arc[a].head];
        if (v.trCap >= 0 || arc[a].rCap == 0)
            continue;
        const REAL delta = std::min(std::min(n[u].trCap, arc[a].rCap), REAL(-v.trCap));
        n[u].trCap -= delta;
        v.trCap += delta;
        arc[a].rCap -= delta;
        arc[arc[a].sister].rCap += delta;
    }
}

template <typename REAL>
void QPBO<REAL>::initialiseFresh()
{
    m_queueFirst[0] = m_queueFirst[1] = kNone;
    m_queueLast[0] = m_queueLast[1] = kNone;

    // Flow along the paths source -> u -> v -> sink needs no search trees.
    // Pushing it first spares the trees the orphans that saturating such
    // paths would make; in graphs whose pair terms join nodes that want
    // opposite labels (data terms of neighbouring columns) this is most of
    // the flow. The cut that results is the same.
    for (Index i = 0; i < m_nodeCount; ++i)
        pushShortPaths(i);
    if (m_stage != 0) {
        for (Index i = 0; i < m_nodeCount; ++i)
            pushShortPaths(mate(i));
    }

    Node* n = nodes();
    const auto start = [this, n](Index i) {
        Node& k = n[i];
        k.isMarked = 0;
        k.isInChangedList = 0;
        k.next = kNone;
        k.tree.TS = m_time;
        if (k.trCap == 0) {
            k.tree.parent = kNone;
            return;
        }
        k.isSink = k.trCap < 0 ? 1 : 0;
        k.tree.parent = kTerminal;
        k.tree.DIST = 1;
        setActive(i);
    };
    for (Index i = 0; i < m_nodeCount; ++i)
        start(i);
    if (m_stage != 0) {
        for (Index i = 0; i < m_nodeCount; ++i)
            start(mate(i));
    }
}

template <typename REAL>
void QPBO<REAL>::initialiseReusingTrees()
{
    ++m_time;
    Node* n = nodes();
    Arc* arc = arcs();
    Index i = m_queueFirst[1];
    m_queueFirst[0] = m_queueFirst[1] = kNone;
    m_queueLast[0] = m_queueLast[1] = kNone;

    while (i != kNone) {
        Node& k = n[i];
        const Index following = k.next == i ? kNone : k.next;
        k.next = kNone;
        k.isMarked = 0;

        if (k.trCap == 0) {
            if (k.tree.parent != kNone) {
                setActive(i);
                setOrphanRear(i);
            }
            i = following;
            continue;
        }

        const bool toSource = k.trCap > 0;
        const bool changesTree = k.tree.parent == kNone || (k.isSink != 0) == toSource;
        if (changesTree) {
            k.isSink = toSource ? 0 : 1;
            for (Index a = k.first; a != kNone; a = arc[a].next) {
                const Index j = arc[a].head;
                Node& m = n[j];
                if (m.isMarked)
                    continue;
                if (m.tree.parent == arc[a].sister)
                    setOrphanRear(j);
                const REAL towardsJ = toSource ? arc[a].rCap : arc[arc[a].sister].rCap;
                if (m.tree.parent != kNone && (m.isSink != 0) == toSource && towardsJ > 0)
                    setActive(j);
            }
            recordChanged(i);
        }
        k.tree.parent = kTerminal;
        k.tree.TS = m_time;
        k.tree.DIST = 1;
        setActive(i);
        i = following;
    }
    adoptOrphans();
}

template <typename REAL>
void QPBO<REAL>::setActive(Index i)
{
    Node* n = nodes();
    if (n[i].next != kNone)
        return;
    if (m_queueLast[1] != kNone)
        n[m_queueLast[1]].next = i;
    else
        m_queueFirst[1] = i;
    m_queueLast[1] = i;
    n[i].next = i;
}

template <typename REAL>
typename QPBO<REAL>::Index QPBO<REAL>::nextActive()
{
    Node* n = nodes();
    for (;;) {
        Index i = m_queueFirst[0];
        if (i == kNone) {
            i = m_queueFirst[1];
            m_queueFirst[0] = i;
            m_queueLast[0] = m_queueLast[1];
            m_queueFirst[1] = m_queueLast[1] = kNone;
            if (i == kNone)
                return kNone;
        }
        Node& k = n[i];
        if (k.next == i) {
            m_queueFirst[0] = m_queueLast[0] = kNone;
        } else {
            m_queueFirst[0] = k.next;
        }
        k.next = kNone;
        if (k.tree.parent != kNone)
            return i;
    }
}

template <typename REAL>
void QPBO<REAL>::setOrphanFront(Index i)
{
    nodes()[i].tree.parent = kOrphan;
    m_orphans->pushFront(i);
}

template <typename REAL>
void QPBO<REAL>::setOrphanRear(Index i)
{
    nodes()[i].tree.parent = kOrphan;
    m_orphans->pushBack(i);
}

template <typename REAL>
void QPBO<REAL>::recordChanged(Index i)
{
    if (!m_keepChangedList)
        return;
    Node& k = nodes()[i];
    if (k.isInChangedList)
        return;
    k.isInChangedList = 1;
    m_changedList->add(i);
}

template <typename REAL>
typename QPBO<REAL>::Index QPBO<REAL>::grow(Index i)
{
    Node* n = nodes();
    Arc* arc = arcs();
    const Node& k = n[i];
    const bool sinkSide = k.isSink != 0;
    for (Index a = k.first; a != kNone; a = arc[a].next) {
        // The arc a tree grows along: out of i in the source tree, into i
        // (the sister) in the sink tree.
        const Index sister = arc[a].sister;
        if ((sinkSide ? arc[sister].rCap : arc[a].rCap) == 0)
            continue;
        const Index j = arc[a].head;
        Node& m = n[j];
        if (m.tree.parent == kNone) {
            m.isSink = sinkSide ? 1 : 0;
            m.tree.parent = sister;
            m.tree.TS = k.tree.TS;
            m.tree.DIST = k.tree.DIST + 1;
            setActive(j);
            recordChanged(j);
        } else if ((m.isSink != 0) != sinkSide) {
            return sinkSide ? sister : a;
        } else if (m.tree.TS <= k.tree.TS && m.tree.DIST > k.tree.DIST) {
            m.tree.parent = sister;
            m.tree.TS = k.tree.TS;
            m.tree.DIST = k.tree.DIST + 1;
        }
    }
    return kNone;
}

template <typename REAL>
void QPBO<REAL>::augment(Index middle)
{
    Node* n = nodes();
    Arc* arc = arcs();
    const Index sourceEnd = arc[arc[middle].sister].head;
    const Index sinkEnd = arc[middle].head;

    REAL bottleneck = arc[middle].rCap;
    for (Index i = sourceEnd;;) {
        const Index a = n[i].tree.parent;
        if (a == kTerminal) {
            bottleneck = std::min(bottleneck, n[i].trCap);
            break;
        }
        bottleneck = std::min(bottleneck, arc[arc[a].sister].rCap);
        i = arc[a].head;
    }
    for (Index i = sinkEnd;;) {
        const Index a = n[i].tree.parent;
        if (a == kTerminal) {
            bottleneck = std::min(bottleneck, REAL(-n[i].trCap));
            break;
        }
        bottleneck = std::min(bottleneck, arc[a].rCap);
        i = arc[a].head;
    }

    arc[arc[middle].sister].rCap += bottleneck;
    arc[middle].rCap -= bottleneck;
    for (Index i = sourceEnd;;) {
        const Index a = n[i].tree.parent;
        if (a == kTerminal) {
            n[i].trCap -= bottleneck;
            if (n[i].trCap == 0)
                setOrphanFront(i);
            break;
        }
        arc[a].rCap += bottleneck;
        arc[arc[a].sister].rCap -= bottleneck;
        if (arc[arc[a].sister].rCap == 0)
            setOrphanFront(i);
        i = arc[a].head;
    }
    for (Index i = sinkEnd;;) {
        const Index a = n[i].tree.parent;
        if (a == kTerminal) {
            n[i].trCap += bottleneck;
            if (n[i].trCap == 0)
                setOrphanFront(i);
            break;
        }
        arc[arc[a].sister].rCap += bottleneck;
        arc[a].rCap -= bottleneck;
        if (arc[a].rCap == 0)
            setOrphanFront(i);
        i = arc[a].head;
    }
}

template <typename REAL>
std::int32_t QPBO<REAL>::distanceToTerminal(Index j)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    std::int32_t d = 0;
    for (Index k = j;;) {
        if (n[k].tree.TS == m_time)
            return d + n[k].tree.DIST;
        const Index a = n[k].tree.parent;
        ++d;
        if (a == kTerminal) {
            n[k].tree.TS = m_time;
            n[k].tree.DIST = 1;
            return d;
        }
        if (a == kOrphan)
            return kInfiniteDistance;
        k = arc[a].head;
    }
}

template <typename REAL>
void QPBO<REAL>::cacheDistances(Index j, std::int32_t d)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    for (Index k = j; n[k].tree.TS != m_time; k = arc[n[k].tree.parent].head) {
        n[k].tree.TS = m_time;
        n[k].tree.DIST = d--;
    }
}

template <typename REAL>
void QPBO<REAL>::adoptOrphans()
{
    // Depth first: the orphans that one orphan's adoption makes are settled
    // before the next orphan of the augmentation is looked at, while the
    // distances cached along the way are still fresh.
    do {
        m_orphans->setAsideAllButFirst();
        while (!m_orphans->empty())
            adoptOrphan(m_orphans->popFront());
    } while (m_orphans->resumeSetAside());
}

template <typename REAL>
void QPBO<REAL>::adoptOrphan(Index i)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    const bool sinkSide = n[i].isSink != 0;
    // Residual capacity along a (out of i) in the direction the tree's flow
    // would take between i and its neighbour.
    const auto residualTowardsTree = [arc, sinkSide](Index a) {
        return sinkSide ? arc[a].rCap : arc[arc[a].sister].rCap;
    };
    const auto inSameTree = [n, sinkSide](Index j) {
        return (n[j].isSink != 0) == sinkSide && n[j].tree.parent != kNone;
    };

    Index best = kNone;
    std::int32_t bestDistance = kInfiniteDistance;
    for (Index a = n[i].first; a != kNone; a = arc[a].next) {
        const Index j = arc[a].head;
        if (residualTowardsTree(a) == 0 || !inSameTree(j))
            continue;
        const std::int32_t d = distanceToTerminal(j);
        if (d == kInfiniteDistance)
            continue;
        if (d < bestDistance) {
            best = a;
            bestDistance = d;
        }
        cacheDistances(j, d);
    }
    if (best != kNone) {
        n[i].tree.parent = best;
        n[i].tree.TS = m_time;
        n[i].tree.DIST = bestDistance + 1;
        return;
    }

    // No way back to the terminal: i leaves the tree, its children become
    // orphans and the neighbours that could grow into it again are woken.
    recordChanged(i);
    for (Index a = n[i].first; a != kNone; a = arc[a].next) {
        const Index j = arc[a].head;
        if (!inSameTree(j))
            continue;
        if (residualTowardsTree(a) > 0)
            setActive(j);
        const Index parent = n[j].tree.parent;
        if (parent != kTerminal && parent != kOrphan && arc[parent].head == i)
            setOrphanRear(j);
    }
    n[i].tree.parent = kNone;
}

// ---------------------------------------------------------------------------
// Weak persistencies: strongly connected components of the residual graph
// among the unlabelled nodes, numbered in topological order (Kosaraju).

template <typename REAL>
void QPBO<REAL>::computeWeakPersistencies()
{
    if (m_stage == 0)
        return;
    Node* n = nodes();
    for (Index i = 0; i < m_nodeCount; ++i) {
        const bool labelled = n[i].label >= 0;
        for (const Index k : {i, mate(i)}) {
            n[k].scc.region = labelled ? 0 : -1;
            n[k].scc.dfsParent = labelled ? k : kNone;
        }
    }

    Index stack = kNone;
    for (Index i = 0; i < m_nodeCount; ++i) {
        for (const Index k : {i, mate(i)}) {
            if (n[k].scc.dfsParent == kNone)
                orderByFinish(k, stack);
        }
    }

    std::int32_t component = 0;
    while (stack != kNone) {
        const Index k = stack;
        stack = n[k].next;
        n[k].next = kNone;
        if (n[k].scc.region == -1)
            collectComponent(k, ++component);
    }

    for (Index i = 0; i < m_nodeCount; ++i) {
        Node& p = n[i];
        if (p.label >= 0)
            continue;
        const std::int32_t own = p.scc.region;
        const std::int32_t other = n[mate(i)].scc.region;
        if (own == other)
            continue;
        // A residual path from a node to its mate forces label 1; paths only
        // lead from lower to higher component numbers.
        p.label = own > other ? 0 : 1;
        p.scc.region = 0;
    }
}

template <typename REAL>
template <typename Crosses, typename Finish>
void QPBO<REAL>::depthFirst(Index root, Crosses crosses, Finish finish)
{
    // Iterative, with the walk's state in the nodes themselves, so that deep
    // residual paths need no stack of their own.
    Node* n = nodes();
    const Arc* arc = arcs();
    n[root].scc.dfsParent = root;
    n[root].scc.dfsCurrent = n[root].first;
    Index k = root;
    for (;;) {
        Node& node = n[k];
        const Index a = node.scc.dfsCurrent;
        if (a == kNone) {
            finish(k);
            if (node.scc.dfsParent == k)
                return;
            k = node.scc.dfsParent;
            continue;
        }
        node.scc.dfsCurrent = arc[a].next;
        if (!crosses(a))
            continue;
        const Index j = arc[a].head;
        n[j].scc.dfsParent = k;
        n[j].scc.dfsCurrent = n[j].first;
        k = j;
    }
}

template <typename REAL>
void QPBO<REAL>::orderByFinish(Index root, Index& stack)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    const auto crosses = [n, arc](Index a) {
        return arc[a].rCap > 0 && n[arc[a].head].scc.dfsParent == kNone;
    };
    depthFirst(root, crosses, [n, &stack](Index k) {
        n[k].next = stack;
        stack = k;
    });
}

template <typename REAL>
void QPBO<REAL>::collectComponent(Index root, std::int32_t component)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    // Against the residual arcs: the arcs whose sister has capacity left.
    const auto crosses = [n, arc, component](Index a) {
        Node& head = n[arc[a].head];
        if (arc[arc[a].sister].rCap <= 0 || head.scc.region != -1)
            return false;
        head.scc.region = component;
        return true;
    };
    n[root].scc.region = component;
    depthFirst(root, crosses, [](Index) {});
}

template class QPBO<int>;
