#pragma once

#include <QMap>
#include <QString>
#include <QVector>

#include <cstdint>

namespace krv::test {

// What the B-scans of a synthetic export show.
enum class RetinaKind {
    TwoBands, // two bright bands over speckle
    Human,    // layered retina with a foveal pit
    Mouse,    // thinner layers, no pit
    Drusen,   // human retina with a bump of the pigment epithelium over a flat BM
};

// How bright the bands of a layered retina are against each other, and what
// its noise looks like.
enum class RetinaContrast {
    // The first synthetic retina: even steps between the bands and coarse
    // multiplicative speckle. The lower edge of the ISe band is drawn as
    // strong as the BM edge, so that with speckle BM can lock onto it: a hard
    // case the steps' weights were not made for.
    Hard,
    // Like the averaged B-scans of a device: the RPE/BM complex is the
    // brightest band, the lower edge of the ISe band is about half as strong
    // as the BM edge (8-bit steps of -22 against -43, as on annotated device
    // scans), the choroid under BM is bright and fades with depth, and the
    // noise is fine-grained speckle of a few grey levels.
    Realistic,
};

// A layered retina of piecewise-constant bands: vitreous, RNFL, GCL/IPL,
// INL, ONL, the ISe band, a gap, RPE (with druse material under it in the
// drusen variant) and choroid. Every boundary has the polarity its cost
// function looks for. Lengths in millimetres unless said otherwise.
struct RetinaShape
{
    RetinaKind kind = RetinaKind::TwoBands;
    RetinaContrast contrast = RetinaContrast::Hard;
    // Speckle and noise from the export's seed, as the contrast describes.
    bool noise = false;
    // Centre of the foveal pit as fractional (A-scan, B-scan) indices;
    // negative: the middle of the scan. Human and drusen only.
    double pitAScan = -1.0;
    double pitBScan = -1.0;
    double pitSigma = 0.6;
    // Share of the inner layers' thickness that the pit removes at its centre;
    // the ONL thickens by a fifth of it.
    double pitShare = 0.7;
    // The druse: centre as fractional (A-scan, B-scan) indices, its height
    // in micrometres and its radius (Gaussian sigma).
    double drusenAScan = 32.0;
    double drusenBScan = 2.0;
    double drusenHeight = 60.0;
    double drusenSigma = 0.25;
    // The eye's curvature and a tilt across the B-scans, in micrometres of
    // depth per millimetre (tilt) and per square millimetre (curvature) from
    // the middle B-scan, deeper with positive values. They describe the
    // retina, not the scan: a volume with B-scans twice as far apart sees
    // the boundaries move twice as many rows from one B-scan to the next.
    double tiltAcrossBScans = 0.0;
    double curvatureAcrossBScans = 0.0;
};

// Where one A-scan lies in the scan.
struct RetinaSample
{
    int aScan = 0;
    int bScan = 0;
    int aScans = 1;
    int bScans = 1;
    double lateralSpacing = 0.01; // between A-scans
    double bScanSpacing = 0.1;    // between B-scans
    bool circle = false;
};

// The boundaries of one A-scan: per layer id ("ILM", "GCL", "INL", "ONL",
// "ISe", "IRPE", "BM") the first row of the band below the boundary.
using RetinaColumn = QMap<QString, int>;

// The pit centre in (A-scan, B-scan) indices for a scan of this size.
void retinaPitCentre(const RetinaShape& retina, int aScans, int bScans, double& aScan,
                     double& bScan);

// The layer ids of the truth, top down.
const QVector<QString>& retinaLayerIds();

RetinaColumn retinaColumn(const RetinaShape& retina, const RetinaSample& sample, int rows,
                          double axialSpacing);

// The noise-free intensities of an A-scan with these boundaries, one per
// row.
QVector<int> retinaIntensities(const RetinaColumn& column, int rows, RetinaContrast contrast);

} // namespace krv::test
