#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace krv::test {

// A max-flow network as the QPBO solver holds it before solving: one
// terminal capacity per node and the arc pairs in the order they were added.
// The segmentation benchmark captures the graphs of the real steps in this
// form, writes them to a file and builds every solver it compares from
// them. Every pair is submodular: the step graphs have no other terms.
struct GraphDump
{
    struct Pair
    {
        std::uint32_t from;
        std::uint32_t to;
        std::int32_t forward;  // from -> to
        std::int32_t backward; // to -> from
    };

    std::vector<std::int32_t> terminal; // > 0: source -> node, < 0: node -> sink
    std::vector<Pair> pairs;
    long long constant = 0; // energy of the all-zero labelling besides the network

    long long nodeCount() const { return static_cast<long long>(terminal.size()); }

    // Records a solver's network (anything with forEachTerm and
    // zeroLabelEnergy); false when a pair leads to a mate.
    template <typename Solver>
    bool record(const Solver& solver)
    {
        terminal.clear();
        pairs.clear();
        bool submodular = true;
        solver.forEachTerm([this](int, int capacity) { terminal.push_back(capacity); },
                           [this, &submodular](int i, int j, int cij, int cji, bool toMate) {
                               submodular = submodular && !toMate;
                               pairs.push_back({std::uint32_t(i), std::uint32_t(j), cij, cji});
                           });
        constant = solver.zeroLabelEnergy();
        return submodular;
    }

    // Builds the network into anything with addNode, addUnaryTerm and
    // addPairwiseTerm: the solver, a peer max-flow, an energy evaluator.
    template <typename Solver>
    void addTo(Solver& solver) const
    {
        if (terminal.empty())
            return;
        const int first = solver.addNode(static_cast<int>(terminal.size()));
        for (std::size_t i = 0; i < terminal.size(); ++i) {
            if (terminal[i] != 0)
                solver.addUnaryTerm(first + static_cast<int>(i), 0, terminal[i]);
        }
        for (const Pair& p : pairs)
            solver.addPairwiseTerm(first + static_cast<int>(p.from), first + static_cast<int>(p.to), 0,
                                   p.forward, p.backward, 0);
    }

    void write(const std::string& path) const
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                                   &std::fclose);
        const Header header{kMagic, std::uint64_t(terminal.size()), std::uint64_t(pairs.size()), constant};
        if (!file || std::fwrite(&header, sizeof header, 1, file.get()) != 1
            || std::fwrite(terminal.data(), sizeof(std::int32_t), terminal.size(), file.get()) != terminal.size()
            || std::fwrite(pairs.data(), sizeof(Pair), pairs.size(), file.get()) != pairs.size())
            throw std::runtime_error("cannot write the graph " + path);
    }

    static GraphDump read(const std::string& path)
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                                   &std::fclose);
        Header header{};
        if (!file || std::fread(&header, sizeof header, 1, file.get()) != 1 || header.magic != kMagic)
            throw std::runtime_error("not a graph: " + path);
        GraphDump dump;
        dump.constant = header.constant;
        dump.terminal.resize(header.nodes);
        dump.pairs.resize(header.pairs);
        if (std::fread(dump.terminal.data(), sizeof(std::int32_t), header.nodes, file.get()) != header.nodes
            || std::fread(dump.pairs.data(), sizeof(Pair), header.pairs, file.get()) != header.pairs)
            throw std::runtime_error("truncated graph: " + path);
        return dump;
    }

private:
    static constexpr std::uint64_t kMagic = 0x3148504152475652ULL; // "RVGRAPH1"

    struct Header
    {
        std::uint64_t magic;
        std::uint64_t nodes;
        std::uint64_t pairs;
        long long constant;
    };
};

} // namespace krv::test
