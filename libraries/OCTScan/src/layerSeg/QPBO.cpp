#include "layerSeg/QPBO.h"

#include "layerSeg/SegThreads.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace {

constexpr const char* kBannerRule = "-----------------------";

// Large arrays are backed by huge pages where the system allows it: filling
// them then faults once per 2 MB instead of once per 4 kB page, which on
// the step graphs took longer than writing the terms themselves. They start
// on a huge page and fill whole ones, since the system backs a partial one
// by small pages: at both ends of an array from plain malloc that was most
// of the faults a step took.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kLeastHugeBuffer = 2 * kHugePage;

void* allocateHugePages(std::size_t bytes)
{
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* start = std::aligned_alloc(kHugePage, rounded);
    if (start)
        ::madvise(start, rounded, MADV_HUGEPAGE);
    return start;
}

} // namespace

template <typename REAL>
QPBO<REAL>::QPBO(int maxNodes, int maxEdges, ErrorFunction errorFunction)
    : m_errorFunction(errorFunction)
{
    const long long nodeReserve = std::max<long long>(static_cast<long long>(maxNodes) + 4, 16);
    const long long edgeReserve = std::max<long long>(maxEdges, 16);
    if (nodeReserve >= nodeLimit || edgeReserve >= pairLimit)
        fail();
    m_nodeCapacity = static_cast<Index>(nodeReserve);
    m_pairCapacity = static_cast<Index>(edgeReserve);
    resizeBuffer(m_nodes, m_nodeCapacity + 1);
    // The terms are left as allocated: they are appended in order, so the
    // part of a generous reserve that no term uses is never written and
    // costs no resident memory.
    resizeBuffer(m_pairs, m_pairCapacity);

    const double bytes = double(m_nodeCapacity) * sizeof(Node) + double(m_pairCapacity) * sizeof(Pair);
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
void QPBO<REAL>::resizeBuffer(std::unique_ptr<T, FreeDeleter>& buffer, std::size_t count,
                              std::size_t keep)
{
    // Positions must stay clear of the high bit.
    if (count >= kHighBit)
        fail();
    const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(T);
    if (bytes < kLeastHugeBuffer) {
        void* resized = std::realloc(buffer.get(), bytes);
        if (!resized)
            fail();
        buffer.release();
        buffer.reset(static_cast<T*>(resized));
        return;
    }
    // Copied rather than reallocated, which would not keep the alignment;
    // only the records in use, since a reserve's unwritten part costs no
    // memory until it is read.
    void* fresh = allocateHugePages(bytes);
    if (!fresh)
        fail();
    if (buffer && keep > 0)
        std::memcpy(fresh, static_cast<const void*>(buffer.get()),
                    std::min(keep, count) * sizeof(T));
    buffer.reset(static_cast<T*>(fresh));
}

template <typename REAL>
void QPBO<REAL>::clearNode(Node& n)
{
    std::memset(static_cast<void*>(&n), 0, sizeof(Node));
    n.tree.parent = kNone;
}

template <typename REAL>
void QPBO<REAL>::reallocateNodes(Index newCapacity)
{
    const Index oldCapacity = m_nodeCapacity;
    const std::size_t halves = m_stage == 0 ? 1 : 2;
    std::cout << "QPBO. reallocating: " << newCapacity << " nodes. Total of "
              << double(halves) * newCapacity * sizeof(Node) / 1000000.0 << " megabytes" << std::endl;
    if (newCapacity >= nodeLimit)
        fail();
    // The second half, where there is one, starts at the old capacity.
    resizeBuffer(m_nodes, halves * newCapacity + 1, (halves - 1) * oldCapacity + m_nodeCount);
    if (m_stage != 0)
        std::memmove(static_cast<void*>(nodes() + newCapacity), nodes() + oldCapacity,
                     std::size_t(m_nodeCount) * sizeof(Node));
    // Terms refer to mates by a flag, not by position, while nodes can be
    // added: nothing to translate.
    m_nodeCapacity = newCapacity;
}

template <typename REAL>
void QPBO<REAL>::reallocatePairs(Index newPairCapacity)
{
    const Index oldCapacity = m_pairCapacity;
    const std::size_t halves = m_stage == 0 ? 1 : 2;
    // Reported in arcs, two per pair.
    std::cout << "QPBO. reallocating: " << 2 * std::size_t(newPairCapacity) << " edges. Total of "
              << static_cast<long long>(double(halves) * newPairCapacity * sizeof(Pair) / 1000000.0)
              << " megabytes" << std::endl;
    if (newPairCapacity >= pairLimit)
        fail();
    resizeBuffer(m_pairs, halves * newPairCapacity, (halves - 1) * oldCapacity + m_pairCount);
    if (m_stage != 0)
        std::memmove(static_cast<void*>(pairs() + newPairCapacity), pairs() + oldCapacity,
                     std::size_t(m_pairCount) * sizeof(Pair));
    m_pairCapacity = newPairCapacity;
}

// ---------------------------------------------------------------------------
// Building the energy

template <typename REAL>
typename QPBO<REAL>::NodeId QPBO<REAL>::addNode(int count)
{
    releaseNetwork();
    const Index firstNew = m_nodeCount;
    if (std::size_t(m_nodeCount) + count > m_nodeCapacity) {
        const Index grown = m_nodeCapacity + m_nodeCapacity / 2;
        reallocateNodes(std::max<Index>(grown, m_nodeCount + Index(count) + 1));
    }
    Node* n = nodes();
    for (Index i = firstNew; i < firstNew + Index(count); ++i) {
        clearNode(n[i]);
        if (m_stage != 0)
            clearNode(n[mateOf(i)]);
    }
    m_nodeCount += Index(count);
    return static_cast<NodeId>(firstNew);
}

template <typename REAL>
typename QPBO<REAL>::EdgeId QPBO<REAL>::addPairwiseTerm(NodeId i, NodeId j, REAL E00, REAL E01,
                                                       REAL E10, REAL E11)
{
    using Wide = std::conditional_t<std::is_integral_v<REAL>, long long, REAL>;

    releaseNetwork();
    if (m_pairCount + m_runTermCount == m_pairCapacity)
        reallocatePairs(m_pairCapacity + m_pairCapacity / 2);
    const Index p = m_pairCount++;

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
    const Index to = submodular ? Index(j) : Index(j) | kHighBit;
    // Pure pair terms, all the slice-stack graph adds, leave the nodes alone.
    Node* n = nodes();
    if (ci != 0)
        n[from].trCap += ci;
    if (cj != 0)
        n[j].trCap += submodular ? cj : -cj;
    pairs()[p] = Pair{{from, to}, {cij, cji}};

    if (m_stage != 0) {
        // The mirror term on the complements, in the second half.
        n[mateOf(from)].trCap -= ci;
        n[mateOf(Index(j))].trCap -= submodular ? cj : -cj;
        pairs()[pairIndex(1, p)] = Pair{{to ^ kHighBit, from | kHighBit}, {cij, cji}};
    }
    return static_cast<EdgeId>(p);
}

template <typename REAL>
void QPBO<REAL>::addPairwiseRun(NodeId from, NodeId to, int step, int count, REAL E01, REAL E10)
{
    if (count <= 0)
        return;
    releaseNetwork();
    while (std::size_t(m_pairCount) + m_runTermCount + std::size_t(count) > m_pairCapacity)
        reallocatePairs(m_pairCapacity + m_pairCapacity / 2);
    if (m_runCount == m_runCapacity) {
        // Every run holds a term at least, and the terms count against the
        // pairs' reserve: as many runs are never outgrown while it stands,
        // and the part of them never written costs no memory.
        const Index capacity = std::max(m_pairCapacity, m_runCount + 1);
        resizeBuffer(m_runs, capacity, m_runCount);
        m_runCapacity = capacity;
    }
    m_runs.get()[m_runCount++] = Run{Index(from), Index(to), Index(step), Index(count), {E01, E10}};
    m_runTermCount += Index(count);
}

template <typename REAL>
void QPBO<REAL>::reset()
{
    m_arcs.reset();
    m_sisters.reset();
    m_sisterView = nullptr;
    m_places.reset();
    m_networkBuilt = false;
    m_pairsHeld = true;
    m_nodeCount = 0;
    m_pairCount = 0;
    m_labels.clear();
    forgetRuns();
    m_zeroLabelEnergy = 0;
    if (m_stage != 0) {
        resizeBuffer(m_nodes, m_nodeCapacity + 1);
        resizeBuffer(m_pairs, m_pairCapacity);
    }
    m_stage = 0;
    m_allEdgesSubmodular = true;
    m_regions = {};
    m_threads = 1;
}

template <typename REAL>
void QPBO<REAL>::setRegions(std::vector<std::uint8_t> region, unsigned threads)
{
    m_regions = std::move(region);
    m_threads = std::max(threads, 1u);
}

// ---------------------------------------------------------------------------
// The network

template <typename REAL>
template <typename Visit>
void QPBO<REAL>::forEachNodeInPlay(Visit visit) const
{
    for (Index i = 0; i < m_nodeCount; ++i)
        visit(i);
    if (m_stage != 0) {
        for (Index i = m_nodeCapacity; i < m_nodeCapacity + m_nodeCount; ++i)
            visit(i);
    }
}

template <typename REAL>
template <typename Visit>
void QPBO<REAL>::forEachPairInPlay(Visit visit) const
{
    const Index halves = m_stage == 0 ? 1 : 2;
    for (Index h = 0; h < halves; ++h) {
        for (Index p = 0; p < m_pairCount; ++p) {
            Pair& pair = pairs()[pairIndex(h, p)];
            if (inNetwork(pair))
                visit(pair, p);
        }
    }
}

template <typename REAL>
template <typename Visit>
void QPBO<REAL>::forEachNodeInScope(const Search& search, Visit visit) const
{
    if (!search.region) {
        forEachNodeInPlay(visit);
        return;
    }
    for (const Index* v = search.scopeBegin; v != search.scopeEnd; ++v)
        visit(*v);
}

template <typename REAL>
void QPBO<REAL>::expandRuns()
{
    Index p = m_pairCount;
    forEachRunTerm(0, m_runTermCount, [this, &p](const Pair& term) {
        pairs()[p] = term;
        if (m_stage != 0)
            pairs()[pairIndex(1, p)] =
                Pair{{term.end[1] ^ kHighBit, term.end[0] | kHighBit}, {term.cap[0], term.cap[1]}};
        ++p;
    });
    m_pairCount = p;
    forgetRuns();
}

template <typename REAL>
void QPBO<REAL>::forgetRuns()
{
    m_runs.reset();
    m_runCount = 0;
    m_runCapacity = 0;
    m_runTermCount = 0;
}

template <typename REAL>
void QPBO<REAL>::buildNetwork()
{
    // Runs are laid out straight only where every term is one of them and
    // the pairs can be let go; anywhere else they become pairs first.
    if (m_runCount != 0 && (m_stage != 0 || !m_allEdgesSubmodular || m_pairCount != 0))
        expandRuns();
    // The terms' ends become node positions for as long as the network
    // stands.
    if (m_stage != 0) {
        forEachPairInPlay([this](Pair& pair, Index) {
            pair.end[0] = positionOf(pair.end[0]);
            pair.end[1] = positionOf(pair.end[1]);
        });
    }
    resizeBuffer(m_places, (m_stage == 0 ? 1 : 2) * std::size_t(m_nodeCapacity));
    const bool pairsLetGo = m_stage == 0 && m_allEdgesSubmodular;
    const unsigned chunks = std::min(m_threads, kMostLayoutChunks);
    if (m_runCount != 0)
        layOutRuns(m_runTermCount >= kPairsWorthThreads ? chunks : 1);
    else if (pairsLetGo && chunks > 1 && m_pairCount >= kPairsWorthThreads)
        layOutOnThreads(chunks);
    else
        layOut(pairsLetGo);
    m_networkBuilt = true;
}

template <typename REAL>
void QPBO<REAL>::layPair(const Pair& pair, Index* cursor, Arc* arc, Index ends[2])
{
    ends[0] = cursor[pair.end[0]]++;
    ends[1] = cursor[pair.end[1]]++;
    arc[ends[0]] = Arc{pair.end[1] | (pair.cap[1] > 0 ? kHighBit : 0), pair.cap[0]};
    arc[ends[1]] = Arc{pair.end[0] | (pair.cap[0] > 0 ? kHighBit : 0), pair.cap[1]};
}

template <typename REAL>
void QPBO<REAL>::layOut(bool pairsLetGo)
{
    // Counting sort of the arcs by the node they leave: degrees first, then
    // each node's first arc, then the arcs. The counts live in the array
    // of places, which is small enough to stay in cache.
    Node* n = nodes();
    Index* cursor = places();
    forEachNodeInPlay([cursor](Index v) { cursor[v] = 0; });
    std::size_t arcCount = 0;
    forEachPairInPlay([cursor, &arcCount](const Pair& pair, Index) {
        ++cursor[pair.end[0]];
        ++cursor[pair.end[1]];
        arcCount += 2;
    });
    Index offset = 0;
    forEachNodeInPlay([n, cursor, &offset](Index v) {
        n[v].first = offset;
        offset += cursor[v];
        cursor[v] = n[v].first;
    });
    resizeBuffer(m_arcs, arcCount);
    Arc* arc = arcs();

    if (pairsLetGo) {
        // With every term submodular the pairs are not needed again unless
        // the energy changes after solving, and then they are recovered from
        // the network. Their memory takes the positions of the reverse arcs
        // instead of fresh memory: each pair's two arc positions are packed
        // into the lower half of the pairs' space as the pairs are read (a
        // pair's positions never land on a pair not yet read), then the
        // positions of the reverse arcs fill the upper half.
        char* block = reinterpret_cast<char*>(pairs());
        for (Index p = 0; p < m_pairCount; ++p) {
            Index ends[2];
            layPair(pairAt(block, p), cursor, arc, ends);
            std::memcpy(block + std::size_t(p) * sizeof(ends), ends, sizeof(ends));
        }
        fillSisters(block, sistersInPairSpace(arcCount), 0, m_pairCount);
    } else {
        // The pairs stay: terms that are not submodular, and the second
        // stage, need them again.
        resizeBuffer(m_sisters, arcCount);
        m_sisterView = m_sisters.get();
        Index* sister = m_sisterView;
        forEachPairInPlay([cursor, arc, sister](const Pair& pair, Index) {
            Index ends[2];
            layPair(pair, cursor, arc, ends);
            sister[ends[0]] = ends[1];
            sister[ends[1]] = ends[0];
        });
    }
    closeArcRanges(Index(arcCount));
}

template <typename REAL>
void QPBO<REAL>::closeArcRanges(Index arcCount)
{
    // The positions between the halves and the one past the last begin
    // where the next arcs in play would, so that every node's arcs end where
    // the next position's begin.
    Node* n = nodes();
    const Index mates = m_stage == 0 ? m_nodeCount : m_nodeCapacity;
    n[mates + (m_stage == 0 ? 0 : m_nodeCount)].first = arcCount;
    const Index matesFirst = n[mates].first;
    for (Index v = m_nodeCount; v < mates; ++v)
        n[v].first = matesFirst;
}

template <typename REAL>
template <typename ForEachTerm>
typename QPBO<REAL>::ChunkCursors QPBO<REAL>::placeArcsByChunk(unsigned chunks, ForEachTerm forEachTerm)
{
    // The serial layout's result, built by chunks of consecutive terms: each
    // chunk counts the arcs it gives every node, and a node's arcs from an
    // earlier chunk come first, so the arcs keep the order of the terms.
    // Every chunk has its own count per node; more chunks would cost more
    // memory than the threads save.
    const Index nodeCount = m_nodeCount;
    const auto firstNode = [nodeCount, chunks](unsigned s) {
        return Index(std::uint64_t(nodeCount) * s / chunks);
    };
    // The first chunk counts in the places, which are not in use yet: fresh
    // memory is cleared page by page. Every other chunk's array is cleared
    // by its own thread.
    ChunkCursors cursor;
    cursor.of.assign(chunks, nullptr);
    cursor.spare.resize(chunks - 1);
    krv::oct::runTasks(chunks, m_threads, [&](unsigned c) {
        Index* count = places();
        if (c == 0) {
            std::fill(count, count + nodeCount, 0);
        } else {
            cursor.spare[c - 1].assign(nodeCount, 0);
            count = cursor.spare[c - 1].data();
        }
        cursor.of[c] = count;
        forEachTerm(c, [count](const Pair& pair) {
            ++count[pair.end[0]];
            ++count[pair.end[1]];
        });
    });

    // The nodes in stretches: each stretch's arcs, then where they begin.
    std::vector<std::size_t> stretchStart(chunks + 1, 0);
    krv::oct::runTasks(chunks, m_threads, [&](unsigned s) {
        std::size_t arcCount = 0;
        for (Index v = firstNode(s); v < firstNode(s + 1); ++v) {
            for (unsigned c = 0; c < chunks; ++c)
                arcCount += cursor.of[c][v];
        }
        stretchStart[s + 1] = arcCount;
    });
    for (unsigned s = 0; s < chunks; ++s)
        stretchStart[s + 1] += stretchStart[s];
    Node* n = nodes();
    krv::oct::runTasks(chunks, m_threads, [&](unsigned s) {
        Index offset = Index(stretchStart[s]);
        for (Index v = firstNode(s); v < firstNode(s + 1); ++v) {
            n[v].first = offset;
            for (unsigned c = 0; c < chunks; ++c) {
                const Index count = cursor.of[c][v];
                cursor.of[c][v] = offset;
                offset += count;
            }
        }
    });
    resizeBuffer(m_arcs, stretchStart[chunks]);
    closeArcRanges(Index(stretchStart[chunks]));
    return cursor;
}

template <typename REAL>
void QPBO<REAL>::layOutRuns(unsigned chunks)
{
    // Every term lies in a run, all of them submodular, in the first stage:
    // the arcs come straight from the runs, and the pairs' space, which
    // counted the run terms but was never written, takes the reverse arcs'
    // positions.
    const std::size_t terms = m_runTermCount;
    const auto forEachTerm = [this, terms, chunks](unsigned c, auto visit) {
        forEachRunTerm(terms * c / chunks, terms * (c + 1) / chunks, visit);
    };
    const ChunkCursors cursor = placeArcsByChunk(chunks, forEachTerm);
    static_assert(2 * sizeof(Index) <= sizeof(Pair),
                  "a term's space holds its arcs' reverse positions");
    m_sisterView = reinterpret_cast<Index*>(pairs());
    m_pairsHeld = false;
    Arc* arc = arcs();
    Index* sister = m_sisterView;
    krv::oct::runTasks(chunks, m_threads, [&](unsigned c) {
        Index* at = cursor.of[c];
        forEachTerm(c, [at, arc, sister](const Pair& pair) {
            Index ends[2];
            layPair(pair, at, arc, ends);
            sister[ends[0]] = ends[1];
            sister[ends[1]] = ends[0];
        });
    });
    forgetRuns();
}

template <typename REAL>
void QPBO<REAL>::layOutOnThreads(unsigned chunks)
{
    const auto firstPair = [this, chunks](unsigned c) {
        return Index(std::uint64_t(m_pairCount) * c / chunks);
    };
    char* block = reinterpret_cast<char*>(pairs());
    ChunkCursors cursor =
        placeArcsByChunk(chunks, [&firstPair, block](unsigned c, auto visit) {
            for (Index p = firstPair(c); p < firstPair(c + 1); ++p)
                visit(pairAt(block, p));
        });

    // The arcs. As in the serial layout the pairs' space then holds the
    // reverse arcs' positions, but each chunk first packs its pairs' arc
    // positions at the front of its own part of the space, which no other
    // chunk reads; once all are read, the parts are moved together in order,
    // each below where it lay and over parts already moved.
    const std::size_t arcCount = std::size_t(2) * m_pairCount;
    Arc* arc = arcs();
    krv::oct::runTasks(chunks, m_threads, [&](unsigned c) {
        char* packed = block + std::size_t(firstPair(c)) * sizeof(Pair);
        for (Index p = firstPair(c); p < firstPair(c + 1); ++p) {
            Index ends[2];
            layPair(pairAt(block, p), cursor.of[c], arc, ends);
            std::memcpy(packed + std::size_t(p - firstPair(c)) * sizeof(ends), ends, sizeof(ends));
        }
    });
    cursor = {};
    for (unsigned c = 1; c < chunks; ++c) {
        std::memmove(block + std::size_t(firstPair(c)) * 2 * sizeof(Index),
                     block + std::size_t(firstPair(c)) * sizeof(Pair),
                     std::size_t(firstPair(c + 1) - firstPair(c)) * 2 * sizeof(Index));
    }
    Index* sister = sistersInPairSpace(arcCount);
    krv::oct::runTasks(chunks, m_threads, [&](unsigned c) {
        fillSisters(block, sister, firstPair(c), firstPair(c + 1));
    });
}

template <typename REAL>
typename QPBO<REAL>::Pair QPBO<REAL>::pairAt(const char* block, Index p)
{
    // Read by copy: the space is being rewritten as the pairs are read.
    Pair pair;
    std::memcpy(&pair, block + std::size_t(p) * sizeof(Pair), sizeof(Pair));
    return pair;
}

template <typename REAL>
typename QPBO<REAL>::Index* QPBO<REAL>::sistersInPairSpace(std::size_t arcCount)
{
    // The pairs' arc positions lie packed in the lower half of their old
    // space; the reverse arcs' positions go to the upper half.
    static_assert(4 * sizeof(Index) <= sizeof(Pair), "a pair's space holds its arcs' positions twice");
    m_sisterView = reinterpret_cast<Index*>(reinterpret_cast<char*>(pairs()) + arcCount * sizeof(Index));
    m_pairsHeld = false;
    return m_sisterView;
}

template <typename REAL>
void QPBO<REAL>::fillSisters(const char* block, Index* sister, Index firstPair, Index endPair)
{
    for (Index p = firstPair; p < endPair; ++p) {
        Index ends[2];
        std::memcpy(ends, block + std::size_t(p) * sizeof(ends), sizeof(ends));
        sister[ends[0]] = ends[1];
        sister[ends[1]] = ends[0];
    }
}

template <typename REAL>
void QPBO<REAL>::releaseNetwork()
{
    if (!m_networkBuilt)
        return;
    if (m_pairsHeld)
        writeBackResiduals();
    else
        recoverPairs();
    m_arcs.reset();
    m_sisters.reset();
    m_sisterView = nullptr;
    m_places.reset();
    m_networkBuilt = false;
}

template <typename REAL>
void QPBO<REAL>::writeBackResiduals()
{
    // The arcs were laid out in pair order: walking the pairs again with the
    // same cursors finds each pair's two arcs.
    Node* n = nodes();
    const Arc* arc = arcs();
    Index* cursor = places();
    forEachNodeInPlay([n, cursor](Index v) { cursor[v] = n[v].first; });
    forEachPairInPlay([this, arc, cursor](Pair& pair, Index) {
        pair.cap[0] = arc[cursor[pair.end[0]]++].rCap;
        pair.cap[1] = arc[cursor[pair.end[1]]++].rCap;
        if (m_stage != 0) {
            pair.end[0] = referenceOf(pair.end[0]);
            pair.end[1] = referenceOf(pair.end[1]);
        }
    });
}

template <typename REAL>
void QPBO<REAL>::recoverPairs()
{
    // Only the first stage lets the pairs go, with every term submodular:
    // each arc pair of the network is one term, now in the order of nodes.
    // The old pairs' space still holds the reverse arcs' positions.
    std::unique_ptr<Pair, FreeDeleter> recovered;
    resizeBuffer(recovered, m_pairCapacity);
    const Node* n = nodes();
    const Arc* arc = arcs();
    const Index* sister = m_sisterView;
    Index count = 0;
    for (Index i = 0; i < m_nodeCount; ++i) {
        for (Index a = n[i].first; a < n[i + 1].first; ++a) {
            if (a < sister[a])
                recovered.get()[count++] = Pair{{i, headOf(arc[a])}, {arc[a].rCap, arc[sister[a]].rCap}};
        }
    }
    m_pairs = std::move(recovered);
    m_pairCount = count;
    m_pairsHeld = true;
}

// ---------------------------------------------------------------------------
// Solving

template <typename REAL>
void QPBO<REAL>::solve()
{
    maxflow();
    if (m_stage == 0 && !m_allEdgesSubmodular) {
        transformToSecondStage();
        maxflow();
    }

    // A node's side of the cut: 1 when it reaches the sink, else 0.
    const Index* place = places();
    const auto side = [place](Index i) { return treeOf(place[i]) == kSink ? 1 : 0; };
    m_labels.assign(m_nodeCount, 0);
    for (Index i = 0; i < m_nodeCount; ++i) {
        const int own = side(i);
        if (m_stage == 0)
            m_labels[i] = std::int8_t(own);
        else
            m_labels[i] = std::int8_t(own == side(mateOf(i)) ? -1 : own);
    }
}

template <typename REAL>
void QPBO<REAL>::transformToSecondStage()
{
    releaseNetwork();
    resizeBuffer(m_nodes, 2 * std::size_t(m_nodeCapacity) + 1, m_nodeCount);
    resizeBuffer(m_pairs, 2 * std::size_t(m_pairCapacity), m_pairCount);
    m_stage = 1;
    Node* n = nodes();
    for (Index i = 0; i < m_nodeCount; ++i) {
        Node& q = n[mateOf(i)];
        clearNode(q);
        q.trCap = -n[i].trCap;
    }
    // Each term's mirror on the complements: i->j gives mate(j)->mate(i),
    // a term to a mate i->mate(j) gives j->mate(i); both with the residual
    // capacities the first stage left.
    for (Index p = 0; p < m_pairCount; ++p) {
        const Pair& primary = pairs()[p];
        pairs()[pairIndex(1, p)] =
            Pair{{primary.end[1] ^ kHighBit, primary.end[0] | kHighBit}, {primary.cap[0], primary.cap[1]}};
    }
}

template <typename REAL>
void QPBO<REAL>::maxflow()
{
    if (!m_networkBuilt)
        buildNetwork();
    Search whole;
    // Only the first stage is split: the second one's network holds the
    // mates as well, which the regions do not name. After the regions'
    // max-flows a short path is left only where it crosses from one region
    // into another; the trees find those few, sparing a scan of every arc on
    // one thread.
    if (m_stage == 0 && m_threads > 1 && m_nodeCount > 0 && m_regions.size() == m_nodeCount)
        whole.shortPathsFirst = !solveByRegions();
    search(whole);
    closeSinkTree(whole);
}

template <typename REAL>
bool QPBO<REAL>::solveByRegions()
{
    // The nodes listed region by region (a counting sort), so that each
    // region's nodes are one stretch of the list.
    const std::uint8_t* region = m_regions.data();
    const unsigned regionCount = unsigned(*std::max_element(m_regions.begin(), m_regions.end())) + 1;
    if (regionCount < 2)
        return false;
    std::vector<Index> start(regionCount + 1, 0);
    for (Index v = 0; v < m_nodeCount; ++v)
        ++start[region[v] + 1];
    for (unsigned r = 0; r < regionCount; ++r)
        start[r + 1] += start[r];
    std::vector<Index> listed(m_nodeCount);
    {
        std::vector<Index> cursor(start.begin(), start.end() - 1);
        for (Index v = 0; v < m_nodeCount; ++v)
            listed[cursor[region[v]]++] = v;
    }

    krv::oct::runTasks(regionCount, m_threads, [&](unsigned r) {
        Search part;
        part.region = region;
        part.own = r;
        part.scopeBegin = listed.data() + start[r];
        part.scopeEnd = listed.data() + start[r + 1];
        search(part);
    });
    return true;
}

template <typename REAL>
void QPBO<REAL>::search(Search& search)
{
    if (search.shortPathsFirst) {
        if (m_stage == 0)
            pushAlongConsecutiveNodes(search);
        pushShortPaths(search);
    }
    search.cascadeLimit = std::max(scopeSize(search) / kCascadeShare, kLeastCascade);
    initialiseTrees(search);
    // The trees grow by one level in turn. Once one of them cannot grow any
    // more it holds exactly the nodes its terminal reaches, and no
    // augmenting path is left; unless the other tree was grown again from
    // its roots meanwhile.
    for (bool sourceTurn = true;; sourceTurn = !sourceTurn) {
        const Tree tree = sourceTurn ? kSource : kSink;
        if (!growOneLevel(search, tree) && search.unsound != tree)
            break;
    }
}

template <typename REAL>
void QPBO<REAL>::pushShortPaths(const Search& search)
{
    // Flow along the paths source -> u -> w -> sink needs no search trees:
    // it is pushed first, which spares the trees the orphans its saturated
    // terminal arcs would make. In the layer graphs, whose pair terms join
    // nodes that want opposite labels, this is much of the flow.
    Node* n = nodes();
    const Arc* arc = arcs();
    forEachNodeInScope(search, [this, &search, n, arc](Index u) {
        Node& k = n[u];
        for (Index a = k.first; a < n[u + 1].first && k.trCap > 0; ++a) {
            if (!search.contains(headOf(arc[a])))
                continue;
            Node& m = n[headOf(arc[a])];
            if (m.trCap >= 0 || arc[a].rCap == 0)
                continue;
            const REAL delta = std::min(std::min(k.trCap, arc[a].rCap), REAL(-m.trCap));
            k.trCap -= delta;
            m.trCap += delta;
            push(a, delta);
        }
    });
}

template <typename REAL>
void QPBO<REAL>::pushAlongConsecutiveNodes(const Search& search)
{
    // A layer graph numbers each column's nodes from the top down and joins
    // them by implications, along which flow rises freely. Much of the flow
    // goes from a node up its own column to one wanting the sink above it: a
    // sweep per column matches each such node with the closest ones above
    // it, without any search, which spares the trees the augmentations and
    // orphans each of them would make. Matching the farthest first instead
    // sends flow where the cut does not want it, and the trees then take
    // longer than without a sweep. Any flow is a start from which the
    // search reaches the same cut.
    const std::size_t count = scopeSize(search);
    if (count < 2)
        return;
    const Index* listed = search.scopeBegin;
    const auto nodeAt = [listed](std::size_t k) { return listed ? listed[k] : Index(k); };
    Node* n = nodes();
    const Arc* arc = arcs();
    // Neither the places nor the nodes' tree fields are in use yet (the
    // trees set them up afresh), and the sweep reads the nodes anyway: the
    // places hold each node's arc to the node before it, the tree fields its
    // arc to the node after it and what a sweep carries over it. Arrays of
    // their own would be fresh memory, cleared page by page.
    Index* lower = places();
    for (std::size_t k = 0; k < count; ++k) {
        const Index v = nodeAt(k);
        Index& higher = n[v].tree.current;
        lower[v] = kNone;
        higher = kNone;
        // A column's links are among a node's first arcs: the search stops
        // once both are found.
        const Index end = n[v + 1].first;
        for (Index a = n[v].first; a < end && (lower[v] == kNone || higher == kNone); ++a) {
            const Index w = headOf(arc[a]);
            if (arc[a].rCap == 0 || !search.contains(w))
                continue;
            if (w + 1 == v && lower[v] == kNone)
                lower[v] = a;
            else if (w == v + 1 && higher == kNone)
                higher = a;
        }
    }
    // A region lists its nodes in order: a node's neighbour in the region is
    // its neighbour in the list.
    pushAlongLine(count, nodeAt, [&](Index v) { return lower[v]; });
    pushAlongLine(
        count, [&](std::size_t j) { return nodeAt(count - 1 - j); },
        [n](Index v) { return n[v].tree.current; });
}

template <typename REAL>
template <typename At, typename LinkOf>
void QPBO<REAL>::pushAlongLine(std::size_t count, At at, LinkOf linkOf)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    // The matches' amounts as noted at their ends, kept in the nodes.
    static_assert(sizeof(REAL) <= sizeof(Index), "a load fits a node's parent field");
    const auto load = [n](Index v) -> Index& { return n[v].tree.parentNode; };
    // Walking away from the receiving end, the demands still open lie on a
    // stack, closest last; what flow from further on may still reach is
    // trimmed at each link to its capacity, farthest demands first. A match
    // adds its amount to every link between its two nodes: it is noted at
    // both ends and summed afterwards.
    struct Demand
    {
        Index node;
        REAL amount;
    };
    std::vector<Demand> open;
    std::size_t farthest = 0;
    // Hard terms make demands near the range of REAL: their sum is kept
    // wider.
    long long total = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const Index v = at(j);
        load(v) = 0;
        const Index link = linkOf(v);
        const long long passable = link == kNone ? 0 : arc[link].rCap;
        while (total > passable) {
            Demand& far = open[farthest];
            const REAL cut = REAL(std::min<long long>(far.amount, total - passable));
            far.amount -= cut;
            total -= cut;
            if (far.amount == 0)
                ++farthest;
        }
        Node& node = n[v];
        while (node.trCap > 0 && total > 0) {
            Demand& close = open.back();
            const REAL met = std::min(node.trCap, close.amount);
            node.trCap -= met;
            n[close.node].trCap += met;
            load(v) += Index(met);
            load(close.node) -= Index(met);
            close.amount -= met;
            total -= met;
            if (close.amount == 0)
                open.pop_back();
        }
        if (farthest >= open.size()) {
            open.clear();
            farthest = 0;
        }
        if (node.trCap < 0) {
            open.push_back(Demand{v, REAL(-node.trCap)});
            total -= node.trCap;
        }
    }
    REAL carried = 0;
    for (std::size_t j = count; j-- > 0;) {
        const Index v = at(j);
        carried += REAL(std::int32_t(load(v)));
        if (carried > 0)
            push(linkOf(v), carried);
    }
}

