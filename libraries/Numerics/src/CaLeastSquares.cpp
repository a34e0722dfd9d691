/*
 * Runs a non-linear least-squares fit and reports how it ended. compute() starts at the parameter
 * vector, lets MINPACK call back into the subclass through two static functions and leaves the
 * solution in that same vector, so a second run continues from the first. It then derives the
 * error figures from the final residuals; the stop code is turned into text on request.
 * checkJacobian() is a separate test of a subclass's derivatives at the current parameters and
 * does not change them.
 */
#include "CaLeastSquares.h"

#include <cminpack.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>

const double CaLeastSquares::EPSMCH = 2.220446049250313e-16;

namespace {

// A negative int cast directly to size_t would become a huge size; here -1 gives 0.
std::size_t count(int value)
{
    return static_cast<std::size_t>(std::max(value, 0));
}

// The working storage of one minimisation, taken in one allocation: the
// doubles first, the pivot indices in the space behind them. A thread's stack
// is too small for the Jacobian of a large point set.
class Workspace
{
public:
    // The arrays of doubles use 2m + 5n + mn elements, which leaves 2n doubles of space for the n
    // pivot indices. For m = 10 and n = 3, 71 doubles are allocated, 65 are handed out and 6
    // remain for three ints.
    Workspace(std::size_t m, std::size_t n)
        : m_buffer(new double[2 * m + 6 * n + m * n + n]())
    {
        double* next = m_buffer.get();
        fvec = take(next, m);
        diag = take(next, n);
        fjac = take(next, m * n);
        qtf = take(next, n);
        wa1 = take(next, n);
        wa2 = take(next, n);
        wa3 = take(next, n);
        wa4 = take(next, m);
        ipvt = reinterpret_cast<int*>(next);
        std::uninitialized_fill_n(ipvt, n, 0);
    }

    double* fvec;
    double* diag;
    double* fjac;
    double* qtf;
    double* wa1;
    double* wa2;
    double* wa3;
    double* wa4;
    int* ipvt;

private:
    // Returns the current position and moves next past the block, so the order of the calls fixes
    // the layout.
    static double* take(double*& next, std::size_t size)
    {
        double* start = next;
        next += size;
        return start;
    }

    std::unique_ptr<double[]> m_buffer;
};

} // namespace

// Parameters start at 0 and weights at 1. Both tolerances start at the square root of the machine
// epsilon, about 1.5e-8.
CaLeastSquares::CaLeastSquares(int m, int n)
    : m_m(m),
      m_n(n),
      m_params(count(n), 0.0),
      m_weights(count(m), 1.0),
      m_ftol(std::sqrt(EPSMCH)),
      m_xtol(std::sqrt(EPSMCH))
{
}

CaLeastSquares::~CaLeastSquares() = default;

bool CaLeastSquares::useJacobian() const
{
    return haveJacobian() && m_useJacobian;
}

bool CaLeastSquares::haveJacobian() const
{
    return false;
}

int CaLeastSquares::jacobian(int, int, const double*, double*, int, int*)
{
    return -1;
}

// MINPACK passes the flag by value and reads the return value, while fcn() gets a pointer. Only
// what fcn() writes to the flag is passed on and its own return value is dropped; a negative flag
// ends the minimisation.
int CaLeastSquares::residualCallback(void* self, int m, int n, const double* x, double* fvec,
                                     int iflag)
{
    int flag = iflag;
    static_cast<CaLeastSquares*>(self)->fcn(m, n, x, fvec, &flag);
    return flag;
}

int CaLeastSquares::derivativeCallback(void* self, int m, int n, const double* x, double* fvec,
                                       double* fjac, int ldfjac, int iflag)
{
    auto* fit = static_cast<CaLeastSquares*>(self);
    int flag = iflag;
    // Flag 2 asks for the Jacobian and 1 for the residuals. The 0 of a progress call also lands in
    // the residual branch, which just recomputes them at the same x.
    if (iflag == 2)
        fit->jacobian(m, n, x, fjac, ldfjac, &flag);
    else
        fit->fcn(m, n, x, fvec, &flag);
    return flag;
}

