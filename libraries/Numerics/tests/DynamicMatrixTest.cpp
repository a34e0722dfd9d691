#include "DynamicMatrix.h"

#include <gtest/gtest.h>

using krv::DynamicMatrix;

TEST(DynamicMatrixTest, ResizeZeroFillsAndKeepsRowMajorLayout)
{
    DynamicMatrix<unsigned short> m(2, 3);
    for (std::uint32_t r = 0; r < 2; ++r)
        for (std::uint32_t c = 0; c < 3; ++c)
            m(r, c) = static_cast<unsigned short>(10 * r + c);
    EXPECT_EQ(m.data()[1 * 3 + 2], 12);

    const krv::DynamicVector<unsigned short> row = m.getRow(1);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0], 10);
    EXPECT_EQ(row[2], 12);

    m.resize(3, 2);
    EXPECT_EQ(m.rows(), 3u);
    EXPECT_EQ(m.columns(), 2u);
    for (std::size_t i = 0; i < m.size(); ++i)
        EXPECT_EQ(m.data()[i], 0);
}

TEST(DynamicMatrixTest, AssignmentTakesTheOtherShapeAndCopiesByValue)
{
    DynamicMatrix<unsigned char> a(1, 2);
    a(0, 1) = 7;
    DynamicMatrix<unsigned char> b(4, 4);
    b = a;
    EXPECT_TRUE(b.hasSameShape(a));
    EXPECT_EQ(b, a);
    b(0, 1) = 8;
    EXPECT_EQ(a(0, 1), 7);
}
