// The protocols on one curved, tilting retina as volumes of different
// B-scan distance sample it. How far a boundary moves from one B-scan to
// the next grows with the distance between them and with the retina's slope,
// which is steepest at the edges of a wide volume; the report shows, B-scan
// by B-scan, whether the outer boundaries keep up there, and on the drusen
// retina whether BM stays flat under the druse.

#include "SparseVolumeBenchmark.h"

#include "ProtocolRun.h"
#include "ResourceUse.h"

#include "data/LayerName.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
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

// The volumes each protocol is run on, and the prefix of their names.
struct ProtocolVolumes
{
    const char* protocol;
    const char* prefix;
    std::vector<SparseVolume> volumes;
};

const std::vector<ProtocolVolumes>& protocolVolumes()
{
    static const std::vector<ProtocolVolumes> kVolumes{
        {"normalHuman",
         "sparse/",
         {
             {"25_over_6mm", 25, 6.0},
             {"49_over_6mm", 49, 6.0},
             {"25_over_3mm", 25, 3.0},
         }},
        // 0.25, 0.346 and 0.2 mm apart, and as dense as the protocol's terms
        // were made for and twice that.
        {"drusen",
         "sparse/drusen/",
         {
             {"25_over_6mm", 25, 6.0},
             {"25_over_8.3mm", 25, 8.3},
             {"31_over_6mm", 31, 6.0},
             {"49_over_6mm", 49, 6.0},
             {"97_over_6mm", 97, 6.0},
         }},
        // 0.125 to 0.208 mm apart over the fields of a mouse scan, and the
        // very wide field and 0.25 mm apart.
        {"mouse",
         "sparse/mouse/",
         {
             {"25_over_3mm", 25, 3.0},
             {"25_over_4mm", 25, 4.0},
             {"25_over_4.35mm", 25, 4.35},
             {"25_over_5mm", 25, 5.0},
             {"25_over_6mm", 25, 6.0},
             {"25_over_8.7mm", 25, 8.7},
         }},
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
    // The druse of the drusen retina across the B-scans from the middle,
    // millimetres; along them it lies at 0.7 of the B-scan's width.
    double druseAcross;
    // The curvature across the B-scans, micrometres of depth per square
    // millimetre, deeper with positive values.
    double curvature;
};

// The curvature of the eye across the B-scans, micrometres of depth per
// square millimetre: at 3 mm from the middle the boundaries fall about 60
// micrometres per millimetre, 3.3 to 4.4 rows from one B-scan to the next
// 0.25 mm away.
constexpr double kCurvature = 10.0;

const std::vector<Eye>& eyes()
{
    static const std::vector<Eye> kEyes{
        {"left_off_centre", "L", -0.6, 0.7, 8.0, -1.5, kCurvature},
        {"right_centred", "R", 0.0, 0.0, -6.0, 0.0, kCurvature},
    };
    return kEyes;
}

// The mouse protocol also runs on retinas curved as a small eye is, rising
// toward the volume's edges (as B-scans of a mouse show it) or sinking, by
// 18 micrometres per square millimetre: 13 to 15 rows from one edge B-scan
// to the next over 8.7 mm.
const std::vector<Eye>& smallEyes()
{
    static const std::vector<Eye> kEyes{
        {"small_eye_rising", "L", 0.0, 0.0, 8.0, 0.0, -18.0},
        {"small_eye_sinking", "R", 0.0, 0.0, -8.0, 0.0, 18.0},
    };
    return kEyes;
}

// Each mouse volume with these speckle patterns.
const std::vector<std::uint64_t>& mouseSeeds()
{
    static const std::vector<std::uint64_t> kSeeds{1, 2, 3};
    return kSeeds;
}

// The worst mean error of a B-scan, in rows, over the volumes of one mouse
// geometry: on the two outermost B-scans at either edge and on any.
struct GeometryWorst
{
    int volumes = 0;
    double edges = 0.0;
    double any = 0.0;
};

std::map<std::string, GeometryWorst>& mouseWorst()
{
    static std::map<std::string, GeometryWorst> kWorst;
    return kWorst;
}

krv::test::ExportShape shapeOf(const Protocol& protocol, const SparseVolume& volume, const Eye& eye)
{
    krv::test::ExportShape shape;
    shape.bScans = volume.bScans;
    shape.aScans = kFullVolume.aScans;
    shape.rows = kFullVolume.rows;
    shape.lateralSpacing = 6.0 / (shape.aScans - 1);
    shape.bScanSpacing = volume.extent / (volume.bScans - 1);
    shape.laterality = eye.laterality;
    shape.retina.kind = protocol.retina;
    shape.retina.contrast = krv::test::RetinaContrast::Realistic;
    shape.retina.noise = true;
    shape.retina.pitAScan = 0.5 * (shape.aScans - 1) + eye.foveaAlong / shape.lateralSpacing;
    shape.retina.pitBScan = 0.5 * (shape.bScans - 1) + eye.foveaAcross / shape.bScanSpacing;
    shape.retina.drusenAScan = 0.7 * shape.aScans;
    shape.retina.drusenBScan = 0.5 * (shape.bScans - 1) + eye.druseAcross / shape.bScanSpacing;
    shape.retina.tiltAcrossBScans = eye.tilt;
    shape.retina.curvatureAcrossBScans = eye.curvature;
    return shape;
}

// Mean absolute error of one boundary on one B-scan, in rows, over the
// A-scans given; none where the boundary was not written or no A-scan is
// given.
std::optional<double> bScanError(const krv::oct::LayerMatrixPtr& layer, const QVector<int>& truth,
                                 int bScan, const std::vector<int>& aScans)
{
    if (!layer || bScan >= static_cast<int>(layer->rows()))
        return std::nullopt;
    const int columns = std::min(truth.size(), static_cast<int>(layer->columns()));
    double sum = 0.0;
    int count = 0;
    for (const int a : aScans) {
        if (a < columns) {
            sum += std::abs(static_cast<int>((*layer)(bScan, a)) - truth[a]);
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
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

// The A-scans of each B-scan whose RPE a druse lifts off BM by at least 5
// rows (20 micrometres) more than the RPE's own thickness.
std::vector<std::vector<int>> liftedAScans(const krv::test::ExportTruth& truth)
{
    std::vector<std::vector<int>> lifted(static_cast<std::size_t>(truth.bScans.size()));
    int thinnest = -1;
    for (const krv::test::BScanTruth& bScan : truth.bScans) {
        const QVector<int> bm = bScan.layers.value("BM");
        const QVector<int> irpe = bScan.layers.value("IRPE");
        for (int a = 0; a < std::min(bm.size(), irpe.size()); ++a)
            thinnest = thinnest < 0 ? bm[a] - irpe[a] : std::min(thinnest, bm[a] - irpe[a]);
    }
    for (int b = 0; b < truth.bScans.size(); ++b) {
        const QVector<int> bm = truth.bScans[b].layers.value("BM");
        const QVector<int> irpe = truth.bScans[b].layers.value("IRPE");
        for (int a = 0; a < std::min(bm.size(), irpe.size()); ++a) {
            if (bm[a] - irpe[a] >= thinnest + 5)
                lifted[static_cast<std::size_t>(b)].push_back(a);
        }
    }
    return lifted;
}

std::string figure(const std::optional<double>& value, int width)
{
    std::ostringstream text;
    text << std::setw(width);
    if (value)
        text << std::fixed << std::setprecision(2) << *value;
    else
        text << "-";
    return text.str();
}

struct Worst
{
    double rows = -1.0;
    int bScan = -1;

    void take(const std::optional<double>& value, int b)
    {
        if (value && *value > rows) {
            rows = *value;
            bScan = b;
        }
    }
};

// The protocol on a volume of this shape; title names it in the report, and
// a mouse volume's worst errors count for its geometry.
void segmentSparse(benchmark::State& state, const Protocol& protocol,
                   const krv::test::ExportShape& shape, const std::string& title,
                   const std::string& geometry)
{
    QTemporaryDir folder;
    krv::test::ExportTruth truth;
    {
        CapturedStdout quiet;
        truth = krv::test::writeSyntheticExport(folder.path(), shape);
    }
    const bool drusen = protocol.retina == krv::test::RetinaKind::Drusen;
    const std::vector<std::vector<int>> lifted = drusen ? liftedAScans(truth)
                                                        : std::vector<std::vector<int>>();
    std::ostream& report = std::cerr;
    for (auto _ : state) {
        const OCTScanSegPtr segmentation = loadSegmentation(truth);
        krv::oct::SegInterface interface;
        if (protocol.readsModelAhead)
            interface.readModelAhead();
        double seconds = 0.0;
        const PeakMemory peak;
        for (const Step& step : protocol.steps) {
            const Clock::time_point start = Clock::now();
            const StepOutcome outcome = runStep(interface, step, segmentation);
            seconds += secondsSince(start);
            if (!outcome.succeeded)
                report << "  " << step.name << " failed: " << outcome.failure.toStdString() << "\n";
        }
        const long long peakBytes = statusBytes("VmHWM");
        state.SetIterationTime(seconds);

        report << "\n" << protocol.name << " on " << title << " (" << shape.bScans << " B-scans "
               << std::fixed << std::setprecision(3) << shape.bScanSpacing << " mm apart)\n"
               << "  " << std::setprecision(2) << seconds << " s, " << std::setprecision(0)
               << peakBytes / 1e6 << " MB peak, record SHA-1 "
               << QCryptographicHash::hash(segmentation->toBase64String().toLatin1(), QCryptographicHash::Sha1)
                      .toHex()
                      .toStdString()
               << "\n"
               << "  B-scan  ISe moves  worst boundary   ISe  IRPE    BM"
               << (drusen ? "  BM under druse" : "") << "   (mean absolute error, rows)\n";
        const QVector<QString>& ids = krv::test::retinaLayerIds();
        std::vector<krv::oct::LayerMatrixPtr> layers;
        for (const QString& id : ids)
            layers.push_back(layerOf(segmentation, id));
        std::vector<int> everyAScan(static_cast<std::size_t>(shape.aScans));
        std::iota(everyAScan.begin(), everyAScan.end(), 0);
        std::vector<Worst> worstOf(static_cast<std::size_t>(ids.size()));
        Worst worstAny;
        Worst worstUnderDruse;
        QString worstAnyId;
        double worstEdge = 0.0;
        double worstOutermost = 0.0;
        const int edge = std::max(1, shape.bScans / 5);
        for (int b = 0; b < shape.bScans; ++b) {
            double worst = -1.0;
            QString worstId = "none";
            std::optional<double> ise;
            std::optional<double> irpe;
            std::optional<double> bm;
            for (int i = 0; i < ids.size(); ++i) {
                const std::optional<double> error =
                    bScanError(layers[i], truth.bScans[b].layers.value(ids[i]), b, everyAScan);
                worstOf[static_cast<std::size_t>(i)].take(error, b);
                if (ids[i] == "ISe")
                    ise = error;
                if (ids[i] == "IRPE")
                    irpe = error;
                if (ids[i] == "BM")
                    bm = error;
                if (error && *error > worst) {
                    worst = *error;
                    worstId = ids[i];
                }
            }
            if (worst > worstAny.rows) {
                worstAny.take(worst, b);
                worstAnyId = worstId;
            }
            const bool atEdge = b < edge || b >= shape.bScans - edge;
            if (atEdge)
                worstEdge = std::max(worstEdge, worst);
            if (b < 2 || b >= shape.bScans - 2)
                worstOutermost = std::max(worstOutermost, worst);
            report << std::fixed << std::setprecision(2) << "  " << std::setw(6) << b << std::setw(11)
                   << movement(truth, "ISe", b) << "  " << std::left << std::setw(5)
                   << worstId.toStdString() << std::right << std::setw(6) << worst << "     "
                   << figure(ise, 6) << figure(irpe, 6) << figure(bm, 6);
            if (drusen) {
                const std::optional<double> underDruse =
                    bScanError(layerOf(segmentation, "BM"), truth.bScans[b].layers.value("BM"), b,
                               lifted[static_cast<std::size_t>(b)]);
                worstUnderDruse.take(underDruse, b);
                report << figure(underDruse, 16);
            }
            report << (atEdge ? "  edge" : "") << "\n";
        }
        report << "  worst B-scan per boundary:";
        for (int i = 0; i < ids.size(); ++i) {
            const Worst& worst = worstOf[static_cast<std::size_t>(i)];
            report << " " << ids[i].toStdString() << " ";
            if (worst.bScan < 0) {
                report << "-";
                continue;
            }
            report << std::setprecision(2) << worst.rows << " (" << worst.bScan << ")";
            state.counters["worst_" + ids[i].toStdString() + "_rows"] = worst.rows;
        }
        report << "\n";
        if (drusen) {
            report << "  BM under the druse: worst B-scan " << worstUnderDruse.rows << " rows (B-scan "
                   << worstUnderDruse.bScan << ")\n";
            state.counters["worst_BM_under_druse_rows"] = worstUnderDruse.rows;
        }
        report << "  worst B-scan mean: " << worstAny.rows << " rows (" << worstAnyId.toStdString()
               << " on B-scan " << worstAny.bScan << "); edges " << worstEdge << " - "
               << (worstAny.rows <= kGoalRows ? "every boundary within " : "NOT every boundary within ")
               << kGoalRows << " rows on every B-scan\n";
        state.counters["worst_bscan_rows"] = worstAny.rows;
        state.counters["worst_edge_rows"] = worstEdge;
        state.counters["worst_outermost_rows"] = worstOutermost;
        if (!geometry.empty()) {
            GeometryWorst& worst = mouseWorst()[geometry];
            ++worst.volumes;
            worst.edges = std::max(worst.edges, worstOutermost);
            worst.any = std::max(worst.any, worstAny.rows);
        }
        state.counters["peak_MB"] = peakBytes / 1e6;
    }
}

// A druse about as wide as the volume, 40 micrometres high, on a retina
// without tilt or curvature at 2.7 micrometres a row (its RPE 9 rows
// thick), over 0.8 mm: B-scans 0.2 mm apart see it rise by 6 and then 3 rows
// towards its top. Where the ISe band's lower edge rivals BM (the hard
// contrast), BM must not follow the RPE up.
krv::test::ExportShape druseFillingShape(int bScans, krv::test::RetinaContrast contrast)
{
    krv::test::ExportShape shape;
    shape.bScans = bScans;
    shape.aScans = 64;
    shape.rows = 224;
    shape.axialSpacing = 0.0027;
    shape.lateralSpacing = 0.03;
    shape.bScanSpacing = 0.8 / (bScans - 1);
    shape.retina.kind = krv::test::RetinaKind::Drusen;
    shape.retina.contrast = contrast;
    shape.retina.noise = contrast == krv::test::RetinaContrast::Realistic;
    shape.retina.drusenAScan = 32.0;
    shape.retina.drusenBScan = 0.5 * (bScans - 1);
    shape.retina.drusenHeight = 40.0;
    shape.retina.drusenSigma = 0.3;
    return shape;
}

const Protocol& protocolNamed(const char* name)
{
    for (const Protocol& protocol : protocols()) {
        if (std::string(protocol.name) == name)
            return protocol;
    }
    std::abort();
}

void registerSparse(const std::string& name, const Protocol& protocol,
                    const krv::test::ExportShape& shape, const std::string& title,
                    const std::string& geometry = {})
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [&protocol, shape, title, geometry](benchmark::State& state) {
                                     segmentSparse(state, protocol, shape, title, geometry);
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

void registerSparseVolumeBenchmarks()
{
    for (const ProtocolVolumes& set : protocolVolumes()) {
        const Protocol& protocol = protocolNamed(set.protocol);
        const bool mouse = protocol.retina == krv::test::RetinaKind::Mouse;
        std::vector<Eye> setEyes = eyes();
        if (mouse)
            setEyes.insert(setEyes.end(), smallEyes().begin(), smallEyes().end());
        for (const SparseVolume& volume : set.volumes) {
            for (const Eye& eye : setEyes) {
                if (!mouse) {
                    registerSparse(std::string(set.prefix) + volume.name + "/" + eye.name, protocol,
                                   shapeOf(protocol, volume, eye),
                                   std::string(volume.name) + ", " + eye.name);
                    continue;
                }
                for (const std::uint64_t seed : mouseSeeds()) {
                    krv::test::ExportShape shape = shapeOf(protocol, volume, eye);
                    shape.seed = seed;
                    const std::string suffix = seed == 1 ? "" : "/seed_" + std::to_string(seed);
                    registerSparse(std::string(set.prefix) + volume.name + "/" + eye.name + suffix,
                                   protocol, shape,
                                   std::string(volume.name) + ", " + eye.name + ", seed "
                                       + std::to_string(seed),
                                   volume.name);
                }
            }
        }
    }
    // The mouse volumes' worst B-scans per geometry, over eyes and seeds.
    benchmark::RegisterBenchmark("sparse/mouse/summary", [](benchmark::State& state) {
        for (auto _ : state) {
            std::ostream& report = std::cerr;
            report << "\nmouse protocol, worst mean error of a B-scan (rows), over "
                   << eyes().size() + smallEyes().size() << " eyes x " << mouseSeeds().size()
                   << " seeds\n  volume            volumes  two outermost B-scans at each edge   any B-scan\n";
            for (const auto& [geometry, worst] : mouseWorst())
                report << "  " << std::left << std::setw(18) << geometry << std::right << std::setw(7)
                       << worst.volumes << std::fixed << std::setprecision(2) << std::setw(20)
                       << worst.edges << std::setw(27) << worst.any << "\n";
        }
    })->Iterations(1);
    const Protocol& drusen = protocolNamed("drusen");
    for (const int bScans : {5, 9}) {
        for (const krv::test::RetinaContrast contrast :
             {krv::test::RetinaContrast::Hard, krv::test::RetinaContrast::Realistic}) {
            const bool hard = contrast == krv::test::RetinaContrast::Hard;
            const std::string volume = std::to_string(bScans) + "_over_0.8mm";
            const std::string retina = hard ? "hard_clean" : "realistic_noisy";
            registerSparse("sparse/drusen/" + volume + "/" + retina, drusen,
                           druseFillingShape(bScans, contrast), volume + ", " + retina);
        }
    }
}

} // namespace krv::bench
