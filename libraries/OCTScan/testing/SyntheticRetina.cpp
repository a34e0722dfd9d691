#include "SyntheticRetina.h"

#include <algorithm>
#include <cmath>

namespace krv::test {

namespace {

const double pi = 3.14159265358979323846;

// The end rows of the two bands whose lower edge is no named boundary.
const QString kISeBandEnd = QStringLiteral("ISe band end");
const QString kRPEEnd = QStringLiteral("RPE end");

// Thicknesses in micrometres, top down.
struct Thickness
{
    double rnfl, gclIpl, inl, onl, ise, gap, rpe;
};

const Thickness kHuman{40, 70, 35, 100, 20, 20, 25};
const Thickness kMouse{15, 55, 30, 65, 12, 12, 15};

// Intensities of the bands, top down. Every named boundary keeps its
// polarity: ILM, ISe and IRPE dark above bright; GCL, INL, ONL and BM bright
// above dark.
enum Intensity : int {
    kVitreous = 12,
    kRNFL = 175,
    kGCLIPL = 125,
    kINL = 75,
    kONL = 35,
    kISe = 205,
    kGap = 70,
    kRPE = 235,
    kDruse = 150,
    kChoroid = 80,
};

double gaussian(double dx, double dz, double sigma)
{
    return std::exp(-(dx * dx + dz * dz) / (2.0 * sigma * sigma));
}

int rowsOf(double micrometres, double axialSpacing)
{
    return std::max(1, static_cast<int>(std::lround(micrometres / (axialSpacing * 1000.0))));
}

// Smooth undulation and tilt, in rows, across A-scans and B-scans.
double undulation(const RetinaSample& sample, int rows)
{
    const double u = static_cast<double>(sample.aScan) / std::max(1, sample.aScans);
    const double v = static_cast<double>(sample.bScan) / std::max(1, sample.bScans);
    if (sample.circle)
        return rows * 0.02 * std::sin(2 * pi * u + 0.4 * v);
    return rows * 0.02 * std::sin(2 * pi * 0.6 * u + pi * v) + rows * 0.02 * (u - 0.5);
}

// Gaussian weight of the sample around a centre given in indices.
double weightAt(const RetinaSample& sample, double aScan, double bScan, double sigma)
{
    return gaussian((sample.aScan - aScan) * sample.lateralSpacing,
                    (sample.bScan - bScan) * sample.bScanSpacing, sigma);
}

} // namespace

void retinaPitCentre(const RetinaShape& retina, int aScans, int bScans, double& aScan,
                     double& bScan)
{
    aScan = retina.pitAScan >= 0.0 ? retina.pitAScan : (aScans - 1) * 0.5;
    bScan = retina.pitBScan >= 0.0 ? retina.pitBScan : (bScans - 1) * 0.5;
}

const QVector<QString>& retinaLayerIds()
{
    static const QVector<QString> ids{"ILM", "GCL", "INL", "ONL", "ISe", "IRPE", "BM"};
    return ids;
}

RetinaColumn retinaColumn(const RetinaShape& retina, const RetinaSample& sample, int rows,
                          double axialSpacing)
{
    const bool mouse = retina.kind == RetinaKind::Mouse;
    const Thickness& t = mouse ? kMouse : kHuman;

    double pitA = 0.0;
    double pitB = 0.0;
    retinaPitCentre(retina, sample.aScans, sample.bScans, pitA, pitB);
    const double pit = mouse || sample.circle ? 0.0 : weightAt(sample, pitA, pitB, retina.pitSigma);
    const double inner = 1.0 - retina.pitShare * pit;
    const double onl = 1.0 + 0.2 * retina.pitShare * pit;
    const double druse = retina.kind == RetinaKind::Drusen && !sample.circle
                             ? retina.drusenHeight
                                   * weightAt(sample, retina.drusenAScan, retina.drusenBScan,
                                              retina.drusenSigma)
                             : 0.0;

    // From the flat BM upwards, so that every band keeps at least one row.
    RetinaColumn column;
    const int bm = static_cast<int>(std::lround(rows * (mouse ? 0.55 : 0.72) + undulation(sample, rows)));
    column["BM"] = bm;
    const int rpeEnd = bm - static_cast<int>(std::lround(druse / (axialSpacing * 1000.0)));
    column[kRPEEnd] = rpeEnd;
    column["IRPE"] = rpeEnd - rowsOf(t.rpe, axialSpacing);
    column[kISeBandEnd] = column["IRPE"] - rowsOf(t.gap, axialSpacing);
    column["ISe"] = column[kISeBandEnd] - rowsOf(t.ise, axialSpacing);
    column["ONL"] = column["ISe"] - rowsOf(t.onl * onl, axialSpacing);
    column["INL"] = column["ONL"] - rowsOf(t.inl * inner, axialSpacing);
    column["GCL"] = column["INL"] - rowsOf(t.gclIpl * inner, axialSpacing);
    column["ILM"] = column["GCL"] - rowsOf(t.rnfl * inner, axialSpacing);
    return column;
}

int retinaIntensity(const RetinaColumn& column, int row)
{
    if (row < column["ILM"])
        return kVitreous;
    if (row < column["GCL"])
        return kRNFL;
    if (row < column["INL"])
        return kGCLIPL;
    if (row < column["ONL"])
        return kINL;
    if (row < column["ISe"])
        return kONL;
    if (row < column[kISeBandEnd])
        return kISe;
    if (row < column["IRPE"])
        return kGap;
    if (row < column[kRPEEnd])
        return kRPE;
    if (row < column["BM"])
        return kDruse;
    return kChoroid;
}

} // namespace krv::test
