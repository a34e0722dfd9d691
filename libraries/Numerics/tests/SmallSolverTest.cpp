/*
 * Tests the small equation solvers: a general matrix with inverse and text form, a solver for
 * three unknowns, and closed formulas for polynomial roots. Expected values are exact or easily
 * multiplied out, and singular or unsuitable input is covered along with the regular cases. The
 * three-unknown systems are solved a second time through the matrix inverse, so the two solvers
 * check each other. Text printed for singular matrices is captured and either compared or dropped.
 */
#include "GeometryTestSupport.h"

#include "CramerAlgorithm.h"
#include "MatrixMxN.h"
#include "PolynomialRoots.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using krv::test::near;
using krv::test::stdoutOf;
using krv::test::textOf;

namespace {

MatrixMxN matrixOf(const std::vector<std::vector<double>>& rows)
{
    // The first row sets the number of columns, so there must be at least one row: front() of an
    // empty vector is undefined.
    return MatrixMxN(static_cast<unsigned>(rows.size()), static_cast<unsigned>(rows.front().size()), rows);
}

} // namespace

TEST(MatrixMxN, InverseByGaussJordan)
{
    // With zeros on the diagonal the elimination has to take its pivot from elsewhere. This matrix
    // is its own inverse.
    MatrixMxN swap = matrixOf({{0, 1}, {1, 0}});
    EXPECT_TRUE(swap.inverse());
    EXPECT_EQ(textOf(swap), "[[0, 1][1, 0]]");

    MatrixMxN general = matrixOf({{4, 7, 2}, {3, 6, 1}, {2, 5, 3}});
    // The inverse overwrites the matrix, so the product check needs a copy taken beforehand.
    const MatrixMxN original = general;
    ASSERT_TRUE(general.inverse());
    const MatrixMxN identity = original * general;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_NEAR(identity(i, j), i == j ? 1.0 : 0.0, 1e-12) << i << j;

    MatrixMxN singular = matrixOf({{1, 2}, {2, 4}});
    bool inverted = true;
    EXPECT_EQ(stdoutOf([&] { inverted = singular.inverse(); }),
              "GaussJordanElimination: Singular Matrix\n");
    EXPECT_FALSE(inverted);

    MatrixMxN wide(2, 3);
    // Marks one element, to show below that a refused inverse leaves the matrix as it was.
    wide(0, 0) = 1;
    EXPECT_FALSE(wide.inverse());
    EXPECT_EQ(wide(0, 0), 1.0);
}

TEST(MatrixMxN, ProductsSumsAndTranspose)
{
    const MatrixMxN a = matrixOf({{1, 2, 3}, {4, 5, 6}});
    const MatrixMxN b = matrixOf({{1, 0}, {0, 1}, {2, -1}});
    // First row by hand: 1 * 1 + 2 * 0 + 3 * 2 = 7 and 1 * 0 + 2 * 1 + 3 * -1 = -1.
    EXPECT_EQ(textOf(a * b), "[[7, -1][16, -1]]");
    // Unsuitable sizes give the zero matrix of the result's size.
    EXPECT_EQ(textOf(a * matrixOf({{1, 2}, {3, 4}})), "[[0, 0][0, 0]]");
    EXPECT_EQ(textOf(a * 2.0), "[[2, 4, 6][8, 10, 12]]");
    EXPECT_EQ(textOf(a + a), "[[2, 4, 6][8, 10, 12]]");
    EXPECT_EQ(textOf(a.transpose()), "[[1, 4][2, 5][3, 6]]");
    const double v[3] = {1, 1, 1};
    EXPECT_EQ(textOf(a * VectorNd(3, v)), "[6, 15]");
    EXPECT_EQ(textOf(MatrixMxN()), "[]");

    // Rows shorter than n are padded, so element access stays inside them.
    const MatrixMxN padded(2, 3, std::vector<std::vector<double>>{{1}, {}});
    EXPECT_EQ(textOf(padded), "[[1, 0, 0][0, 0, 0]]");
    const double shortValues[1] = {2};
    // Elements missing from the vector count as zero, which leaves 1 * 2 = 2 and 4 * 2 = 8.
    EXPECT_EQ(textOf(a * VectorNd(1, shortValues)), "[2, 8]");
}

TEST(MatrixMxN, TextForm)
{
    MatrixMxN m;
    // A comma between the rows is accepted on reading, but the written form has none.
    std::istringstream in("[[1, 2], [3, 4]]");
    in >> m;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(m.nrRows(), 2u);
    EXPECT_EQ(m.nrColumns(), 2u);
    EXPECT_EQ(textOf(m), "[[1, 2][3, 4]]");

    std::istringstream empty("[]");
    // An empty matrix text throws, while the ragged one below only sets the stream's fail state.
    // In both cases m keeps its earlier value.
    EXPECT_THROW(empty >> m, std::out_of_range);
    EXPECT_EQ(textOf(m), "[[1, 2][3, 4]]");

    std::istringstream ragged("[[1, 2, 3][4]]");
    ragged >> m;
    EXPECT_TRUE(ragged.fail());
    EXPECT_EQ(textOf(m), "[[1, 2][3, 4]]");
}