template <typename REAL>
void QPBO<REAL>::initialiseTrees(Search& search)
{
    forEachNodeInScope(search, [this, &search](Index v) { plant(search, v); });
}

template <typename REAL>
void QPBO<REAL>::plant(Search& search, Index v)
{
    // Every node with capacity from the source or to the sink is a root.
    Node& k = nodes()[v];
    Index& place = places()[v];
    k.tree.current = kNone;
    if (k.trCap == 0) {
        place = placeOf(kFree, 0);
        k.tree.parent = kNone;
        return;
    }
    const Tree tree = k.trCap > 0 ? kSource : kSink;
    place = placeOf(tree, 1);
    k.tree.parent = kTerminal;
    k.tree.parentNode = kNone;
    search.frontier(tree).current.push_back(v);
}

template <typename REAL>
bool QPBO<REAL>::growOneLevel(Search& search, Tree tree)
{
    Frontier& frontier = search.frontier(tree);
    if (frontier.current.empty())
        return false;
    const Index* place = places();
    const Index level = frontier.level;
    if (!search.region && m_threads > 1 && frontier.current.size() >= kFrontierWorthThreads) {
        growLevelOnThreads(search, tree, level);
    } else {
        // Nodes that left the tree or moved out since they were listed are
        // skipped; those that moved out were listed again where they belong.
        const std::size_t count = frontier.current.size();
        for (std::size_t k = 0; k < count; ++k) {
            prefetchScans(frontier.current.data(), k, count);
            const Index v = frontier.current[k];
            if (place[v] == placeOf(tree, level))
                scanNode(search, v, tree, level, nodes()[v].first);
            if (search.restarted)
                break;
        }
    }
    if (search.restarted) {
        search.restarted = false;
        return true;
    }
    std::swap(frontier.current, frontier.next);
    frontier.next.clear();
    ++frontier.level;
    return true;
}

