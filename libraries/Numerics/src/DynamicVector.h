#pragma once

#include <cstddef>
#include <vector>

namespace krv {

// A vector of run-time length: one layer's positions on a B-scan, a cost
// column, a filter kernel. Element access is unchecked, as the hot loops of
// the segmentation expect; the caller keeps indices inside size().
template <typename T>
class DynamicVector
{
public:
    DynamicVector() = default;
    explicit DynamicVector(std::size_t size) : m_values(size, T()) {}
    virtual ~DynamicVector() = default;
    DynamicVector(const DynamicVector&) = default;
    DynamicVector& operator=(const DynamicVector&) = default;
    DynamicVector(DynamicVector&&) noexcept = default;
    DynamicVector& operator=(DynamicVector&&) noexcept = default;

    std::size_t size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.empty(); }

    // New elements are zero; existing ones keep their values.
    void resize(std::size_t size) { m_values.resize(size, T()); }

    T& operator[](std::size_t i) { return m_values[i]; }
    const T& operator[](std::size_t i) const { return m_values[i]; }

    T* data() { return m_values.data(); }
    const T* data() const { return m_values.data(); }

    bool operator==(const DynamicVector& other) const { return m_values == other.m_values; }
    bool operator!=(const DynamicVector& other) const { return !(*this == other); }

private:
    std::vector<T> m_values;
};

} // namespace krv
