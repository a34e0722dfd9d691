/*
 * Keeps a uniform and a normal random generator, a direction-set minimiser and a nearest-point
 * approximation for triangles. The minimiser puts one line at a time into a shared context,
 * brackets a minimum on it, narrows the bracket and moves the parameters there, so a cost function
 * that started another search would overwrite the line in progress. The normal generator draws
 * from the uniform one, which seeds itself on the first draw if nothing has seeded it before. The
 * triangle function uses none of this shared state.
 */
#include "MatchingUtils.h"

#include "Vector3d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

namespace {

// Uniform generator: multiplier 16807, modulus 2^31 - 1 (Schrage's method),
// with a Bays-Durham shuffle table.
constexpr int IA = 16807;
constexpr int IM = 2147483647;
// IQ is IM / IA and IR is IM % IA: 16807 * 127773 + 2836 = 2147483647. The four constants must
// change together or the split in advance no longer holds.
constexpr int IQ = 127773;
constexpr int IR = 2836;
constexpr int NTAB = 32;
// Evaluates to 67108864, so the largest state, 2147483646, divides to 31 and the table index stays
// within 0..31.
constexpr int NDIV = 1 + (IM - 1) / NTAB;
constexpr double AM = 4.656612875245797e-10;
// Upper cap for random(): AM times the largest state would be about 0.9999999995.
constexpr double RNMX = 0.99999988;

// A value of 0 or below asks random() to rebuild the shuffle table; after that it stays within
// 1..IM-1.
int g_seed = 0;
int g_last = 0;
int g_table[NTAB];

// The polar method yields two deviates at a time; the second waits here for the next gaussRandom
// call.
bool g_haveCachedGauss = false;
double g_cachedGauss = 0.0;

// Computes IA * seed mod IM without leaving the int range: the first product is at most 16807 *
// 127772 = 2147464004. The seed must be in 1..IM-1, because 0 maps to itself.
void advance(int& seed)
{
    const int k = seed / IQ;
    seed = IA * (seed - k * IQ) - IR * k;
    // The difference can fall below zero but stays above -IM, so one addition brings it back into
    // range.
    if (seed < 0)
        seed += IM;
}

// Line search context, shared by lineMinimize and lineFunction.
struct LineContext
{
    int n = 0;
    std::vector<double> start;
    std::vector<double> direction;
    MatchingUtils::CostFunction cost = nullptr;
    void* data = nullptr;
};

LineContext g_line;

// Cost at start + x * direction, which turns the n-dimensional problem into one of a single
// variable. g_line must be filled first.
double lineFunction(double x)
{
    std::vector<double> point(static_cast<std::size_t>(g_line.n));
    for (int j = 0; j < g_line.n; ++j)
        point[j] = g_line.start[j] + x * g_line.direction[j];
    return g_line.cost(g_line.n, point.data(), g_line.data);
}

// A sign argument of zero counts as positive, so the result keeps its full magnitude even then.
double withSign(double magnitude, double sign)
{
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// Three positions on the line with their costs; b is the middle one, and a may be greater than c.
struct Bracket
{
    double a, b, c;
    double fa, fb, fc;
};

// Expands from a and b until the middle point lies below both ends. The
// expansion is bounded: a cost that falls without end along the line, or is
// not a number, gives up with the bracket reached so far.
Bracket bracketMinimum(double a, double b)
{
    constexpr double GOLD = 1.618034;
    constexpr double GLIMIT = 100.0;
    constexpr double TINY = 1e-20;
    constexpr int maxExpansions = 1000;
    Bracket r{a, b, 0.0, lineFunction(a), lineFunction(b), 0.0};
    // Orders the points so that a to b runs downhill; the search then only has to expand past b.
    if (r.fb > r.fa) {
        std::swap(r.a, r.b);
        std::swap(r.fa, r.fb);
    }
    r.c = r.b + GOLD * (r.b - r.a);
    r.fc = lineFunction(r.c);
    // A cost that is not a number makes this comparison false and so ends the loop as well.
    for (int expansion = 0; r.fb > r.fc && expansion < maxExpansions; ++expansion) {
        const double q0 = (r.b - r.a) * (r.fb - r.fc);
        const double q1 = (r.b - r.c) * (r.fb - r.fa);
        // Vertex of the parabola through a, b and c; TINY keeps the divisor from zero when the
        // points are collinear. For the cost (x - 3)^2 from 0 and 1, c is 2.618 and u comes out as
        // 3; the loop then ends with the bracket 2.618, 3, 3.618.
        double u = r.b - ((r.b - r.c) * q1 - (r.b - r.a) * q0)
                             / (2.0 * withSign(std::max(std::fabs(q1 - q0), TINY), q1 - q0));
        // Caps a parabolic jump at 100 times the last interval, since a nearly flat parabola can
        // put its vertex very far away.
        const double ulim = r.b + GLIMIT * (r.c - r.b);
        double fu;
        // The vertex lies between b and c: a cost below fc brackets the minimum in b..c, a cost
        // above fb brackets it in a..u, and anything else falls back to a golden step.
        if ((r.b - u) * (u - r.c) > 0.0) {
            fu = lineFunction(u);
            if (fu < r.fc) {
                r.a = r.b;
                r.b = u;
                r.fa = r.fb;
                r.fb = fu;
                return r;
            }
            if (fu > r.fb) {
                r.c = u;
                r.fc = fu;
                return r;
            }
            u = r.c + GOLD * (r.c - r.b);
            fu = lineFunction(u);
        } else if ((r.c - u) * (u - ulim) > 0.0) {
            fu = lineFunction(u);
            if (fu < r.fc) {
                r.b = r.c;
                r.c = u;
                u = r.c + GOLD * (r.c - r.b);
                r.fb = r.fc;
                r.fc = fu;
                fu = lineFunction(u);
            }
        } else if ((u - ulim) * (ulim - r.c) >= 0.0) {
            u = ulim;
            fu = lineFunction(u);
        } else {
            u = r.c + GOLD * (r.c - r.b);
            fu = lineFunction(u);
        }
        // Drops the oldest point and slides the window one step downhill.
        r.a = r.b;
        r.b = r.c;
        r.c = u;
        r.fa = r.fb;
        r.fb = r.fc;
        r.fc = fu;
    }
    return r;
}

// Narrows a bracket by parabolic steps where they behave well and golden-section steps otherwise.
// x is the best point so far, w the second best and v the previous w; low and high enclose the
// minimum.
double brent(double ax, double bx, double cx, double tol, double& xmin)
{
    constexpr int ITMAX = 100;
    constexpr double CGOLD = 0.381966;
    constexpr double ZEPS = 1e-10;
    double low = std::min(ax, cx);
    double high = std::max(ax, cx);
    double x = bx, w = bx, v = bx;
    double fx = lineFunction(x);
    double fw = fx, fv = fx;
    double d = 0.0;
    double e = 0.0;
    for (int iteration = 1; iteration <= ITMAX; ++iteration) {
        const double xm = 0.5 * (low + high);
        // ZEPS keeps the tolerance above zero when the minimum lies at x = 0, where the relative
        // part vanishes.
        const double tol1 = tol * std::fabs(x) + ZEPS;
        const double tol2 = 2.0 * tol1;
        if (std::fabs(x - xm) <= (tol2 - 0.5 * (high - low))) {
            xmin = x;
            return fx;
        }
        bool golden = true;
        // e holds the step before last. It starts at 0, so the first pass is always golden.
        if (std::fabs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0)
                p = -p;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            // Refuses a parabolic step that is not below half the step before last or that leaves
            // the bracket; golden then stays true.
            if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (low - x)
                  || p >= q * (high - x))) {
                d = p / q;
                const double u = x + d;
                if (u - low < tol2 || high - u < tol2)
                    d = withSign(tol1, xm - x);
                golden = false;
            }
        }
        if (golden) {
            // Steps into the larger part: with low 2.618, x 3 and high 3.618, e is 0.618 and d
            // about 0.236.
            e = x >= xm ? low - x : high - x;
            d = CGOLD * e;
        }
        // Never samples closer to x than tol1, where differences in cost would be mostly rounding.
        const double u = std::fabs(d) >= tol1 ? x + d : x + withSign(tol1, d);
        const double fu = lineFunction(u);
        if (fu <= fx) {
            if (u >= x)
                low = x;
            else
                high = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x)
                low = u;
            else
                high = u;
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    // Running out of steps is not treated as failure: the best point found is still returned.
    std::cout << "brent: too many iterations!";
    xmin = x;
    return fx;
}