template <typename REAL>
void QPBO<REAL>::growLevelOnThreads(Search& search, Tree tree, Index level)
{
    // The level's nodes are scanned side by side as far as growing goes:
    // each thread claims free neighbours for the tree, one compare-and-swap
    // on the neighbour's place deciding which thread takes it. A node that
    // meets the other tree stops there. Its arc is noted, and the node is
    // scanned on from that arc afterwards, on one thread, where the flow is
    // pushed. Nothing but free places changes while the threads run, and
    // arcs are only read, so the trees they see are the trees as they were.
    const std::vector<Index>& current = search.frontier(tree).current;
    const unsigned parts = m_threads;
    std::vector<std::vector<Index>> claimed(parts);
    std::vector<std::vector<std::pair<Index, Index>>> meetings(parts);
    Node* n = nodes();
    Index* place = places();
    const Arc* arc = arcs();
    const Index* sister = m_sisterView;
    const Index own = placeOf(tree, level);
    const Index grown = placeOf(tree, level + 1);
    const bool sourceSide = tree == kSource;
    krv::oct::runTasks(parts, m_threads, [&](unsigned part) {
        const std::size_t end = current.size() * (part + 1) / parts;
        for (std::size_t k = current.size() * part / parts; k < end; ++k) {
            prefetchScans(current.data(), k, end);
            const Index v = current[k];
            if (__atomic_load_n(&place[v], __ATOMIC_RELAXED) != own)
                continue;
            for (Index a = n[v].first, end = n[v + 1].first; a < end; ++a) {
                if (!(sourceSide ? arc[a].rCap > 0 : reverseHasCapacity(arc[a])))
                    continue;
                const Index w = headOf(arc[a]);
                Index at = __atomic_load_n(&place[w], __ATOMIC_RELAXED);
                if (at == placeOf(kFree, 0)
                    && __atomic_compare_exchange_n(&place[w], &at, grown, false, __ATOMIC_RELAXED,
                                                   __ATOMIC_RELAXED)) {
                    n[w].tree.parent = sister[a];
                    n[w].tree.current = kNone;
                    n[w].tree.parentNode = v;
                    claimed[part].push_back(w);
                    continue;
                }
                if (treeOf(at) != tree) {
                    meetings[part].emplace_back(v, a);
                    break;
                }
            }
        }
    });
    std::vector<Index>& next = search.frontier(tree).next;
    for (const std::vector<Index>& found : claimed)
        next.insert(next.end(), found.begin(), found.end());
    for (const auto& found : meetings) {
        for (const std::pair<Index, Index>& meeting : found) {
            if (place[meeting.first] == own)
                scanNode(search, meeting.first, tree, level, meeting.second);
            if (search.restarted)
                return;
        }
    }
}

