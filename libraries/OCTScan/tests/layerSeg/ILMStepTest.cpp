// The coarse and ILM steps, run through the segmentation interface on
// synthetic exports whose boundaries are known.

#include "ExportFixture.h"
#include "SyntheticExport.h"
#include "ThreadsVariable.h"

#include "data/LayerNameILM.h"
#include "data/LayerNameILMCoarse.h"
#include "data/LayerNameISeCoarse.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "data/SegmentationMask.h"
#include "layerSeg/SegInterface.h"
#include "layerSeg/SegWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPolygonF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <utility>

using krv::test::ExportPattern;
using krv::test::ExportShape;
using krv::test::ExportTruth;
using krv::test::RetinaContrast;
using krv::test::RetinaKind;
using namespace krv::oct;

namespace {

// The acceptance volume: 8 B-scans of 128 A-scans and 192 rows over about
// 6.4 x 5.6 mm, with the pit half a B-scan off the centre.
ExportShape acceptanceShape(bool noise = false)
{
    ExportShape shape;
    // Eight B-scans have seven gaps of 0.8, which gives the 5.6 mm; 128 A-scans at 0.05 give the
    // 6.4 mm.
    shape.bScans = 8;
    shape.aScans = 128;
    shape.rows = 192;
    shape.lateralSpacing = 0.05;
    shape.bScanSpacing = 0.8;
    shape.origin = {1.0, 1.0};
    shape.retina.kind = RetinaKind::Human;
    shape.retina.noise = noise;
    shape.retina.pitAScan = 70;
    // The middle of B-scans 0 to 7 is 3.5, so a pit at 4 lies off the centre. A fovea simply
    // placed at the centre of the scan can then be told from one that was found.
    shape.retina.pitBScan = 4;
    return shape;
}

// What the interface reports, in the order the GUI thread receives it.
struct RunLog : QObject
{
    // Success, failure and abort all go into terminals, so one comparison checks both how a run
    // ended and that it ended once. Passing this as the context makes Qt deliver signals from
    // another thread in the thread of the log, through its event loop.
    explicit RunLog(SegInterface& segInterface)
    {
        connect(&segInterface, &SegInterface::statusChanged, this, [this](const QString& text) { statuses << text; });
        connect(&segInterface, &SegInterface::segmentationSuccess, this, [this] { terminals << "success"; });
        connect(&segInterface, &SegInterface::segmentationFailure, this,
                [this](const QString& text) { terminals << text; });
        connect(&segInterface, &SegInterface::segmentationAborted, this, [this] { terminals << "aborted"; });
    }

    bool waitForEnd(int timeoutMs = 300000)
    {
        // Waits for a new entry, not for a non-empty list, so several runs can follow one another
        // without clearing the log. An end that is already logged before the call does not count.
        const int ended = terminals.size();
        QElapsedTimer timer;
        timer.start();
        while (terminals.size() == ended && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents();
        }
        // Anything said after the end arrives now.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents();
        }
        // False means that the timeout passed without an end.
        return terminals.size() > ended;
    }

    QStringList statuses;
    QStringList terminals;
};

// One interface and one log serve the whole test, so a test that loops over cases either clears
// the log between runs or expects the entries of all runs together.
class ILMStepTest : public ::testing::Test
{
protected:
    // Each call overwrites truth, so meanError has to be used before the next scan is loaded.
    // Several loads in one test need different names, or they would write into the same folder.
    OCTScanSegPtr load(const ExportShape& shape, const QString& name = "export")
    {
        const QString folder = m_root.path() + "/" + name;
        QDir().mkpath(folder);
        truth = krv::test::writeSyntheticExport(folder, shape);
        OCTScanPtr scan(new OCTScan);
        scan->setUri("OCTScanURI", krv::test::exportUri(truth.xmlPath, truth.seriesId));
        scan->ensureLoaded();
        return OCTScanSegPtr(new OCTScanSegmentation(scan));
    }

