#pragma once

#include "krvNumericsExport.h"

#include <cstddef>
#include <string>
#include <vector>

// The base of the non-linear least-squares fits: m residuals, n parameters,
// minimised by MINPACK's Levenberg-Marquardt routines. A subclass supplies the
// residuals (fcn) and, where it has one, an analytic Jacobian.
class KRV_NUMERICS_EXPORT CaLeastSquares
{
public:
    enum StopCondition {
        Unknown = -1,
        ImproperInput = 0,
        FtolReached = 1,
        XtolReached = 2,
        FtolAndXtolReached = 3,
        GtolReached = 4,
        TooManyCalls = 5,
        FtolTooSmall = 6,
        XtolTooSmall = 7,
        GtolTooSmall = 8
    };

    CaLeastSquares(int m, int n);
    CaLeastSquares(const CaLeastSquares&) = default;
    CaLeastSquares& operator=(const CaLeastSquares&) = default;
    virtual ~CaLeastSquares();

    // Runs the minimisation from the current parameter vector.
    virtual void compute();

    void setEstimate(int i, double value) { m_params[i] = value; }
    double getResult(int i) const { return m_params[i]; }
    void setWeight(int i, double w) { m_weights[i] = w; }

    void setFtol(double ftol) { m_ftol = ftol; }
    void setXtol(double xtol) { m_xtol = xtol; }
    void setMaxIterations(int maxIterations) { m_maxIterations = maxIterations; }
    void useJacobian(bool use) { m_useJacobian = use; }

    double getVariance() const { return m_variance; }
    double getMeanError() const { return m_meanError; }
    int getNumPoints() const { return m_m; }

    StopCondition getStopCondition() const;
    // The text of the stop condition with the tolerances it refers to.
    std::string getStopConditionString() const;
    // Writes the text into buffer, cut to size bytes including the final 0.
    void getStopConditionString(char* buffer, std::size_t size) const;

    // Compares the analytic Jacobian with finite differences; true when a row
    // is wrong (a report then goes to standard output).
    bool checkJacobian();

protected:
    static const double EPSMCH;

    virtual bool useJacobian() const;
    virtual bool haveJacobian() const;
    virtual int jacobian(int m, int n, const double* x, double* fjac, int ldfjac, int* iflag);
    virtual int fcn(int m, int n, const double* x, double* fvec, int* iflag) = 0;

    double getWeight(int i) const { return m_weights[i]; }

private:
    static int residualCallback(void* self, int m, int n, const double* x, double* fvec, int iflag);
    static int derivativeCallback(void* self, int m, int n, const double* x, double* fvec,
                                  double* fjac, int ldfjac, int iflag);

    int m_m;
    int m_n;
    std::vector<double> m_params;
    std::vector<double> m_weights;
    double m_variance = -1.0;
    double m_meanError = -1.0;
    double m_ftol;
    double m_xtol;
    int m_maxIterations = 300;
    bool m_useJacobian = false;
    int m_stopCondition = Unknown;
};