// Forced inline: GCC finds that a call which only prefetches has no effect
// and drops it, prefetches and all.
template <typename REAL>
inline __attribute__((always_inline)) void QPBO<REAL>::prefetchScans(const Index* listed,
                                                                     std::size_t k,
                                                                     std::size_t end) const
{
    // A level's nodes lie scattered over the network, and each scan would
    // first wait for the node's record and then for its arcs.
    if (k + 8 < end)
        __builtin_prefetch(nodes() + listed[k + 8]);
    if (k + 4 < end)
        __builtin_prefetch(arcs() + nodes()[listed[k + 4]].first);
}

template <typename REAL>
void QPBO<REAL>::scanNode(Search& search, Index v, Tree tree, Index level, Index from)
{
    if (search.region)
        tree == kSource ? scanNodeIn<kSource, true>(search, v, level, from)
                        : scanNodeIn<kSink, true>(search, v, level, from);
    else
        tree == kSource ? scanNodeIn<kSource, false>(search, v, level, from)
                        : scanNodeIn<kSink, false>(search, v, level, from);
}

template <typename REAL>
template <typename QPBO<REAL>::Tree tree, bool scoped>
void QPBO<REAL>::scanNodeIn(Search& search, Index v, Index level, Index from)
{
    std::vector<Index>& next = search.frontier(tree).next;
    Node* const n = nodes();
    Index* const place = places();
    const Arc* const arc = arcs();
    const Index* const sister = m_sisterView;
    const Index own = placeOf(tree, level);
    const Index grown = placeOf(tree, level + 1);
    for (Index a = from, end = n[v + 1].first; a < end;) {
        // The source tree grows along arcs leaving v, the sink tree along
        // arcs entering it.
        if (!(tree == kSource ? arc[a].rCap > 0 : reverseHasCapacity(arc[a]))) {
            ++a;
            continue;
        }
        const Index w = headOf(arc[a]);
        if (scoped && !search.contains(w)) {
            ++a;
            continue;
        }
        const Tree other = treeOf(place[w]);
        if (other == tree) {
            ++a;
            continue;
        }
        if (other == kFree) {
            place[w] = grown;
            n[w].tree.parent = sister[a];
            n[w].tree.current = kNone;
            n[w].tree.parentNode = v;
            next.push_back(w);
            ++a;
            continue;
        }
        if (tree == kSource)
            augment(search, v, a, w);
        else
            augment(search, w, sister[a], v);
        adoptOrphans(search);
        if (search.overflow && cutCascade(search, tree)) {
            search.restarted = true;
            return;
        }
        // Go on from the same arc while v keeps its place; it may still
        // have capacity.
        if (place[v] != own)
            return;
    }
}

