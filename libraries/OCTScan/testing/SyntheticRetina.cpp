#include "SyntheticRetina.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace krv::test {

namespace {

const double pi = 3.14159265358979323846;

// The rows where bands begin or end that are no named boundary.
const QString kOPLStart = QStringLiteral("OPL start");
const QString kISeBandEnd = QStringLiteral("ISe band end");
const QString kRPEEnd = QStringLiteral("RPE end");

// Thicknesses in micrometres, top down.
struct Thickness
{
    double rnfl, gclIpl, inl, onl, ise, gap, rpe;
};

// The human inner bands share their 145 micrometres (and so the depth of the
// pit) in about the proportions of the layer-distance prior model away from
// the fovea, so that a search guided by the model can find them.
const Thickness kHuman{20, 70, 55, 100, 20, 20, 25};
const Thickness kMouse{15, 55, 30, 65, 12, 12, 15};

// Intensities of the bands, top down. Every named boundary keeps its
// polarity: ILM, ISe and IRPE dark above bright; GCL, INL, ONL and BM bright
// above dark.
struct Bands
{
    // opl: the lower part of the INL band, over the ONL.
    int vitreous, rnfl, gclIpl, inl, opl, onl, ise, gap, rpe, druse;
    // The last rows of druse material over BM, where BM shows as a thin
    // line; 0: none.
    int bmLine;
    // The choroid right under BM, and what it fades to with depth (rows);
    // equal values: no fading.
    int choroid, deepChoroid;
    double choroidFadeRows;
};

const Bands kHardBands{12, 175, 125, 75, 75, 35, 205, 70, 235, 150, 0, 80, 80, 1.0};
// Drusen are raised RPE: their material is nearly as bright as the RPE, and
// BM shows under them as a thin bright line.
const Bands kRealisticBands{8, 150, 112, 62, 100, 40, 180, 158, 218, 190, 210, 175, 115, 10.0};

const Bands& bandsOf(RetinaContrast contrast)
{
    return contrast == RetinaContrast::Realistic ? kRealisticBands : kHardBands;
}

// Rows of the thin BM line under druse material.
constexpr int kBMLineRows = 2;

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

// Depth of the retina's tilt and curvature across B-scans at this B-scan, in
// rows; 0 for a circle, which has no B-scan axis.
double tiltAcrossBScans(const RetinaShape& retina, const RetinaSample& sample, double axialSpacing)
{
    if (sample.circle || (retina.tiltAcrossBScans == 0.0 && retina.curvatureAcrossBScans == 0.0))
        return 0.0;
    const double z = (sample.bScan - 0.5 * (sample.bScans - 1)) * sample.bScanSpacing;
    return (retina.tiltAcrossBScans * z + retina.curvatureAcrossBScans * z * z)
           / (axialSpacing * 1000.0);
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
    const int bm = static_cast<int>(std::lround(rows * (mouse ? 0.55 : 0.72) + undulation(sample, rows)
                                                + tiltAcrossBScans(retina, sample, axialSpacing)));
    column["BM"] = bm;
    const int rpeEnd = bm - static_cast<int>(std::lround(druse / (axialSpacing * 1000.0)));
    column[kRPEEnd] = rpeEnd;
    column["IRPE"] = rpeEnd - rowsOf(t.rpe, axialSpacing);
    column[kISeBandEnd] = column["IRPE"] - rowsOf(t.gap, axialSpacing);
    column["ISe"] = column[kISeBandEnd] - rowsOf(t.ise, axialSpacing);
    column["ONL"] = column["ISe"] - rowsOf(t.onl * onl, axialSpacing);
    column["INL"] = column["ONL"] - rowsOf(t.inl * inner, axialSpacing);
    // The outer plexiform layer: the lower two fifths of the INL band.
    const int inlRows = column["ONL"] - column["INL"];
    column[kOPLStart] = inlRows < 2 ? column["ONL"] : column["ONL"] - std::max(1, inlRows * 2 / 5);
    column["GCL"] = column["INL"] - rowsOf(t.gclIpl * inner, axialSpacing);
    column["ILM"] = column["GCL"] - rowsOf(t.rnfl * inner, axialSpacing);
    return column;
}

QVector<int> retinaIntensities(const RetinaColumn& column, int rows, RetinaContrast contrast)
{
    const Bands& bands = bandsOf(contrast);
    // Each band ends where the next begins, top down.
    const std::pair<int, int> ends[] = {
        {column.value("ILM"), bands.vitreous}, {column.value("GCL"), bands.rnfl},
        {column.value("INL"), bands.gclIpl},   {column.value(kOPLStart), bands.inl},
        {column.value("ONL"), bands.opl},      {column.value("ISe"), bands.onl},
        {column.value(kISeBandEnd), bands.ise},
        {column.value("IRPE"), bands.gap},     {column.value(kRPEEnd), bands.rpe},
    };
    const int bm = column.value("BM");
    const int rpeEnd = column.value(kRPEEnd);
    QVector<int> values(rows);
    int band = 0;
    for (int row = 0; row < rows; ++row) {
        while (band < static_cast<int>(std::size(ends)) && row >= ends[band].first)
            ++band;
        if (band < static_cast<int>(std::size(ends))) {
            values[row] = ends[band].second;
        } else if (row < bm) {
            const bool line = bands.bmLine != 0 && row >= std::max(rpeEnd, bm - kBMLineRows);
            values[row] = line ? bands.bmLine : bands.druse;
        } else {
            const double fade = std::exp(-(row - bm) / bands.choroidFadeRows);
            values[row] = static_cast<int>(
                std::lround(bands.deepChoroid + (bands.choroid - bands.deepChoroid) * fade));
        }
    }
    return values;
}

} // namespace krv::test
