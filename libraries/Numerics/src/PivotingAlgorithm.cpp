/*
 * Finds the point about which a set of recorded poses turns. Each pose states that its rotation
 * times the tip, plus its translation, equals the pivot, where tip and pivot are both unknown.
 * getPivotPoint checks that the poses differ enough, sums these equations into a 6 x 6
 * least-squares system and has gaussJordanElimination solve it. The pivot comes from the solution
 * and the error figure from the inverse left in the matrix.
 */
#include "PivotingAlgorithm.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

// A size of 0 or less succeeds without touching a or b. On -1 or -2 both are left partly reduced.
short PivotingAlgorithm::gaussJordanElimination(double** a, int n, double* b)
{
    if (n <= 0)
        return 0;
    std::vector<int> indxc(static_cast<std::size_t>(n)), indxr(static_cast<std::size_t>(n));
    std::vector<int> ipiv(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = 0;
        int icol = 0;
        for (int j = 0; j < n; ++j) {
            if (ipiv[j] == 1)
                continue;
            for (int k = 0; k < n; ++k) {
                if (ipiv[k] == 0) {
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return -1;
                }
            }
        }
        ++ipiv[icol];
        if (irow != icol) {
            // Values are exchanged, not row pointers, so the caller's own array ends up holding
            // the inverse in order.
            for (int l = 0; l < n; ++l)
                std::swap(a[irow][l], a[icol][l]);
            std::swap(b[irow], b[icol]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0)
            return -2;
        const double pivinv = 1.0 / a[icol][icol];
        a[icol][icol] = 1.0;
        for (int l = 0; l < n; ++l)
            a[icol][l] *= pivinv;
        b[icol] *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol)
                continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 0; l < n; ++l)
                a[ll][l] -= a[icol][l] * dum;
            b[ll] -= b[icol] * dum;
        }
    }
    for (int l = n - 1; l >= 0; --l) {
        if (indxr[l] != indxc[l])
            for (int k = 0; k < n; ++k)
                std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
    return 0;
}

namespace {

// Exact comparison of rotation and translation, so the smallest difference in either counts.
bool differ(const TransMatrix3d& a, const TransMatrix3d& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (a[r][c] != b[r][c])
                return true;
    return false;
}

// Stops as soon as enough pairs are found. Poses A, A, B give only 2 differing pairs, while A, B,
// C give 3.
int countDifferingPairs(const std::vector<TransMatrix3d>& poses, int nFrames, int enough)
{
    int pairs = 0;
    for (int i = 0; i < nFrames; ++i)
        for (int j = i + 1; j < nFrames; ++j)
            if (differ(poses[i], poses[j]) && ++pairs >= enough)
                return pairs;
    return pairs;
}

} // namespace

short PivotingAlgorithm::getPivotPoint(int nFrames, std::vector<TransMatrix3d> transforms,
                                       Vector3d& pivot, double& error)
{
    std::cout << "PivotingAlgorithm: Pivoting: " << std::endl;
    std::cout << "PivotingAlgorithm: nFrames: " << nFrames << std::endl;
    if (transforms.size() >= 2)
        std::cout << "PivotingAlgorithm: transform[ 1 ]: " << transforms[1] << std::endl;

    // More frames than poses would read past the list.
    nFrames = std::min(nFrames, static_cast<int>(transforms.size()));
    if (nFrames < 3)
        return 1;
    if (countDifferingPairs(transforms, nFrames, 3) < 3)
        return 2;

    // The sums of the normal equations; unknowns 0 to 2 are the tip in the tool's frame, 3 to 5
    // the pivot.
    double m[6][6] = {};
    double v[6] = {};
    for (int k = 0; k < nFrames; ++k) {
        const TransMatrix3d& pose = transforms[static_cast<std::size_t>(k)];
        for (int r = 0; r < 3; ++r) {
            // One equation per coordinate, rotation row times tip minus pivot = -translation. For
            // r = 1 the -1 stands in column 4.
            double row[6] = {pose[r][0], pose[r][1], pose[r][2], 0.0, 0.0, 0.0};
            row[3 + r] = -1.0;
            const double rhs = -pose[r][3];
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j)
                    m[i][j] += row[i] * row[j];
                v[i] += row[i] * rhs;
            }
        }
    }
    double* rows[6] = {m[0], m[1], m[2], m[3], m[4], m[5]};
    const short result = gaussJordanElimination(rows, 6, v);
    if (result < 0) {
        std::cout << "PivotingAlgorithm: Error solving linear equations: " << result << std::endl;
        return -1;
    }
    // Assigned only after a successful solve, so pivot and error keep their old values on every
    // other return.
    pivot = Vector3d(v[3], v[4], v[5]);
    // The largest diagonal entry of the inverse among the pivot coordinates, at least 0. It
    // depends on the rotations of the poses, not on their translations.
    error = std::max({0.0, m[3][3], m[4][4], m[5][5]});
    return 0;
}