template <typename REAL>
void QPBO<REAL>::augment(Search& search, Index sourceEnd, Index middle, Index sinkEnd)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    const Index* sister = m_sisterView;

    // The walk to the bottleneck notes each step, so that pushing the flow
    // need not chase the parents again: a path runs through a hundred nodes
    // or more on the hard layer graphs.
    std::vector<PathStep>& path = search.path;
    path.clear();
    REAL bottleneck = arc[middle].rCap;
    Index i = sourceEnd;
    for (Index a = n[i].tree.parent; a != kTerminal; a = n[i].tree.parent) {
        const Index towardsChild = sister[a];
        bottleneck = std::min(bottleneck, arc[towardsChild].rCap);
        path.push_back(PathStep{i, towardsChild, a});
        i = n[i].tree.parentNode;
    }
    const Index sourceRoot = i;
    const std::size_t sourceSteps = path.size();
    bottleneck = std::min(bottleneck, n[sourceRoot].trCap);
    i = sinkEnd;
    for (Index a = n[i].tree.parent; a != kTerminal; a = n[i].tree.parent) {
        bottleneck = std::min(bottleneck, arc[a].rCap);
        path.push_back(PathStep{i, a, sister[a]});
        i = n[i].tree.parentNode;
    }
    const Index sinkRoot = i;
    bottleneck = std::min(bottleneck, REAL(-n[sinkRoot].trCap));

    // Each step's arc points the way the flow goes.
    const auto pushAlong = [&](const PathStep* step, const PathStep* end) {
        for (; step != end; ++step) {
            push(step->arc, step->reverse, bottleneck);
            if (arc[step->arc].rCap == 0)
                makeOrphan(search, step->node);
        }
    };
    push(middle, bottleneck);
    pushAlong(path.data(), path.data() + sourceSteps);
    n[sourceRoot].trCap -= bottleneck;
    if (n[sourceRoot].trCap == 0)
        makeOrphan(search, sourceRoot);
    pushAlong(path.data() + sourceSteps, path.data() + path.size());
    n[sinkRoot].trCap += bottleneck;
    if (n[sinkRoot].trCap == 0)
        makeOrphan(search, sinkRoot);
}

