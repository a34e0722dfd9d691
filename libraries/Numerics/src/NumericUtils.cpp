#include "NumericUtils.h"

#include "Base/Exception.h"

#include <QPolygonF>
#include <QString>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>

namespace krv {

namespace {

constexpr int randomMaximum = 32767;

std::mutex& generatorMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::minstd_rand& generator()
{
    static std::minstd_rand engine;
    return engine;
}

} // namespace

double calculateArea(const QPolygonF& polygon)
{
    if (polygon.size() < 3)
        throw krv::RuntimeException("Need at least 3 points.");
    QPolygonF ring(polygon);
    ring.append(polygon.first());
    double sum = 0.0;
    for (int i = 1; i < ring.size(); ++i)
        sum += (ring[i].x() - ring[i - 1].x()) * ((ring[i].y() + ring[i - 1].y()) * 0.5);
    return sum < 0.0 ? -sum : sum;
}

int random()
{
    std::lock_guard<std::mutex> lock(generatorMutex());
    // The top 15 bits of the 31-bit output are the better ones.
    return static_cast<int>((generator()() >> 15) & randomMaximum);
}

int maxRandom()
{
    return randomMaximum;
}

void srandom(unsigned int seed)
{
    std::lock_guard<std::mutex> lock(generatorMutex());
    generator().seed(seed);
}

template <>
int random<int>(int a, int b)
{
    const double r = random();
    const auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a));
    const double x = r * span / 32767.0;
    // Round half to even, then wrap in 32 bits as the addition does.
    const auto rounded = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::nearbyint(x)));
    return static_cast<std::int32_t>(rounded + static_cast<std::uint32_t>(a));
}

template <>
float random<float>(float a, float b)
{
    const double r = random();
    return static_cast<float>(r * (static_cast<double>(b) - static_cast<double>(a)) / 32767.0
                              + static_cast<double>(a));
}

template <>
double random<double>(double a, double b)
{
    const double r = random();
    return r * (b - a) / 32767.0 + a;
}

bool isOdd(int n)
{
    return (n & 1) != 0;
}

template <>
void svd<double>(const DynamicMatrix<double>&, DynamicMatrix<double>&, DynamicMatrix<double>&,
                 DynamicMatrix<double>&)
{
    throw krv::NotImplemented(
        QString("No implementation available for Singular Value Decomposition. (%1)")
            .arg(QString::fromUtf8(__PRETTY_FUNCTION__)));
}

DynamicVector<double> solveInhomogeneousSystem(const DynamicMatrix<double>& a,
                                               const DynamicVector<double>&)
{
    // The work matrices stay empty: the decomposition throws before it would
    // fill them, and an m x m matrix of a tall system could fail to allocate
    // before the decomposition says why nothing can be solved.
    DynamicMatrix<double> v;
    DynamicMatrix<double> s;
    DynamicMatrix<double> u;
    svd<double>(a, v, s, u);
    return DynamicVector<double>(a.columns());
}

} // namespace krv