// Moves params to the minimum along direction (which becomes the step taken)
// and returns the cost there.
double lineMinimize(int n, double* params, double* direction, MatchingUtils::CostFunction cost,
                    void* data)
{
    // The start and direction are copied because params and direction are overwritten below, while
    // the line search still needs the original line.
    g_line.n = n;
    g_line.start.assign(params, params + n);
    g_line.direction.assign(direction, direction + n);
    g_line.cost = cost;
    g_line.data = data;
    const Bracket bracket = bracketMinimum(0.0, 1.0);
    double xmin = 0.0;
    const double fret = brent(bracket.a, bracket.b, bracket.c, 2.0e-4, xmin);
    for (int j = 0; j < n; ++j) {
        // Scaling by xmin leaves the actual displacement in direction, which powell later stores
        // as a new search direction.
        direction[j] *= xmin;
        params[j] += direction[j];
    }
    return fret;
}

} // namespace

namespace MatchingUtils {

double powell(int n, double* params, CostFunction cost, void* data)
{
    constexpr int ITMAX = 200;
    constexpr double FTOL = 2.0e-4;
    if (n <= 0)
        return cost(n, params, data);
    const std::size_t size = static_cast<std::size_t>(n);
    // Unlike pt, which moves on with every iteration, this copy stays fixed so that a failed
    // search can be undone.
    const std::vector<double> start(params, params + n);
    // Directions as columns: xi[i][j] is component i of direction j.
    std::vector<std::vector<double>> xi(size, std::vector<double>(size, 0.0));
    for (std::size_t i = 0; i < size; ++i)
        xi[i][i] = 1.0;
    std::vector<double> pt(params, params + n), ptt(size), xit(size);

    auto restoreStart = [&] {
        std::copy(start.begin(), start.end(), params);
        return cost(n, params, data);
    };

    double fret = cost(n, params, data);
    // A start without a finite cost ends the search before params are touched.
    if (!std::isfinite(fret))
        return fret;
    for (int iteration = 1;; ++iteration) {
        const double fp = fret;
        int ibig = 0;
        double del = 0.0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                xit[j] = xi[j][i];
            const double fptt = fret;
            fret = lineMinimize(n, params, xit.data(), cost, data);
            // Remembers which direction changed the cost most in this sweep; it is the candidate
            // for replacement.
            if (std::fabs(fptt - fret) > del) {
                del = std::fabs(fptt - fret);
                ibig = i;
            }
        }
        // Has to come before the convergence test, which a cost that is not a number could never
        // pass.
        if (!std::isfinite(fret))
            return restoreStart();
        // Relative test on the whole sweep; <= lets a cost of exactly zero before and after count
        // as converged.
        if (2.0 * std::fabs(fp - fret) <= FTOL * (std::fabs(fp) + std::fabs(fret)))
            return fret;
        if (iteration == ITMAX) {
            std::cout << "Powell: maximum iterations exceeded! " << "Non-optimal solution found\n";
            return restoreStart();
        }
        for (int j = 0; j < n; ++j) {
            // Extrapolates the sweep's total move by the same distance again: from 1 to 3 gives 5.
            // xit receives the move itself as a possible new direction.
            ptt[j] = 2.0 * params[j] - pt[j];
            xit[j] = params[j] - pt[j];
            pt[j] = params[j];
        }
        const double fptt = cost(n, ptt.data(), data);
        if (fptt < fp) {
            const double t = 2.0 * (fp - 2.0 * fret + fptt) * (fp - fret - del) * (fp - fret - del)
                             - del * (fp - fptt) * (fp - fptt);
            // The new direction is taken only if the extrapolated point improves on the sweep's
            // start and the gain did not come mainly from one direction.
            if (t < 0.0) {
                fret = lineMinimize(n, params, xit.data(), cost, data);
                for (int j = 0; j < n; ++j) {
                    // The last direction fills the slot of the dropped one, and the new one goes
                    // last.
                    xi[j][ibig] = xi[j][n - 1];
                    xi[j][n - 1] = xit[j];
                }
            }
        }
    }
}