template <typename REAL>
void QPBO<REAL>::push(Index a, REAL delta)
{
    push(a, m_sisterView[a], delta);
}

template <typename REAL>
void QPBO<REAL>::push(Index a, Index reverse, REAL delta)
{
    Arc& forward = arcs()[a];
    Arc& backward = arcs()[reverse];
    forward.rCap -= delta;
    backward.rCap += delta;
    // Each arc keeps whether its reverse has capacity.
    backward.head = (backward.head & kIndexMask) | (forward.rCap > 0 ? kHighBit : 0);
    forward.head |= kHighBit;
}

template <typename REAL>
void QPBO<REAL>::makeOrphan(Search& search, Index v)
{
    markOrphan(nodes()[v]);
    const std::size_t level = distOf(places()[v]);
    if (level >= search.orphans.size())
        search.orphans.resize(level + 1);
    search.orphans[level].push_back(v);
    search.lowestOrphan = std::min(search.lowestOrphan, level);
    search.orphanEnd = std::max(search.orphanEnd, level + 1);
}

template <typename REAL>
void QPBO<REAL>::adoptOrphans(Search& search)
{
    // One loop per kind of search and tree: the scans of the adoptions are
    // the solver's innermost loops on the layer graphs.
    if (search.region)
        adoptOrphansIn<true>(search);
    else
        adoptOrphansIn<false>(search);
}

