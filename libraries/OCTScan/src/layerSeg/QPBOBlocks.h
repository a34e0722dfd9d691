#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Helpers of the QPBO max-flow; included by its implementation only.

// The orphan list of the max-flow: a double-ended list of node indices whose
// entries come from blocks of 128, recycled through a free list so that the
// adoption phase does not call the allocator once per orphan.
class QPBOOrphanPool
{
public:
    using Index = std::uint32_t;

    bool empty() const { return m_first == nullptr; }

    void pushFront(Index node)
    {
        Entry* e = allocate(node);
        e->next = m_first;
        m_first = e;
        if (!m_last)
            m_last = e;
    }

    void pushBack(Index node)
    {
        Entry* e = allocate(node);
        if (m_last)
            m_last->next = e;
        else
            m_first = e;
        m_last = e;
    }

    // Leaves the first entry alone in the list and keeps the others aside
    // until resumeSetAside(), which must find the list empty.
    void setAsideAllButFirst()
    {
        if (!m_first || m_aside)
            return;
        m_aside = m_first->next;
        m_asideLast = m_aside ? m_last : nullptr;
        m_first->next = nullptr;
        m_last = m_first;
    }

    // True when entries were set aside and are back in the list.
    bool resumeSetAside()
    {
        if (!m_aside)
            return false;
        m_first = m_aside;
        m_last = m_asideLast;
        m_aside = m_asideLast = nullptr;
        return true;
    }

    Index popFront()
    {
        Entry* e = m_first;
        m_first = e->next;
        if (!m_first)
            m_last = nullptr;
        const Index node = e->node;
        e->next = m_free;
        m_free = e;
        return node;
    }

private:
    static constexpr int kBlockSize = 128;

    struct Entry
    {
        Index node;
        Entry* next;
    };

    Entry* allocate(Index node)
    {
        if (!m_free) {
            m_blocks.push_back(std::make_unique<Entry[]>(kBlockSize));
            Entry* block = m_blocks.back().get();
            for (int k = 0; k < kBlockSize; ++k)
                block[k].next = k + 1 < kBlockSize ? &block[k + 1] : nullptr;
            m_free = block;
        }
        Entry* e = m_free;
        m_free = e->next;
        e->node = node;
        e->next = nullptr;
        return e;
    }

    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    Entry* m_free = nullptr;
    Entry* m_first = nullptr;
    Entry* m_last = nullptr;
    Entry* m_aside = nullptr;
    Entry* m_asideLast = nullptr;
};

// Nodes whose tree membership changed during a max-flow, kept in blocks of
// 128 so that recording never moves what is already recorded.
class QPBOChangedList
{
public:
    using Index = std::uint32_t;

    void add(Index node)
    {
        if (m_blocks.empty() || m_usedInLast == kBlockSize) {
            m_blocks.push_back(std::make_unique<Index[]>(kBlockSize));
            m_usedInLast = 0;
        }
        m_blocks.back()[m_usedInLast++] = node;
    }

    template <typename Function>
    void forEach(Function f) const
    {
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            const int used = b + 1 == m_blocks.size() ? m_usedInLast : kBlockSize;
            for (int k = 0; k < used; ++k)
                f(m_blocks[b][k]);
        }
    }

    void clear()
    {
        m_blocks.clear();
        m_usedInLast = 0;
    }

private:
    static constexpr int kBlockSize = 128;

    std::vector<std::unique_ptr<Index[]>> m_blocks;
    int m_usedInLast = 0;
};