// Projects p onto the triangle's plane, then uses the projection's position along each edge to
// keep it, move it to an edge or pick a corner. out must not be the same object as a, b or c,
// which are read after it is written.
void ClosestTrianglePoint(const Vector3d& p, Vector3d& out, const Vector3d& a, const Vector3d& b,
                          const Vector3d& c)
{
    Vector3d normal = (b - a) * (c - b);
    normal.normalize();
    out = p - normal * ((p - a) ^ normal);

    // Position of the foot of the perpendicular on an edge: 0 at from, 1 at to.
    const auto parameter = [](const Vector3d& point, const Vector3d& from, const Vector3d& to) {
        const Vector3d edge = to - from;
        return static_cast<float>(((point - from) ^ edge) / edge.length2());
    };
    const float tab = parameter(out, a, b);
    const float tbc = parameter(out, b, c);
    const float tca = parameter(out, c, a);
    const auto inRange = [](float t) { return t >= 0.0f && t <= 1.0f; };

    if (inRange(tab)) {
        if (!(inRange(tbc) && inRange(tca)))
            out = a + (b - a) * static_cast<double>(tab);
    } else if (inRange(tbc)) {
        out = b + (c - b) * static_cast<double>(tbc);
    } else if (inRange(tca)) {
        out = c + (a - c) * static_cast<double>(tca);
    } else if (tab > 1.0f && tbc < 0.0f) {
        // With a (0,0,0), b (1,0,0), c (0,1,0) and a projection (2,-1,0), tab is 2 and tbc is -1,
        // so b is chosen.
        out = b;
    } else if (tab < 0.0f && tca > 1.0f) {
        out = a;
    } else {
        out = c;
    }
}