template <typename REAL>
template <bool scoped>
void QPBO<REAL>::adoptOrphansIn(Search& search)
{
    // Closest to the terminals first: an orphan's possible parents are then
    // settled before it looks for one, and the orphans its adoption makes
    // lie further out.
    //
    // Where a saturated arc cuts off a large part of a tree whose only way
    // back is much longer, its nodes move out a level at a time, many of
    // them again and again as the nodes they took as parents move out after
    // them (on the layer graphs, one augmentation made millions of orphans).
    // Past the limit the tree that made most of the orphans is grown again
    // from its roots instead (cutCascade), which costs about one scan of its
    // nodes; the search may start from any flow, so the cut it ends with is
    // the same.
    //
    // The network's arrays and the level's buckets are fetched here once:
    // the adoptions' stores to the buckets would otherwise make each
    // adoption fetch them again.
    std::size_t adopted = 0;
    std::size_t adoptedBySource = 0;
    Node* const n = nodes();
    Index* const place = places();
    const Arc* const arc = arcs();
    while (search.lowestOrphan < search.orphanEnd) {
        const std::size_t level = search.lowestOrphan;
        if (search.orphans[level].empty()) {
            ++search.lowestOrphan;
            continue;
        }
        // Adopting a level's orphans makes orphans one level further out, and
        // at the same level where nodes hung from an orphan that moved out:
        // those join this bucket and are adopted before the level is done.
        // The next bucket is there before it is needed.
        if (search.orphans.size() < level + 2)
            search.orphans.resize(level + 2);
        std::vector<Index>& bucket = search.orphans[level];
        std::vector<Index>& further = search.orphans[level + 1];
        while (!bucket.empty()) {
            if (++adopted > search.cascadeLimit) {
                search.overflow = true;
                search.cascade = 2 * adoptedBySource >= adopted ? kSource : kSink;
                return;
            }
            // Orphans lie scattered over the network: the next ones' records
            // and arcs are fetched while this one is adopted.
            const Index* const listed = bucket.data();
            const std::size_t j = bucket.size() - 1;
            if (j >= 2)
                __builtin_prefetch(n + listed[j - 2]);
            if (j >= 1)
                __builtin_prefetch(arc + n[listed[j - 1]].first);
            const Index v = listed[j];
            bucket.pop_back();
            if (n[v].tree.parent != kOrphan)
                continue;
            if (treeOf(place[v]) == kSource) {
                ++adoptedBySource;
                adoptOrphan<kSource, scoped>(search, v, n, place, arc, bucket, further);
            } else {
                adoptOrphan<kSink, scoped>(search, v, n, place, arc, bucket, further);
            }
        }
        // The level's adoptions may have orphaned nodes one level further.
        search.orphanEnd = std::max(search.orphanEnd, level + 2);
        ++search.lowestOrphan;
    }
    search.lowestOrphan = search.orphans.size();
    search.orphanEnd = 0;
}

// Inlined into the loop over the orphans: the call, and fetching the
// network's arrays again, cost about a tenth of an adoption.
template <typename REAL>
template <typename QPBO<REAL>::Tree tree, bool scoped>
inline __attribute__((always_inline)) void QPBO<REAL>::adoptOrphan(Search& search, Index v, Node* n,
                                                                   Index* place, const Arc* arc,
                                                                   std::vector<Index>& same,
                                                                   std::vector<Index>& further)
{
    const std::uint8_t* const region = search.region;
    const unsigned ownRegion = search.own;
    Node& k = n[v];
    Frontier& frontier = search.frontier(tree);
    const Index own = place[v];
    // A place of this tree less its base is the node's distance; any other
    // place becomes a larger number than any distance.
    constexpr Index base = placeOf(tree, 0);
    const Index level = own - base;
    // Places outside a region's own nodes belong to other searches running
    // beside this one: they are never read.
    const auto inScope = [region, ownRegion](Index w) { return !scoped || region[w] == ownRegion; };
    // Capacity from a neighbour in the tree towards v (source tree), or from
    // v towards it (sink tree): what a parent arc needs.
    const auto towardsTree = [arc](Index a) {
        return tree == kSource ? reverseHasCapacity(arc[a]) : arc[a].rCap > 0;
    };
    // Children have v as parent and lie one level further out, or at v's
    // level where they hang from it sideways (see below): a node joins a
    // tree, is adopted or moves out one level beyond its parent, and a
    // node's children are orphaned before it moves. Only neighbours there
    // are looked up, each a likely cache miss. They join the bucket of
    // their level, `further` or `same`.
    const auto orphanIfChild = [&](Index w, Index at) {
        if ((at == own + 1 || at == own) && n[w].tree.parentNode == v) {
            markOrphan(n[w]);
            (at == own ? same : further).push_back(w);
        }
    };

    // A terminal arc with capacity left makes v a root again.
    if (tree == kSource ? k.trCap > 0 : k.trCap < 0) {
        for (Index a = k.first, end = n[v + 1].first; a < end; ++a) {
            const Index w = headOf(arc[a]);
            if (inScope(w))
                orphanIfChild(w, place[w]);
        }
        place[v] = placeOf(tree, 1);
        k.tree.parent = kTerminal;
        k.tree.current = kNone;
        k.tree.parentNode = kNone;
        return;
    }

    // A parent closer to the terminal lets v keep its label. Labels are
    // valid (a neighbour with capacity towards v lies at most one level
    // closer), so such a parent is one level closer; the arcs before
    // `current` were found unfit for this label and stay so, since labels
    // only grow.
    const Index last = n[v + 1].first;
    for (Index a = k.tree.current == kNone ? k.first : k.tree.current; a < last; ++a) {
        const Index w = headOf(arc[a]);
        if (!inScope(w))
            continue;
        if (towardsTree(a) && place[w] - base < level) {
            k.tree.parent = a;
            k.tree.current = a;
            k.tree.parentNode = w;
            return;
        }
    }

    // Otherwise v may hang from a neighbour at its own level whose parent is
    // closer (or its terminal), keeping its label and its children. Moving
    // out instead would move the whole subtree below v out by a level, node
    // by node: on the layer graphs a saturated arc far up a long branch cut
    // off hundreds of nodes at a time that way. The label stays a lower
    // bound of v's distance, and no parent lies further out than its
    // children. The lower levels hold no orphans now, so such a neighbour's
    // ancestors all lie closer than v: v is none of them, and the trees stay
    // trees. A path may take such sideways steps; on the layer graphs the
    // paths got no longer, and the adoptions fell to less than half.
    for (Index a = k.first; a < last; ++a) {
        const Index w = headOf(arc[a]);
        if (!inScope(w) || place[w] != own || !towardsTree(a))
            continue;
        const Index hold = n[w].tree.parent;
        if (hold == kOrphan || (hold != kTerminal && place[n[w].tree.parentNode] == own))
            continue;
        k.tree.parent = a;
        k.tree.parentNode = w;
        return;
    }

    // Otherwise v moves further out: its children lose their parent, and it
    // takes the closest neighbour in the tree, orphans included, as long as
    // the tree's frontier still reaches it; beyond that it leaves the tree.
    // Leaving is only right when no node of the tree that has been scanned
    // has capacity into v, since such a node counts on its neighbours being
    // in the tree; a child counts as well, since it may find another parent.
    Index best = kDistMask;
    Index bestArc = kNone;
    for (Index a = k.first; a < last; ++a) {
        const Index w = headOf(arc[a]);
        if (!inScope(w))
            continue;
        const Index at = place[w];
        const Index distance = at - base;
        if (distance > kDistMask)
            continue;
        orphanIfChild(w, at);
        if (distance < best && towardsTree(a)) {
            best = distance;
            bestArc = a;
        }
    }
    if (bestArc == kNone || best > frontier.level) {
        place[v] = placeOf(kFree, 0);
        k.tree.parent = kNone;
        return;
    }
    place[v] = placeOf(tree, best + 1);
    k.tree.parent = bestArc;
    k.tree.current = bestArc;
    k.tree.parentNode = headOf(arc[bestArc]);
    if (best == frontier.level)
        frontier.next.push_back(v);
}