void CaLeastSquares::compute()
{
    const std::size_t m = count(m_m);
    const std::size_t n = count(m_n);
    Workspace work(m, n);
    // Guards the evaluation limit against overflow for absurd settings.
    const long long limit = static_cast<long long>(m_n + 1) * m_maxIterations;
    // One finite-difference Jacobian costs n evaluations, hence the factor n + 1: three parameters
    // and 300 iterations allow 1200 calls.
    const int maxfev = static_cast<int>(std::min<long long>(limit, 1000000000LL));

    // Fills the residuals at the start estimate, so the error figures below have something to work
    // on even when MINPACK rejects its input without iterating.
    int flag = 3;
    fcn(m_m, m_n, m_params.data(), work.fvec, &flag);

    int nfev = 0;
    const double gtol = 0.0;
    // Mode 1 lets MINPACK scale the parameters itself, so diag needs no input values.
    const int mode = 1;
    const double factor = 100.0;
    // A positive nprint makes MINPACK also call back with flag 0 between iterations, where a
    // subclass can stop the run too.
    const int nprint = 1;
    if (useJacobian()) {
        int njev = 0;
        m_stopCondition = lmder(&CaLeastSquares::derivativeCallback, this, m_m, m_n, m_params.data(),
                                work.fvec, work.fjac, m_m, m_ftol, m_xtol, gtol, maxfev, work.diag,
                                mode, factor, nprint, &nfev, &njev, work.ipvt, work.qtf, work.wa1,
                                work.wa2, work.wa3, work.wa4);
    } else {
        m_stopCondition = lmdif(&CaLeastSquares::residualCallback, this, m_m, m_n, m_params.data(),
                                work.fvec, m_ftol, m_xtol, gtol, maxfev, EPSMCH, work.diag, mode,
                                factor, nprint, &nfev, work.fjac, m_m, work.ipvt, work.qtf, work.wa1,
                                work.wa2, work.wa3, work.wa4);
    }

    double squares = 0.0;
    double absolutes = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        squares += work.fvec[i] * work.fvec[i];
        absolutes += std::fabs(work.fvec[i]);
    }
    // Divides by m, not by the degrees of freedom m - n: residuals 1, -1 and 2 give a variance of
    // 2 and a mean error of about 1.33.
    m_variance = squares / m_m;
    m_meanError = absolutes / m_m;
}

CaLeastSquares::StopCondition CaLeastSquares::getStopCondition() const
{
    // A run stopped by a callback leaves a negative code, which becomes Unknown just like the
    // initial value before the first compute().
    if (m_stopCondition >= ImproperInput && m_stopCondition <= GtolTooSmall)
        return static_cast<StopCondition>(m_stopCondition);
    return Unknown;
}

std::string CaLeastSquares::getStopConditionString() const
{
    char text[256];
    switch (getStopCondition()) {
    case ImproperInput:
        std::snprintf(text, sizeof text, "Improper input parameters.");
        break;
    case FtolReached:
        std::snprintf(text, sizeof text,
                      "The relative error in the sum of squares is at most ftol. (ftol=%.8lg)",
                      m_ftol);
        break;
    case XtolReached:
        std::snprintf(text, sizeof text,
                      "The relative error between x and the solution is at most xtol. (xtol=%.8lg)",
                      m_xtol);
        break;
    case FtolAndXtolReached:
        std::snprintf(text, sizeof text,
                      "The relative error in the sum of squares is at most ftol AND the relative "
                      "error between x and the solution is at most xtol. (ftol=%.8lg, xtol=%.8lg)",
                      m_ftol, m_xtol);
        break;
    case GtolReached:
        // compute() passes a constant gtol of 0, so there is no member to print here.
        std::snprintf(text, sizeof text, "GTOL reached. (gtol=%.8lg)", 0.0);
        break;
    case TooManyCalls:
        std::snprintf(text, sizeof text,
                      "Number of calls to fcn has reached or exceeded the limit. (%d)",
                      m_maxIterations);
        break;
    case FtolTooSmall:
        std::snprintf(text, sizeof text,
                      "FTOL is too small, no further reduction in the sum of squares is possible. "
                      "(ftol=%.8lg)",
                      m_ftol);
        break;
    case XtolTooSmall:
        std::snprintf(text, sizeof text,
                      "XTOL is too small, no further reduction in the sum of squares is possible. "
                      "(xtol=%.8lg)",
                      m_xtol);
        break;
    case GtolTooSmall:
        std::snprintf(text, sizeof text,
                      "GTOL is too small, no further reduction in the sum of squares is possible. "
                      "(gtol=%.8lg)",
                      0.0);
        break;
    default:
        std::snprintf(text, sizeof text, "Unknown return code.");
        break;
    }
    return text;
}