    // Queues the coarse and the fine ILM step (either may be left out) and
    // waits for the end of the run.
    void run(const OCTScanSegPtr& octSeg, bool etdrs = false, bool centre = false,
             const std::function<void()>& queue = {})
    {
        segInterface.start();
        if (queue) {
            // A queue function replaces both default steps; etdrs and centre are then ignored, and
            // the function has to pass any flags itself.
            queue();
        } else {
            segInterface.segmentCoarse(octSeg);
            segInterface.segmentILMFine(octSeg, etdrs, centre);
        }
        // A failed ASSERT leaves only this helper, not the test that called it. The callers
        // therefore check log.terminals themselves before they read any layers.
        ASSERT_TRUE(log.waitForEnd());
    }

    static bool hasLayer(const OCTScanSegPtr& octSeg, const QString& id)
    {
        for (const LayerNamePtr& name : octSeg->getAllLayerNames())
            if (name && name->getId() == id)
                return true;
        return false;
    }

    // Mean absolute distance in rows between a stored layer and the truth of the last loaded
    // export. Deviations of 1, 0, 2 and 1 rows give 1.0. The layer must exist, since the pointer
    // is used without a check.
    double meanError(const OCTScanSegPtr& octSeg, const LayerNamePtr& name, const QString& truthId) const
    {
        const auto layer = octSeg->getVolumeLayer(name);
        const QVector<QVector<int>> expected = truth.layer(truthId);
        double sum = 0;
        int count = 0;
        for (int b = 0; b < expected.size(); ++b)
            for (int a = 0; a < expected.at(b).size(); ++a) {
                sum += std::abs(static_cast<int>((*layer)(b, a)) - expected.at(b).at(a));
                ++count;
            }
        // Without any truth to compare, the huge value makes an upper bound fail instead of
        // letting it pass on nothing.
        return count ? sum / count : 1e9;
    }

    ExportTruth truth;
    SegInterface segInterface;
    // Has to stay below segInterface: members are built in the order of declaration and the log
    // connects to the interface at once. It is also destroyed first, which ends its connections
    // while the interface still exists.
    RunLog log{segInterface};

private:
    QTemporaryDir m_root;
};

