// The normal protocol on one curved, tilting retina as volumes of different
// B-scan distance sample it. How far a boundary moves from one B-scan to
// the next grows with the distance between them and with the retina's slope,
// which is steepest at the edges of a wide volume; the report shows, B-scan
// by B-scan, whether the outer boundaries keep up there.

#include "SparseVolumeBenchmark.h"

#include "ProtocolRun.h"
#include "ResourceUse.h"

#include "data/LayerName.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace krv::bench {

namespace {

// Every boundary within this many rows on average on every B-scan.
constexpr double kGoalRows = 1.5;

struct SparseVolume
{
    const char* name;
    int bScans;
    double extent; // millimetres from the first B-scan to the last
};

const std::vector<SparseVolume>& sparseVolumes()
{
    static const std::vector<SparseVolume> kVolumes{
        {"25_over_6mm", 25, 6.0},
        {"49_over_6mm", 49, 6.0},
        {"25_over_3mm", 25, 3.0},
    };
    return kVolumes;
}

struct Eye
{
    const char* name;
    const char* laterality;
    // The fovea from the middle of the volume, millimetres along and
    // across the B-scans.
    double foveaAlong;
    double foveaAcross;
    // Depth per millimetre across the B-scans (micrometres), on top of the
    // curvature that both eyes share.
    double tilt;
};

const std::vector<Eye>& eyes()
{
    static const std::vector<Eye> kEyes{
        {"left_off_centre", "L", -0.6, 0.7, 8.0},
        {"right_centred", "R", 0.0, 0.0, -6.0},
    };
    return kEyes;
}

// The curvature of the eye across the B-scans, micrometres of depth per
// square millimetre: at 3 mm from the middle the boundaries fall about 60
// micrometres per millimetre, 3.3 to 4.4 rows from one B-scan to the next
// 0.25 mm away.
constexpr double kCurvature = 10.0;

krv::test::ExportShape shapeOf(const SparseVolume& volume, const Eye& eye)
{
    krv::test::ExportShape shape;
    shape.bScans = volume.bScans;
    shape.aScans = kFullVolume.aScans;
    shape.rows = kFullVolume.rows;
    shape.lateralSpacing = 6.0 / (shape.aScans - 1);
    shape.bScanSpacing = volume.extent / (volume.bScans - 1);
    shape.laterality = eye.laterality;
    shape.retina.kind = krv::test::RetinaKind::Human;
    shape.retina.contrast = krv::test::RetinaContrast::Realistic;
    shape.retina.noise = true;
    shape.retina.pitAScan = 0.5 * (shape.aScans - 1) + eye.foveaAlong / shape.lateralSpacing;
    shape.retina.pitBScan = 0.5 * (shape.bScans - 1) + eye.foveaAcross / shape.bScanSpacing;
    shape.retina.tiltAcrossBScans = eye.tilt;
    shape.retina.curvatureAcrossBScans = kCurvature;
    return shape;
}

// Mean absolute error of one boundary on one B-scan, in rows; -1 where the
// boundary was not written.
double bScanError(const krv::oct::LayerMatrixPtr& layer, const QVector<int>& truth, int bScan)
{
    if (!layer || bScan >= static_cast<int>(layer->rows()) || truth.isEmpty())
        return -1.0;
    double sum = 0.0;
    const int columns = std::min(truth.size(), static_cast<int>(layer->columns()));
    for (int a = 0; a < columns; ++a)
        sum += std::abs(static_cast<int>((*layer)(bScan, a)) - truth[a]);
    return sum / columns;
}

krv::oct::LayerMatrixPtr layerOf(const OCTScanSegPtr& segmentation, const QString& id)
{
    try {
        return segmentation->getVolumeLayer(krv::oct::LayerName::getLayerNameById(id));
    } catch (const std::exception&) {
        return {};
    }
}

// How many rows the true boundary moves on average from the B-scan before.
double movement(const krv::test::ExportTruth& truth, const QString& id, int bScan)
{
    if (bScan == 0)
        return 0.0;
    const QVector<int> now = truth.bScans[bScan].layers.value(id);
    const QVector<int> before = truth.bScans[bScan - 1].layers.value(id);
    double sum = 0.0;
    for (int a = 0; a < now.size(); ++a)
        sum += std::abs(now[a] - before[a]);
    return sum / std::max(1, now.size());
}

void segmentSparse(benchmark::State& state, const SparseVolume& volume, const Eye& eye)
{
    const Protocol& normal = protocols().front();
    QTemporaryDir folder;
    krv::test::ExportTruth truth;
    {
        CapturedStdout quiet;
        truth = krv::test::writeSyntheticExport(folder.path(), shapeOf(volume, eye));
    }
    std::ostream& report = std::cerr;
    for (auto _ : state) {
        const OCTScanSegPtr segmentation = loadSegmentation(truth);
        krv::oct::SegInterface interface;
        interface.readModelAhead();
        double seconds = 0.0;
        for (const Step& step : normal.steps) {
            const Clock::time_point start = Clock::now();
            const StepOutcome outcome = runStep(interface, step, segmentation);
            seconds += secondsSince(start);
            if (!outcome.succeeded)
                report << "  " << step.name << " failed: " << outcome.failure.toStdString() << "\n";
        }
        state.SetIterationTime(seconds);

        report << "\nnormalHuman on " << volume.name << " (" << volume.bScans << " B-scans "
               << std::fixed << std::setprecision(3) << volume.extent / (volume.bScans - 1) << " mm apart), "
               << eye.name << "\n"
               << "  B-scan  ISe moves  worst boundary   ISe    BM   (mean absolute error, rows)\n";
        const QVector<QString>& ids = krv::test::retinaLayerIds();
        std::vector<krv::oct::LayerMatrixPtr> layers;
        for (const QString& id : ids)
            layers.push_back(layerOf(segmentation, id));
        double worstISe = 0.0;
        double worstBM = 0.0;
        double worstAny = 0.0;
        double worstEdge = 0.0;
        QString worstAnyId;
        const int edge = std::max(1, volume.bScans / 5);
        for (int b = 0; b < volume.bScans; ++b) {
            double worst = -1.0;
            QString worstId = "none";
            double ise = -1.0;
            double bm = -1.0;
            for (int i = 0; i < ids.size(); ++i) {
                const double error = bScanError(layers[i], truth.bScans[b].layers.value(ids[i]), b);
                if (ids[i] == "ISe")
                    ise = error;
                if (ids[i] == "BM")
                    bm = error;
                if (error > worst) {
                    worst = error;
                    worstId = ids[i];
                }
            }
            worstISe = std::max(worstISe, ise);
            worstBM = std::max(worstBM, bm);
            if (worst > worstAny) {
                worstAny = worst;
                worstAnyId = worstId + " on B-scan " + QString::number(b);
            }
            const bool atEdge = b < edge || b >= volume.bScans - edge;
            if (atEdge)
                worstEdge = std::max(worstEdge, worst);
            report << std::fixed << std::setprecision(2) << "  " << std::setw(6) << b << std::setw(11)
                   << movement(truth, "ISe", b) << "  " << std::left << std::setw(5)
                   << worstId.toStdString() << std::right << std::setw(6) << worst << "     "
                   << std::setw(6) << ise << std::setw(6) << bm << (atEdge ? "  edge" : "") << "\n";
        }
        report << "  worst B-scan mean: " << worstAny << " rows (" << worstAnyId.toStdString()
               << "); edges " << worstEdge << ", ISe " << worstISe << ", BM " << worstBM << " - "
               << (worstAny <= kGoalRows ? "every boundary within " : "NOT every boundary within ")
               << kGoalRows << " rows on every B-scan\n";
        state.counters["worst_bscan_rows"] = worstAny;
        state.counters["worst_edge_rows"] = worstEdge;
        state.counters["worst_ISe_rows"] = worstISe;
        state.counters["worst_BM_rows"] = worstBM;
    }
}

} // namespace

void registerSparseVolumeBenchmarks()
{
    for (const SparseVolume& volume : sparseVolumes()) {
        for (const Eye& eye : eyes()) {
            const std::string name = std::string("sparse/") + volume.name + "/" + eye.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&volume, &eye](benchmark::State& state) {
                                             segmentSparse(state, volume, eye);
                                         })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace krv::bench