double random()
{
    if (g_seed <= 0 || g_last == 0) {
        g_seed = std::max(-g_seed, 1);
        // Advances 40 times: the first 8 values only warm the generator up, the other 32 fill the
        // table from the top down.
        for (int j = NTAB + 7; j >= 0; --j) {
            advance(g_seed);
            if (j < NTAB)
                g_table[j] = g_seed;
        }
        g_last = g_table[0];
    }
    advance(g_seed);
    // The previous output picks the slot to hand out next, and the fresh state refills it; this
    // breaks up the correlation between successive values.
    const int j = g_last / NDIV;
    g_last = g_table[j];
    g_table[j] = g_seed;
    return std::min(AM * g_last, RNMX);
}

double gaussRandom(double mean, double sigma)
{
    if (g_haveCachedGauss) {
        g_haveCachedGauss = false;
        // The cached deviate is stored unscaled, so the mean and sigma of this call apply to it.
        return g_cachedGauss * sigma + mean;
    }
    double x1, x2, rsq;
    do {
        x1 = 2.0 * random() - 1.0;
        x2 = 2.0 * random() - 1.0;
        // Keeps points strictly inside the unit circle; zero is rejected because the logarithm and
        // the division below need a positive value. For x1 = x2 = 0.5, rsq is 0.5, fac about 1.665
        // and both deviates about 0.833.
        rsq = x1 * x1 + x2 * x2;
    } while (rsq >= 1.0 || rsq == 0.0);
    const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
    g_cachedGauss = x1 * fac;
    g_haveCachedGauss = true;
    return x2 * fac * sigma + mean;
}

void initRandom()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The clock's value scaled into a negative seed that fits an int; a seed
    // of 0 would be turned into 1 by the generator anyway.
    const long long scaled = static_cast<long long>(std::rand()) * 10000LL % IM;
    // A seed of zero or below makes the next draw rebuild the table, which the discarded random()
    // call does at once.
    g_seed = -static_cast<int>(scaled);
    random();
}

} // namespace MatchingUtils
