/*
 * Solves polynomials of degree two to four by reduction. Each solver divides by the leading
 * coefficient, and the cubic and quartic also shift x so that the second-highest term vanishes,
 * undoing the shift at the end. The quartic goes through the cubic and then two quadratics, so a
 * change in a lower solver reaches the higher ones.
 */
#include "PolynomialRoots.h"

#include <cmath>

namespace {

constexpr double eps = 1e-9;
constexpr double pi = 3.14159265358979323846;

bool isZero(double v)
{
    return v > -eps && v < eps;
}

} // namespace

// Works on x^2 + 2px + q. Coefficients {6, -5, 1} give p = -2.5, q = 6, d = 0.25 and the roots 3
// and 2. A double root is stored once.
int quadraticRoots(const double* c, double* s)
{
    const double p = c[1] / (2 * c[2]);
    const double q = c[0] / c[2];
    const double d = p * p - q;
    if (isZero(d)) {
        s[0] = -p;
        return 1;
    }
    if (d < 0)
        return 0;
    const double root = std::sqrt(d);
    s[0] = root - p;
    s[1] = -root - p;
    return 2;
}

int cubicRoots(const double* c, double* s)
{
    const double A = c[2] / c[3];
    const double B = c[1] / c[3];
    const double C = c[0] / c[3];
    const double sqA = A * A;
    // With x = y - A/3 the equation becomes y^3 + 3py + 2q = 0, and the sign of D decides how many
    // real roots it has.
    const double p = (B - sqA / 3) / 3;
    const double q = (2.0 / 27 * A * sqA - A * B / 3 + C) / 2;
    const double cbP = p * p * p;
    const double D = q * q + cbP;

    int count;
    if (isZero(D)) {
        if (isZero(q)) {
            s[0] = 0;
            count = 1;
        } else {
            const double u = std::cbrt(-q);
            s[0] = 2 * u;
            s[1] = -u;
            count = 2;
        }
    } else if (D < 0) {
        // D < 0 implies p < 0 and |q| < sqrt(-cbP), so the square roots and acos get valid
        // arguments. Coefficients {6, -7, 0, 1} give 2, 1 and -3.
        const double phi = std::acos(-q / std::sqrt(-cbP)) / 3;
        const double t = 2 * std::sqrt(-p);
        s[0] = t * std::cos(phi);
        s[1] = -t * std::cos(phi + pi / 3);
        s[2] = -t * std::cos(phi - pi / 3);
        count = 3;
    } else {
        const double root = std::sqrt(D);
        s[0] = std::cbrt(root - q) - std::cbrt(root + q);
        count = 1;
    }
    for (int i = 0; i < count; ++i)
        s[i] -= A / 3;
    return count;
}

int quarticRoots(const double* c, double* s)
{
    const double A = c[3] / c[4];
    const double B = c[2] / c[4];
    const double C = c[1] / c[4];
    const double D = c[0] / c[4];
    const double sqA = A * A;
    const double p = -3.0 / 8 * sqA + B;
    const double q = 1.0 / 8 * sqA * A - 1.0 / 2 * A * B + C;
    const double r = -3.0 / 256 * sqA * sqA + 1.0 / 16 * sqA * B - 1.0 / 4 * A * C + D;

    int count;
    // Without a constant term y factors out: the roots are 0 and those of y^3 + py + q.
    if (isZero(r)) {
        const double cubic[4] = {q, p, 0, 1};
        count = cubicRoots(cubic, s);
        s[count++] = 0;
    } else {
        // A root z of this resolvent cubic makes both sides of (y^2 + z)^2 = (2z - p)y^2 - qy +
        // z^2 - r perfect squares. s holds the resolvent's roots until the quadratics overwrite
        // it.
        const double cubic[4] = {1.0 / 2 * r * p - 1.0 / 8 * q * q, -r, -1.0 / 2 * p, 1};
        cubicRoots(cubic, s);
        const double z = s[0];
        double u = z * z - r;
        double v = 2 * z - p;
        if (isZero(u))
            u = 0;
        else if (u > 0)
            u = std::sqrt(u);
        else
            return 0;
        if (isZero(v))
            v = 0;
        else if (v > 0)
            v = std::sqrt(v);
        else
            return 0;
        // The two linear terms have opposite signs, chosen so that the product of the quadratics
        // has the linear coefficient q.
        const double first[3] = {z - u, q < 0 ? -v : v, 1};
        count = quadraticRoots(first, s);
        const double second[3] = {z + u, q < 0 ? v : -v, 1};
        count += quadraticRoots(second, s + count);
    }
    for (int i = 0; i < count; ++i)
        s[i] -= A / 4;
    return count;
}