void CaLeastSquares::getStopConditionString(char* buffer, std::size_t size) const
{
    if (!buffer || size == 0)
        return;
    const std::string text = getStopConditionString();
    // One byte is kept for the final 0: a size of 5 leaves four characters of text.
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

namespace {

// A stride of m walks along one row of a matrix stored by columns: with m = 4 and three
// parameters, row 1 consists of elements 1, 5 and 9.
void printList(std::ostream& out, const double* values, std::size_t count, std::size_t stride = 1)
{
    for (std::size_t i = 0; i < count; ++i)
        out << (i ? ", " : "") << values[i * stride];
}

} // namespace

bool CaLeastSquares::checkJacobian()
{
    if (!haveJacobian())
        return false;
    const std::size_t m = count(m_m);
    const std::size_t n = count(m_n);
    std::vector<double> fvec(m), fvecp(m), fjac(m * n), xp(n), err(m);

    int flag = 1;
    fcn(m_m, m_n, m_params.data(), fvec.data(), &flag);
    // chkder works in two steps. Mode 1 only derives a neighbouring point xp from the parameters;
    // fcn() must then be evaluated there before mode 2 can compare the change of the residuals
    // with the Jacobian and fill err.
    chkder(m_m, m_n, m_params.data(), fvec.data(), fjac.data(), m_m, xp.data(), fvecp.data(), 1,
           err.data());
    flag = 2;
    jacobian(m_m, m_n, m_params.data(), fjac.data(), m_m, &flag);
    flag = 1;
    fcn(m_m, m_n, xp.data(), fvecp.data(), &flag);
    chkder(m_m, m_n, m_params.data(), fvec.data(), fjac.data(), m_m, xp.data(), fvecp.data(), 2,
           err.data());

    // chkder relates the change to the size of the residuals, so a row where either value is
    // practically 0 gives no usable measure and is left out.
    auto negligible = [&](std::size_t i) {
        return std::fabs(fvec[i]) < EPSMCH || std::fabs(fvecp[i]) < EPSMCH;
    };
    bool wrong = false;
    // chkder rates a row from 0 (wrong) to 1 (right); below 0.75 it is reported.
    for (std::size_t i = 0; i < m; ++i)
        wrong = wrong || (!negligible(i) && err[i] < 0.75);
    if (!wrong)
        return false;

    std::cout << "Jacobian Error\n";
    std::cout << "  Estimate: [";
    printList(std::cout, m_params.data(), n);
    std::cout << "]\n";
    std::cout << "  Value:    [";
    printList(std::cout, fvec.data(), m);
    std::cout << "]\n";
    for (std::size_t i = 0; i < m; ++i) {
        std::cout << "  [" << std::setw(2) << i;
        if (negligible(i)) {
            std::cout << "]:  close to zero - ignored\n";
            continue;
        }
        std::cout << "]: J=[";
        printList(std::cout, fjac.data() + i, n, m);
        std::cout << "] ERR=" << err[i] << "\n";
    }
    std::cout.flush();
    return true;
}
