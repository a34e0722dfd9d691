// Marking a mask polygon on a scan: a stored segmentation record of 1 MB
// holds a polygon of 65536 vertices, which is rasterised the first time the
// segmentation is used.

#include "SyntheticExport.h"
#include "data/OCTScan.h"
#include "data/SegmentationMask.h"

#include <QDir>
#include <QPolygonF>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>

namespace {

// A loaded scan of bScans x aScans (few rows: only the positions count).
OCTScanPtr scanOf(int bScans, int aScans)
{
    static QTemporaryDir root;
    static std::map<std::pair<int, int>, OCTScanPtr> scans;
    OCTScanPtr& scan = scans[{bScans, aScans}];
    if (!scan) {
        const QString folder = root.path() + QStringLiteral("/%1x%2").arg(bScans).arg(aScans);
        QDir().mkpath(folder);
        krv::test::ExportShape shape;
        shape.bScans = bScans;
        shape.aScans = aScans;
        shape.rows = 8;
        shape.lateralSpacing = 6.0 / aScans;
        shape.bScanSpacing = 6.0 / bScans;
        std::ostringstream sink;
        std::streambuf* previous = std::cout.rdbuf(sink.rdbuf());
        const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(folder, shape);
        scan = OCTScanPtr(new OCTScan);
        scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
        scan->ensureLoaded();
        std::cout.rdbuf(previous);
    }
    return scan;
}

// A ring of 65536 vertices about the scan's centre whose radius swings
// between a third and all of the scan's half width: every edge crosses
// B-scans, as a drawn outline's edges do many times over.
QPolygonF recordPolygon(const OCTScanPtr& scan)
{
    const krv::Vector2<double> centre = scan->getCenter();
    QPolygonF polygon;
    const int vertices = 65536;
    for (int i = 0; i < vertices; ++i) {
        const double angle = 2.0 * M_PI * i / vertices;
        const double radius = (i % 2 == 0) ? 3.0 : 1.0;
        polygon << QPointF(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
    return polygon;
}

void markRecordPolygon(benchmark::State& state)
{
    const OCTScanPtr scan = scanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const QPolygonF polygon = recordPolygon(scan);
    for (auto _ : state) {
        krv::oct::SegmentationMask mask(scan);
        mask.addPolygon(polygon);
        benchmark::DoNotOptimize(mask.getMaskMatrix()->data());
    }
}
BENCHMARK(markRecordPolygon)->Args({49, 512})->Args({97, 1024})->Unit(benchmark::kMillisecond);

} // namespace
