#pragma once

#include "DynamicVector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace krv {

// A dense row-major matrix of run-time size: a layer over a whole scan (one
// row per B-scan, one column per A-scan), a search range, a mask. Entry
// (r, c) lies at r * columns + c; element access is unchecked.
template <typename T>
class DynamicMatrix
{
public:
    DynamicMatrix() = default;
    DynamicMatrix(std::uint32_t rows, std::uint32_t columns) { resize(rows, columns); }
    DynamicMatrix(const DynamicMatrix&) = default;
    DynamicMatrix& operator=(const DynamicMatrix&) = default;
    DynamicMatrix(DynamicMatrix&&) noexcept = default;
    DynamicMatrix& operator=(DynamicMatrix&&) noexcept = default;

    std::uint32_t rows() const { return m_rows; }
    std::uint32_t columns() const { return m_columns; }
    std::size_t size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.empty(); }
    bool hasSameShape(const DynamicMatrix& other) const
    {
        return m_rows == other.m_rows && m_columns == other.m_columns;
    }

    // Every entry becomes zero, whatever the matrix held before. The element
    // count is computed in 64 bits, so no product of the two sizes wraps.
    void resize(std::uint32_t rows, std::uint32_t columns)
    {
        m_rows = rows;
        m_columns = columns;
        m_values.assign(static_cast<std::size_t>(rows) * columns, T());
    }

    void fill(const T& value) { std::fill(m_values.begin(), m_values.end(), value); }

    T& operator()(std::uint32_t r, std::uint32_t c) { return m_values[index(r, c)]; }
    const T& operator()(std::uint32_t r, std::uint32_t c) const { return m_values[index(r, c)]; }

    T* data() { return m_values.data(); }
    const T* data() const { return m_values.data(); }
    T* rowData(std::uint32_t r) { return m_values.data() + index(r, 0); }
    const T* rowData(std::uint32_t r) const { return m_values.data() + index(r, 0); }

    DynamicVector<T> getRow(std::uint32_t r) const
    {
        DynamicVector<T> row(m_columns);
        std::copy(rowData(r), rowData(r) + m_columns, row.data());
        return row;
    }

    bool operator==(const DynamicMatrix& other) const
    {
        return hasSameShape(other) && m_values == other.m_values;
    }
    bool operator!=(const DynamicMatrix& other) const { return !(*this == other); }

private:
    std::size_t index(std::uint32_t r, std::uint32_t c) const
    {
        return static_cast<std::size_t>(r) * m_columns + c;
    }

    std::uint32_t m_rows = 0;
    std::uint32_t m_columns = 0;
    std::vector<T> m_values;
};

} // namespace krv
