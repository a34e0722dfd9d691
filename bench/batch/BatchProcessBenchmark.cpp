// The batch module as a user runs it over a folder of ten device exports of
// 49 B-scans of 512 A-scans and 496 rows, the size of a macular volume: the
// import of the folder into the repository, then the segmentation of every
// scan with the healthy-eye protocol, each scan stored with its patient.
// Reported per scan: the time of the import, of the segmentation and of
// both; for the whole: the peak resident memory above where it stood before
// and how many scans were imported and segmented.

#include "OCTBatchProcessModule.h"

#include "CapturedStdout.h"
#include "PrivateRepository.h"
#include "ResourceUse.h"
#include "SyntheticExport.h"

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "layerSeg/SegMemory.h"

#include "Base/UserDialogs.h"
#include "FileIO.h"
#include "XMLDataTreeIO.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using krv::bench::CapturedStdout;
using krv::bench::Clock;

constexpr int exportCount = 10;

// Answers the folder dialog with the export folder.
class FolderAnswer : public krv::UserDialogs::Answerer
{
public:
    explicit FolderAnswer(QString folder) : m_folder(std::move(folder)) {}
    QStringList chooseFiles(const krv::UserDialogs::FileRequest&) override { return {m_folder}; }
    QMessageBox::StandardButton answer(const krv::UserDialogs::Question&) override { return QMessageBox::No; }

private:
    QString m_folder;
};

void writeExports(const QString& root)
{
    for (int i = 0; i < exportCount; ++i) {
        const QString folder = root + QStringLiteral("/exam_%1").arg(i);
        QDir().mkpath(folder);
        krv::test::ExportShape shape;
        shape.bScans = 49;
        shape.aScans = 512;
        shape.rows = 496;
        shape.retina.kind = krv::test::RetinaKind::Human;
        shape.retina.noise = true;
        shape.firstNames = QStringLiteral("Patient");
        shape.lastName = QString::number(i);
        shape.seriesId = QString::number(1000 + i);
        shape.seed = static_cast<std::uint64_t>(i + 1);
        krv::test::writeSyntheticExport(folder, shape);
    }
}

void click(QWidget& widget, const char* button)
{
    widget.findChild<QPushButton*>(button)->click();
}

// Serves the event queue until the run's progress dialog is gone.
void waitForRunEnd(QWidget& widget)
{
    const auto running = [&widget] {
        const QList<QProgressDialog*> dialogs = widget.findChildren<QProgressDialog*>();
        return !dialogs.isEmpty() && dialogs.last()->isVisible();
    };
    while (running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void importAndSegment(benchmark::State& state, const QString& exports)
{
    for (auto _ : state) {
        QTemporaryDir repository;
        krv::bench::useRepositoriesIn(repository.path());
        krv::oct::OCTBatchProcessModule module(QStringLiteral("OCT Batch Processing"));
        QWidget& widget = *module.getMainWidget();
        FolderAnswer answer(exports);
        krv::UserDialogs::Answerer* previous = krv::UserDialogs::setAnswerer(&answer);

        const krv::bench::PeakMemory peak;
        CapturedStdout quiet;
        const Clock::time_point importStart = Clock::now();
        click(widget, "importButton");
        const double importSeconds = krv::bench::secondsSince(importStart);

        auto& table = *widget.findChild<QTableWidget*>("scanTable");
        for (int row = 0; row < table.rowCount(); ++row)
            qobject_cast<QCheckBox*>(table.cellWidget(row, 0))->setChecked(true);
        const int scans = table.rowCount();
        const Clock::time_point runStart = Clock::now();
        click(widget, "segmentButton");
        waitForRunEnd(widget);
        const double segmentSeconds = krv::bench::secondsSince(runStart);
        quiet.finish();
        const long long peakBytes = peak.rise();
        krv::UserDialogs::setAnswerer(previous);

        const int segmented = widget.findChild<QTextEdit*>("logView")->toPlainText().count("Segmentation success");
        if (scans != exportCount || segmented != exportCount)
            state.SkipWithError("Not every export was imported and segmented.");
        state.counters["scans"] = scans;
        state.counters["segmented"] = segmented;
        state.counters["import_s_per_scan"] = importSeconds / exportCount;
        state.counters["segment_s_per_scan"] = segmentSeconds / exportCount;
        state.counters["total_s_per_scan"] = (importSeconds + segmentSeconds) / exportCount;
        state.counters["peak_MB"] = peakBytes / 1e6;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does first.
    krv::oct::keepFreedMemoryForReuse();
    QTemporaryDir home;
    krv::bench::usePrivateHome(home.path());
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    createOCTDecoderHeidelbergXMLFactory();
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    createOCTScanFactory();
    createOCTScanSegmentationFactory();

    const QString exports = home.path() + QStringLiteral("/exports");
    writeExports(exports);
    benchmark::RegisterBenchmark("importAndSegment_10x49x512x496", importAndSegment, exports)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