double distance(const krv::Vector2<double>& a, const krv::Vector2<double>& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

TEST_F(ILMStepTest, FindsTheILMAndTheCoarseLayersWithAndWithoutNoise)
{
    struct Case
    {
        const char* name;
        bool noise;
        double ilmError;
    };
    // Noise doubles the allowed ILM error from 1 to 2 rows; the bounds of the coarse layers stay
    // the same.
    for (const Case& c : {Case{"clean", false, 1.0}, Case{"noisy", true, 2.0}}) {
        SCOPED_TRACE(c.name);
        const OCTScanSegPtr octSeg = load(acceptanceShape(c.noise), c.name);
        run(octSeg);
        ASSERT_EQ(log.terminals, QStringList{"success"});
        EXPECT_LE(meanError(octSeg, std::make_shared<LayerNameILM>(), "ILM"), c.ilmError);
        // Eight rows are one row of the coarse search, in which 16 full rows count as 2. The
        // coarse ILM is measured against the same truth as the fine one.
        EXPECT_LE(meanError(octSeg, std::make_shared<LayerNameILMCoarse>(), "ILM"), 8.0);
        EXPECT_LE(meanError(octSeg, std::make_shared<LayerNameISeCoarse>(), "ISe"), 8.0);
        EXPECT_TRUE(log.statuses.contains("Finished coarse segmentation"));
        EXPECT_EQ(log.statuses.last(), "Finished ILM segmentation");
        // Without clearing, the second case would find two entries in terminals and fail the
        // comparison with a single success.
        log.terminals.clear();
        log.statuses.clear();
    }
}

// The same bounds on the retina with a device's contrast and speckle.
TEST_F(ILMStepTest, FindsTheILMAndTheCoarseLayersOnTheRealisticRetina)
{
    for (const bool noise : {false, true}) {
        SCOPED_TRACE(noise ? "noisy" : "clean");
        ExportShape shape = acceptanceShape(noise);
        // Changed after acceptanceShape has filled in the rest, so geometry, pit and noise are
        // those of the test above.
        shape.retina.contrast = RetinaContrast::Realistic;
        const OCTScanSegPtr octSeg = load(shape, noise ? "noisy" : "clean");
        run(octSeg);
        ASSERT_EQ(log.terminals, QStringList{"success"});
        EXPECT_LE(meanError(octSeg, std::make_shared<LayerNameILM>(), "ILM"), noise ? 2.0 : 1.0);
        EXPECT_LE(meanError(octSeg, std::make_shared<LayerNameILMCoarse>(), "ILM"), 8.0);
        EXPECT_LE(meanError(octSeg, std::make_shared<LayerNameISeCoarse>(), "ISe"), 8.0);
        log.terminals.clear();
        log.statuses.clear();
    }
}

TEST_F(ILMStepTest, FindsTheFoveaAtThePitAndMasksOnRequest)
{
    const OCTScanSegPtr octSeg = load(acceptanceShape());
    const OCTScanPtr scan = octSeg->getOCTScan();
    // A polygon of the user's, far from the fovea: either mask replaces it.
    octSeg->getSegmentationMask()->addPolygon(QPolygonF({{1.0, 1.0}, {1.3, 1.0}, {1.3, 1.3}}));

    run(octSeg);
    ASSERT_EQ(log.terminals, QStringList{"success"});
    const OCTScanSegmentation::FoveaPosition found = octSeg->getFoveaPosition();
    ASSERT_TRUE(found.second);
    // The volume index has the B-scan in x and the A-scan in y, while truth.pit has them the other
    // way round; hence the crossed comparisons.
    const krv::Vector2<double> index = scan->localizerCoordToVolumeIndex(found.first);
    EXPECT_NEAR(index.x, truth.pit.y, 1.0) << "B-scan";
    EXPECT_NEAR(index.y, truth.pit.x, 2.0) << "A-scan";
    EXPECT_EQ(octSeg->getSegmentationMask()->getPolygons().size(), 1) << "no flag: the mask stays";

    struct Case
    {
        const char* name;
        bool etdrs;
        bool centre;
    };
    // Both cases run on the segmentation from above, so the ETDRS case meets the user's polygon
    // and the centre case meets the mask left by the ETDRS case. A count of 1 after each run shows
    // that the mask was replaced and not added to.
    for (const Case& c : {Case{"ETDRS", true, false}, Case{"centre", false, true}}) {
        SCOPED_TRACE(c.name);
        log.terminals.clear();
        run(octSeg, c.etdrs, c.centre);
        ASSERT_EQ(log.terminals, QStringList{"success"});
        const krv::Vector2<double> fovea = octSeg->getFoveaPosition().first;
        if (c.centre) {
            EXPECT_EQ(fovea, scan->getCenter());
        }
        EXPECT_EQ(octSeg->getSegmentationMask()->getPolygons().size(), 1);
        const auto mask = octSeg->getSegmentationMask()->getMaskMatrix();
        // The two masks are opposites: ETDRS masks what lies farther than 3.3 from the fovea,
        // centre masks what lies nearer than 0.5.
        const double radius = c.etdrs ? 3.3 : 0.5;
        int masked = 0;
        int free = 0;
        for (unsigned b = 0; b < scan->getNrOfBScans(); ++b)
            for (unsigned a = 0; a < scan->getBScan(b)->getNrOfAScans(); ++a) {
                const double d = distance(scan->getBScan(b)->getAScanPosition(a), fovea);
                // A-scans close to the border are left out, as they may fall on either side. In
                // the ETDRS case a distance of 3.25 is skipped, while 3.2 is checked and must be
                // free.
                if (std::abs(d - radius) < 0.06)
                    continue;
                const bool expected = c.etdrs ? d > radius : d < radius;
                EXPECT_EQ((*mask)(b, a) != 0, expected) << b << "," << a << " at " << d;
                ((*mask)(b, a) != 0 ? masked : free) += 1;
            }
        // Both counts must be positive, or the loop could pass without having met one of the two
        // sides.
        EXPECT_GT(masked, 0);
        EXPECT_GT(free, 0);
    }
}

TEST_F(ILMStepTest, ACircleScanGetsAnILMButNoFoveaAndKeepsItsMask)
{
    ExportShape shape = acceptanceShape();
    shape.pattern = ExportPattern::CircleClockwise;
    shape.bScans = 1;
    shape.aScans = 256;
    shape.origin = {4.0, 4.0};
    const OCTScanSegPtr octSeg = load(shape);
    // Both mask flags are set, so the missing fovea and the empty polygon list below show that
    // neither takes effect on a circle scan.
    run(octSeg, true, true);
    ASSERT_EQ(log.terminals, QStringList{"success"});
    EXPECT_LE(meanError(octSeg, std::make_shared<LayerNameILM>(), "ILM"), 1.0);
    EXPECT_FALSE(octSeg->getFoveaPosition().second);
    EXPECT_TRUE(octSeg->getSegmentationMask()->getPolygons().isEmpty());
}

TEST_F(ILMStepTest, ASingleBScanGetsItsFoveaAlongTheBScan)
{
    ExportShape shape = acceptanceShape();
    shape.pattern = ExportPattern::Section;
    shape.retina.pitAScan = 60;
    shape.retina.pitBScan = 0;
    const OCTScanSegPtr octSeg = load(shape);
    run(octSeg);
    ASSERT_EQ(log.terminals, QStringList{"success"});
    EXPECT_LE(meanError(octSeg, std::make_shared<LayerNameILM>(), "ILM"), 1.0);
    ASSERT_TRUE(octSeg->getFoveaPosition().second);
    const krv::Vector2<double> index =
        octSeg->getOCTScan()->localizerCoordToVolumeIndex(octSeg->getFoveaPosition().first);
    // There is only one B-scan to lie on, so the index across the B-scans must be 0 up to
    // rounding; only the index along the B-scan has a real tolerance.
    EXPECT_NEAR(index.x, 0.0, 1e-9);
    EXPECT_NEAR(index.y, 60.0, 2.0);
}

TEST_F(ILMStepTest, AnAbortWhileSolvingTheILMWritesNoILMAndEndsOnce)
{
    const OCTScanSegPtr octSeg = load(acceptanceShape());
    // The user's click lands while the ILM graph is being solved: the flag
    // goes up in the worker thread as the solver starts (read only after the
    // worker has stopped), and the interface is told in the GUI thread once
    // the step has said that it stops.
    std::mutex statusMutex;
    // Filled from the worker thread and read by the test at the end, so each access holds
    // statusMutex.
    QStringList workerStatuses;
    QObject receiver;
    const QSharedPointer<SegWatcher> watcher = segInterface.getWatcher();
    QObject::connect(watcher.data(), &SegWatcher::statusChanged, &receiver,
                     [&](const QString& text) {
                         const std::lock_guard<std::mutex> lock(statusMutex);
                         workerStatuses << text;
                         // The start text must have been seen first; otherwise an earlier "Solving
                         // graph", from the coarse step, would raise the flag too soon.
                         if (workerStatuses.contains("Start ILM segmentation") && text == "Solving graph")
                             watcher->getAbortFlag()->store(true);
                     },
                     Qt::DirectConnection);
    QObject::connect(&segInterface, &SegInterface::statusChanged, &receiver, [&](const QString& text) {
        if (text == "Aborting segmentation")
            segInterface.abortSegmentation();
    });
    run(octSeg);
    // A new run waits for the worker to end the aborted one.
    segInterface.start();
    const std::lock_guard<std::mutex> lock(statusMutex);
    EXPECT_EQ(log.terminals, QStringList{"aborted"});
    const int ilmStart = workerStatuses.indexOf("Start ILM segmentation");
    // indexOf gives -1 when the text is missing, and the checks below would then look at the wrong
    // part of the list.
    ASSERT_GE(ilmStart, 0);
    // Cutting the list at the ILM start leaves out the coarse step. One "Solving graph" and no
    // "Setting layers" after it place the stop between solving and storing.
    EXPECT_EQ(workerStatuses.mid(ilmStart).filter("Solving graph").size(), 1);
    EXPECT_TRUE(workerStatuses.mid(ilmStart).filter("Setting layers").isEmpty());
    EXPECT_EQ(workerStatuses.last(), "Aborting segmentation");
    // The aborted run hands over nothing, not even its coarse step's lines.
    EXPECT_FALSE(hasLayer(octSeg, "ILMcoarse"));
    EXPECT_FALSE(hasLayer(octSeg, "ILM"));
    EXPECT_FALSE(octSeg->getFoveaPosition().second);
}

TEST_F(ILMStepTest, DegenerateScansAndDistancesFailWithAClearText)
{
    struct Case
    {
        const char* name;
        int aScans;
        int rows;
        float minDist;
        float maxDist;
        const char* text;
    };
    // Distances are in full rows, and 8 of them make one coarse row. A maximum of 16 against a
    // minimum of 80 is 2 against 10; 64 rows are 8 coarse rows, so a minimum of 64 asks for a
    // distance of 8 where the farthest two rows are 7 apart. The first two cases miss the limit of
    // 16 by one.
    const Case cases[] = {
        {"fewer than 16 A-scans", 15, 64, 16, 80, "too few A-scans for the coarse search"},
        {"fewer than 16 rows", 32, 15, 16, 80, "too few rows for the coarse search"},
        {"maximum below minimum", 32, 64, 80, 16, "is below the smallest"},
        {"minimum beyond the rows", 32, 64, 64, 80, "does not fit into the 8 rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportShape shape;
        shape.bScans = 2;
        shape.aScans = c.aScans;
        shape.rows = c.rows;
        const OCTScanSegPtr octSeg = load(shape, c.name);
        log.terminals.clear();
        // The interface is the same for all cases, so each one also shows that a run can start
        // after a failed one.
        run(octSeg, false, false, [&] { segInterface.segmentCoarseMinMax(octSeg, c.minDist, c.maxDist); });
        ASSERT_EQ(log.terminals.size(), 1);
        EXPECT_TRUE(log.terminals.front().startsWith("Could not segment coarse layers.\n"))
            << log.terminals.front().toStdString();
        EXPECT_TRUE(log.terminals.front().contains(c.text)) << log.terminals.front().toStdString();
        EXPECT_FALSE(hasLayer(octSeg, "ILMcoarse"));
    }
}

TEST_F(ILMStepTest, CoarseMinMaxInFullRowsRunsTheCoarseSearchInCoarseRows)
{
    ExportShape shape = acceptanceShape();
    shape.bScans = 3;
    const OCTScanSegPtr plain = load(shape, "plain");
    // The three scans have the same content but separate segmentations, so no run can meet the
    // layers of another.
    const OCTScanSegPtr minMax = load(shape, "minMax");
    const OCTScanSegPtr tight = load(shape, "tight");
    run(plain, false, false, [&] { segInterface.segmentCoarse(plain); });
    // 16.0 and 80.0 rows are 2 and 10 coarse rows; 15.9 truncates to 1.
    run(minMax, false, false, [&] { segInterface.segmentCoarseMinMax(minMax, 16.0f, 80.0f); });
    // 15.9 / 8 and 23.9 / 8 truncate to 1 and 2, so the layers may be 1 to 2 coarse rows apart.
    run(tight, false, false, [&] { segInterface.segmentCoarseMinMax(tight, 15.9f, 23.9f); });
    ASSERT_EQ(log.terminals, QStringList({"success", "success", "success"}));
    for (const LayerNamePtr& name : {LayerNamePtr(std::make_shared<LayerNameILMCoarse>()),
                                     LayerNamePtr(std::make_shared<LayerNameISeCoarse>())})
        EXPECT_EQ(*plain->getVolumeLayer(name), *minMax->getVolumeLayer(name));
    // At most 2 coarse rows (16 rows) apart: the true ISe lies farther below
    // the ILM, so the tight search must differ.
    const auto ilm = tight->getVolumeLayer(std::make_shared<LayerNameILMCoarse>());
    const auto ise = tight->getVolumeLayer(std::make_shared<LayerNameISeCoarse>());
    for (unsigned b = 0; b < ilm->rows(); ++b)
        for (unsigned a = 0; a < ilm->columns(); a += 16)
            EXPECT_LE((*ise)(b, a) - (*ilm)(b, a), 2 * 8 + 1) << b << "," << a;
}

// The B-scans are shrunk for the coarse search on the segmentation's
// threads: the coarse layers must not depend on how many there are.
TEST_F(ILMStepTest, TheCoarseLayersAreTheSameOnAnyNumberOfThreads)
{
    const auto coarseLayers = [this](const char* threads) {
        // Has to live until the layers have been read, so that the setting covers the whole run.
        const krv::test::ThreadsVariable variable(threads);
        const OCTScanSegPtr octSeg = load(acceptanceShape(true), QString("threads%1").arg(threads));
        run(octSeg, false, false, [&] { segInterface.segmentCoarse(octSeg); });
        // The matrices are copied into the pair, so the results can be compared after the scan and
        // its segmentation are gone.
        return std::make_pair(*octSeg->getVolumeLayer(std::make_shared<LayerNameILMCoarse>()),
                              *octSeg->getVolumeLayer(std::make_shared<LayerNameISeCoarse>()));
    };
    const auto serial = coarseLayers("1");
    for (const char* threads : {"3", "8"}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(coarseLayers(threads) == serial);
    }
    // The log is not cleared between the runs, so the serial run and the two threaded ones leave
    // three entries.
    EXPECT_EQ(log.terminals, QStringList({"success", "success", "success"}));
}

TEST_F(ILMStepTest, AStoredCoarseILMBelowTheImageStillGivesAnILMInside)
{
    ExportShape shape = acceptanceShape();
    shape.bScans = 2;
    const OCTScanSegPtr octSeg = load(shape);
    // Must match the scan, which has 2 B-scans of 128 A-scans. The value 60000 fits the cells but
    // lies far below the 192 rows of the image.
    const LayerMatrixPtr damaged(new LayerMatrix(2, 128));
    damaged->fill(60000);
    octSeg->setVolumeLayer(damaged, std::make_shared<LayerNameILMCoarse>());
    // Only the fine step is queued; a coarse step would replace the damaged layer before it is
    // used.
    run(octSeg, false, false, [&] { segInterface.segmentILMFine(octSeg, false, false); });
    ASSERT_EQ(log.terminals, QStringList{"success"});
    const auto ilm = octSeg->getVolumeLayer(std::make_shared<LayerNameILM>());
    for (unsigned b = 0; b < ilm->rows(); ++b)
        for (unsigned a = 0; a < ilm->columns(); ++a)
            ASSERT_LT((*ilm)(b, a), 192);
}

TEST_F(ILMStepTest, AnILMStepWithoutCoarseLayerFails)
{
    const OCTScanSegPtr octSeg = load(acceptanceShape());
    // The scan is freshly loaded and no coarse step is queued, so the fine step finds no layer to
    // start from. The run must end with one failure that names the missing layer, and must not
    // store an ILM.
    run(octSeg, false, false, [&] { segInterface.segmentILMFine(octSeg, false, false); });
    ASSERT_EQ(log.terminals.size(), 1);
    EXPECT_TRUE(log.terminals.front().contains("ILM coarse layer")) << log.terminals.front().toStdString();
    EXPECT_FALSE(hasLayer(octSeg, "ILM"));
}