TEST(SmallSolvers, CramerTable)
{
    struct Case { Matrix3x3 a; Vector3d b; bool solvable; Vector3d x; };
    // The second system has determinant 1 and can be checked by hand: 1 + 4 + 9 = 14, 2 + 12 = 14,
    // 5 + 12 = 17. The third has zeros on its diagonal. The last two have equal or proportional
    // rows, so their determinant is 0.
    const Case cases[] = {
        {Matrix3x3(2, 0, 0, 0, 4, 0, 0, 0, 8), Vector3d(2, 4, 8), true, Vector3d(1, 1, 1)},
        {Matrix3x3(1, 2, 3, 0, 1, 4, 5, 6, 0), Vector3d(14, 14, 17), true, Vector3d(1, 2, 3)},
        {Matrix3x3(0, 1, 0, 1, 0, 0, 0, 0, 1), Vector3d(5, -2, 3), true, Vector3d(-2, 5, 3)},
        {Matrix3x3(1, 2, 3, 1, 2, 3, 0, 1, 1), Vector3d(1, 2, 3), false, Vector3d(0, 0, 0)},
        {Matrix3x3(1, 2, 3, 2, 4, 6, 3, 6, 9), Vector3d(1, 2, 3), false, Vector3d(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Starting from nines shows that an unsolvable system sets x to zero and does not just
        // leave it alone.
        Vector3d x(9, 9, 9);
        EXPECT_EQ(CramerAlgorithm(c.a, c.b).getSolution(x), c.solvable) << c.a;
        EXPECT_TRUE(near(x, c.x, 1e-12));

        // The same system through the general solver.
        MatrixMxN m(3, 3);
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned k = 0; k < 3; ++k)
                m(r, k) = c.a[static_cast<int>(r)][static_cast<int>(k)];
        bool inverted = false;
        // The capture keeps the message about a singular matrix out of the test output.
        stdoutOf([&] { inverted = m.inverse(); });
        ASSERT_EQ(inverted, c.solvable) << c.a;
        if (inverted) {
            const double b[3] = {c.b.x(), c.b.y(), c.b.z()};
            const VectorNd solution = m * VectorNd(3, b);
            EXPECT_TRUE(near(Vector3d(solution[0], solution[1], solution[2]), c.x, 1e-12));
        }
    }
    Vector3d x;
    // Nine matrix entries come first, then the right side (3, 4, 5); the last equation 2z = 5
    // gives 2.5.
    EXPECT_TRUE(CramerAlgorithm(1, 0, 0, 0, 1, 0, 0, 0, 2, 3, 4, 5).getSolution(x));
    EXPECT_TRUE(near(x, Vector3d(3, 4, 2.5)));
    CramerAlgorithm defaults;
    // The default system counts as solvable and has to replace the (3, 4, 2.5) left in x.
    EXPECT_TRUE(defaults.getSolution(x));
    EXPECT_EQ(x, Vector3d(0, 0, 0));
}

TEST(SmallSolvers, PolynomialRootsInTheirOrder)
{
    // Coefficients start with the constant term, so {-4, 0, 1} is x * x - 4. A repeated root is
    // listed once, as -1 for {1, 2, 1}, and complex roots are left out.
    struct Case { std::vector<double> c; std::vector<double> roots; };
    const Case cases[] = {
        {{-4, 0, 1}, {2, -2}},
        {{1, 2, 1}, {-1}},
        {{1, 0, 1}, {}},
        {{-6, 11, -6, 1}, {3, 2, 1}},
        {{-8, 0, 0, 1}, {2}},
        {{2, -3, 0, 1}, {-2, 1}},
        {{24, -50, 35, -10, 1}, {2, 1, 4, 3}},
        {{1, 0, 0, 0, 1}, {}},
        // x (x - 1)(x - 2)(x + 3): no constant term after the shift, so the
        // roots of the cubic come first and 0 last.
        {{0, 6, -7, 0, 1}, {2, 1, -3, 0}},
    };
    for (const Case& c : cases) {
        double s[4] = {99, 99, 99, 99};
        const int degree = static_cast<int>(c.c.size()) - 1;
        const int count = degree == 2 ? quadraticRoots(c.c.data(), s)
                          : degree == 3 ? cubicRoots(c.c.data(), s)
                                        : quarticRoots(c.c.data(), s);
        // Stops the test on a wrong count, since the loop below would otherwise read past the end
        // of the expected roots. The roots are compared place by place, so a solver that returned
        // them sorted would fail: the quartic with roots 1 to 4 yields 2, 1, 4, 3.
        ASSERT_EQ(count, static_cast<int>(c.roots.size())) << textOf(VectorNd(static_cast<unsigned>(c.c.size()), c.c.data()));
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(s[i], c.roots[i], 1e-6) << i;
    }
}