template <typename REAL>
bool QPBO<REAL>::cutCascade(Search& search, Tree growing)
{
    // Where a tree falls apart at the end of the max-flow, growing only it
    // again spares rescanning the other tree, often most of the network.
    // The other tree still adopts its own orphans; should those overflow
    // as well, both trees are grown again.
    search.overflow = false;
    const Tree again = search.cascade;
    restartTree(search, again);
    adoptOrphans(search);
    if (search.overflow) {
        search.overflow = false;
        regrowTrees(search);
        return true;
    }
    search.unsound = again == kSource ? kSink : kSource;
    return again == growing;
}

template <typename REAL>
void QPBO<REAL>::restartTree(Search& search, Tree tree)
{
    search.frontier(tree).restart();
    // Its orphans waiting in the buckets are free or roots now, and are
    // passed over. Only roots of its own have capacity from its terminal.
    const Index* place = places();
    forEachNodeInScope(search, [this, &search, tree, place](Index v) {
        if (treeOf(place[v]) == tree)
            plant(search, v);
    });
}

template <typename REAL>
void QPBO<REAL>::regrowTrees(Search& search)
{
    search.unsound = kFree;
    search.source.restart();
    search.sink.restart();
    for (std::vector<Index>& bucket : search.orphans)
        bucket.clear();
    search.lowestOrphan = search.orphans.size();
    search.orphanEnd = 0;
    initialiseTrees(search);
}

template <typename REAL>
void QPBO<REAL>::closeSinkTree(Search& search)
{
    // The source tree may have closed first: the sink tree then grows on to
    // its end, which meets no source node, so that it holds exactly the
    // nodes that reach the sink.
    while (growOneLevel(search, kSink)) {
    }
    if (search.unsound == kSink)
        completeSinkTree(search);
}

template <typename REAL>
void QPBO<REAL>::completeSinkTree(const Search& search)
{
    // Nodes freed when the source tree was grown again may reach the sink
    // through nodes the sink tree scanned before: a search backwards from
    // the sink tree over the free nodes finds them. Only the side of each
    // node counts now, not its distance.
    const Node* n = nodes();
    Index* place = places();
    const Arc* arc = arcs();
    const Index joined = placeOf(kSink, 1);
    std::vector<Index> reached;
    forEachNodeInScope(search, [&](Index v) {
        if (treeOf(place[v]) != kFree)
            return;
        for (Index a = n[v].first, end = n[v + 1].first; a < end; ++a) {
            if (arc[a].rCap > 0 && treeOf(place[headOf(arc[a])]) == kSink) {
                place[v] = joined;
                reached.push_back(v);
                return;
            }
        }
    });
    while (!reached.empty()) {
        const Index v = reached.back();
        reached.pop_back();
        for (Index a = n[v].first, end = n[v + 1].first; a < end; ++a) {
            const Index w = headOf(arc[a]);
            if (reverseHasCapacity(arc[a]) && treeOf(place[w]) == kFree) {
                place[w] = joined;
                reached.push_back(w);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Weak persistencies: strongly connected components of the residual graph
// among the unlabelled nodes, numbered in topological order (Kosaraju).

template <typename REAL>
void QPBO<REAL>::computeWeakPersistencies()
{
    if (m_stage == 0)
        return;
    if (!m_networkBuilt)
        buildNetwork();
    // Nodes added since the solve have label 0.
    m_labels.resize(m_nodeCount, 0);
    Node* n = nodes();
    for (Index i = 0; i < m_nodeCount; ++i) {
        const bool labelled = m_labels[i] >= 0;
        for (const Index k : {i, mateOf(i)}) {
            n[k].scc.region = labelled ? 0 : -1;
            n[k].scc.dfsParent = labelled ? k : kNone;
        }
    }

    std::vector<Index> stack;
    for (Index i = 0; i < m_nodeCount; ++i) {
        for (const Index k : {i, mateOf(i)}) {
            if (n[k].scc.dfsParent == kNone)
                orderByFinish(k, stack);
        }
    }

    std::int32_t component = 0;
    while (!stack.empty()) {
        const Index k = stack.back();
        stack.pop_back();
        if (n[k].scc.region == -1)
            collectComponent(k, ++component);
    }

    for (Index i = 0; i < m_nodeCount; ++i) {
        Node& p = n[i];
        if (m_labels[i] >= 0)
            continue;
        const std::int32_t own = p.scc.region;
        const std::int32_t other = n[mateOf(i)].scc.region;
        if (own == other)
            continue;
        // A residual path from a node to its mate forces label 1; paths only
        // lead from lower to higher component numbers.
        m_labels[i] = std::int8_t(own > other ? 0 : 1);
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
    n[root].scc.dfsParent = root;
    n[root].scc.dfsCurrent = n[root].first;
    Index k = root;
    for (;;) {
        Node& node = n[k];
        const Index a = node.scc.dfsCurrent;
        if (a == n[k + 1].first) {
            finish(k);
            if (node.scc.dfsParent == k)
                return;
            k = node.scc.dfsParent;
            continue;
        }
        node.scc.dfsCurrent = a + 1;
        if (!crosses(a))
            continue;
        const Index j = headOf(arcs()[a]);
        n[j].scc.dfsParent = k;
        n[j].scc.dfsCurrent = n[j].first;
        k = j;
    }
}

template <typename REAL>
void QPBO<REAL>::orderByFinish(Index root, std::vector<Index>& stack)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    const auto crosses = [n, arc](Index a) {
        return arc[a].rCap > 0 && n[headOf(arc[a])].scc.dfsParent == kNone;
    };
    depthFirst(root, crosses, [&stack](Index k) { stack.push_back(k); });
}

template <typename REAL>
void QPBO<REAL>::collectComponent(Index root, std::int32_t component)
{
    Node* n = nodes();
    const Arc* arc = arcs();
    // Against the residual arcs: the arcs whose reverse has capacity left.
    const auto crosses = [n, arc, component](Index a) {
        Node& head = n[headOf(arc[a])];
        if (!reverseHasCapacity(arc[a]) || head.scc.region != -1)
            return false;
        head.scc.region = component;
        return true;
    };
    n[root].scc.region = component;
    depthFirst(root, crosses, [](Index) {});
}

template class QPBO<int>;
