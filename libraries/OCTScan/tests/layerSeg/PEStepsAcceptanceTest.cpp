// The PE steps in whole runs through the segmentation interface, after the
// coarse and ILM steps, on synthetic retinas whose boundaries are known.

#include "ExportFixture.h"
#include "SyntheticExport.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameISe.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "layerSeg/SegInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::ExportShape;
using krv::test::RetinaContrast;
using krv::test::RetinaKind;

ExportShape retinaShape(RetinaKind kind, bool noise)
{
    ExportShape shape;
    shape.bScans = 4;
    shape.aScans = 64;
    shape.rows = 160;
    shape.axialSpacing = 0.0039;
    shape.lateralSpacing = 0.05;
    shape.bScanSpacing = 0.4;
    shape.retina.kind = kind;
    shape.retina.noise = noise;
    return shape;
}

class PEStepsAcceptanceTest : public ::testing::Test
{
protected:
    PEStepsAcceptanceTest()
    {
        QObject::connect(&segInterface, &SegInterface::statusChanged,
                         [this](const QString& text) { statuses << text; });
        QObject::connect(&segInterface, &SegInterface::segmentationSuccess,
                         [this] { ends << QStringLiteral("success"); });
        QObject::connect(&segInterface, &SegInterface::segmentationFailure,
                         [this](const QString& text) { ends << text; });
    }

    OCTScanSegPtr load(const ExportShape& shape)
    {
        const QString folder = m_root.path() + "/export";
        QDir().mkpath(folder);
        truth = krv::test::writeSyntheticExport(folder, shape);
        OCTScanPtr scan(new OCTScan);
        scan->setUri("OCTScanURI", krv::test::exportUri(truth.xmlPath, truth.seriesId));
        scan->ensureLoaded();
        return OCTScanSegPtr(new OCTScanSegmentation(scan));
    }

    // Starts a run, queues its steps and waits for its end, delivering what
    // the worker says to this thread.
    void run(const std::function<void()>& queue)
    {
        segInterface.start();
        queue();
        QElapsedTimer timer;
        timer.start();
        while (ends.isEmpty() && timer.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(ends.isEmpty()) << "the run did not end";
    }

    double meanAbsoluteError(const OCTScanSegPtr& seg, const LayerNamePtr& name) const
    {
        const LayerMatrixPtr found = seg->getVolumeLayer(name);
        const QVector<QVector<int>> expected = truth.layer(name->getId());
        double sum = 0.0;
        int count = 0;
        for (unsigned b = 0; b < found->rows(); ++b) {
            for (unsigned a = 0; a < found->columns(); ++a) {
                sum += std::abs(int((*found)(b, a)) - expected.at(int(b)).at(int(a)));
                ++count;
            }
        }
        return count == 0 ? HUGE_VAL : sum / count;
    }

    void expectBand(const OCTScanSegPtr& seg) const
    {
        EXPECT_LE(meanAbsoluteError(seg, std::make_shared<LayerNameISe>()), 1.5);
        EXPECT_LE(meanAbsoluteError(seg, std::make_shared<LayerNameBM>()), 1.5);
    }

    QTemporaryDir m_root;
    krv::test::ExportTruth truth;
    SegInterface segInterface;
    QStringList statuses;
    QStringList ends;
};

TEST_F(PEStepsAcceptanceTest, MouseRetinaWithTheMouseConstants)
{
    const OCTScanSegPtr seg = load(retinaShape(RetinaKind::Mouse, true));
    run([&] {
        segInterface.segmentCoarse(seg);
        segInterface.segmentILMFine(seg, false, false);
        segInterface.segmentPEFineConstant(seg, 78.0f, 0.2f, 117.0f, 0.1f);
    });
    ASSERT_EQ(ends, QStringList({"success"}));
    expectBand(seg);
}

TEST_F(PEStepsAcceptanceTest, HumanVolumeWithTheEmbeddedPrior)
{
    // Without speckle: with it, the ISe band's lower edge of this retina
    // outweighs the step's weak BM terms (shape 1260 / 0, prior 0.025).
    const OCTScanSegPtr seg = load(retinaShape(RetinaKind::Human, false));
    run([&] {
        segInterface.segmentCoarse(seg);
        segInterface.segmentILMFine(seg, false, false);
        segInterface.segmentRPEHumanHealthy(seg);
    });
    ASSERT_EQ(ends, QStringList({"success"}));
    EXPECT_TRUE(statuses.contains("Regularizing graph."));
    expectBand(seg);
}

// With a device's contrast BM is the stronger edge, speckle or not, and the
// step's own weights find both boundaries.
TEST_F(PEStepsAcceptanceTest, RealisticHumanVolumesWithTheEmbeddedPrior)
{
    for (const bool noise : {false, true}) {
        SCOPED_TRACE(noise ? "noisy" : "clean");
        ExportShape shape = retinaShape(RetinaKind::Human, noise);
        shape.retina.contrast = RetinaContrast::Realistic;
        const OCTScanSegPtr seg = load(shape);
        ends.clear();
        run([&] {
            segInterface.segmentCoarse(seg);
            segInterface.segmentILMFine(seg, false, false);
            segInterface.segmentRPEHumanHealthy(seg);
        });
        ASSERT_EQ(ends, QStringList({"success"}));
        expectBand(seg);
    }
}

TEST_F(PEStepsAcceptanceTest, RealisticMouseRetinaWithTheMouseConstants)
{
    ExportShape shape = retinaShape(RetinaKind::Mouse, true);
    shape.retina.contrast = RetinaContrast::Realistic;
    const OCTScanSegPtr seg = load(shape);
    run([&] {
        segInterface.segmentCoarse(seg);
        segInterface.segmentILMFine(seg, false, false);
        segInterface.segmentPEFineConstant(seg, 78.0f, 0.2f, 117.0f, 0.1f);
    });
    ASSERT_EQ(ends, QStringList({"success"}));
    expectBand(seg);
}

TEST_F(PEStepsAcceptanceTest, HumanCircleScanIsOneStepOfTheRun)
{
    ExportShape shape = retinaShape(RetinaKind::Human, true);
    shape.pattern = ExportPattern::CircleClockwise;
    shape.bScans = 1;
    shape.aScans = 192;
    const OCTScanSegPtr seg = load(shape);
    // A fourth step shows that the run's count went on as queued.
    run([&] {
        segInterface.segmentCoarse(seg);
        segInterface.segmentILMFine(seg, false, false);
        segInterface.segmentRPEHumanHealthy(seg);
        segInterface.segmentPEFineConstant(seg, 67.0f, 0.5f, 292.0f, 0.1f);
    });
    ASSERT_EQ(ends, QStringList({"success"}));
    EXPECT_EQ(statuses.count("Segmentation step 3 of 4 has started"), 1);
    EXPECT_EQ(statuses.count("Segmentation step 3 of 4 has finished \n\n"), 1);
    EXPECT_EQ(statuses.count("Segmentation step 4 of 4 has started"), 1);
    EXPECT_FALSE(statuses.contains("Loading layer distribution from disk."));
    expectBand(seg);
}

// 25 B-scans 0.25 mm apart over 6 mm of a curved retina that also tilts
// across them: at the edges ISe and BM move about 4 rows from one B-scan to
// the next, twice as many as on a volume twice as dense.
ExportShape sparseTiltedShape(const QString& laterality, double tilt, double pitBScan)
{
    ExportShape shape;
    shape.bScans = 25;
    shape.aScans = 64;
    shape.rows = 240;
    shape.axialSpacing = 0.0039;
    shape.lateralSpacing = 6.0 / 63;
    shape.bScanSpacing = 0.25;
    shape.laterality = laterality;
    shape.retina.kind = RetinaKind::Human;
    shape.retina.contrast = RetinaContrast::Realistic;
    shape.retina.noise = true;
    shape.retina.pitBScan = pitBScan;
    shape.retina.tiltAcrossBScans = tilt;
    shape.retina.curvatureAcrossBScans = 10.0;
    return shape;
}

// The mean error of one boundary on one B-scan, in rows.
double bScanError(const OCTScanSegPtr& seg, const krv::test::ExportTruth& truth,
                  const LayerNamePtr& name, int bScan)
{
    const LayerMatrixPtr found = seg->getVolumeLayer(name);
    const QVector<int> expected = truth.bScans.at(bScan).layers.value(name->getId());
    double sum = 0.0;
    for (int a = 0; a < expected.size(); ++a)
        sum += std::abs(int((*found)(unsigned(bScan), unsigned(a))) - expected.at(a));
    return expected.isEmpty() ? HUGE_VAL : sum / expected.size();
}

// Where B-scans lie far apart, the terms that tie each to the next must
// allow the rows a sloping retina moves between them: held to the limits of
// a dense volume, ISe and BM lag behind on the edge B-scans.
TEST_F(PEStepsAcceptanceTest, OnSparseTiltedVolumesISeAndBMFollowTheEdgeBScans)
{
    const struct
    {
        const char* eye;
        QString laterality;
        double tilt;
        double pitBScan;
    } eyes[] = {{"left eye, fovea off centre", "L", 8.0, 14.8}, {"right eye, centred", "R", -6.0, -1.0}};
    for (const auto& eye : eyes) {
        SCOPED_TRACE(eye.eye);
        const OCTScanSegPtr seg = load(sparseTiltedShape(eye.laterality, eye.tilt, eye.pitBScan));
        ends.clear();
        run([&] {
            segInterface.segmentCoarse(seg);
            segInterface.segmentILMFine(seg, false, false);
            segInterface.segmentRPEHumanHealthy(seg);
        });
        ASSERT_EQ(ends, QStringList({"success"}));
        for (const int bScan : {0, 1, 2, 3, 4, 20, 21, 22, 23, 24}) {
            SCOPED_TRACE("B-scan " + std::to_string(bScan));
            EXPECT_LE(bScanError(seg, truth, std::make_shared<LayerNameISe>(), bScan), 1.5);
            EXPECT_LE(bScanError(seg, truth, std::make_shared<LayerNameBM>(), bScan), 1.5);
        }
    }
}

// 25 B-scans 0.3625 mm apart over 8.7 mm of a curved mouse retina that
// also tilts across them: at the edges ISe and BM move about 9 rows from one
// B-scan to the next, more than the limit scaled with the distance allows
// on its own; along the retina's course they follow.
TEST_F(PEStepsAcceptanceTest, OnAVeryWideSparseMouseVolumeISeAndBMFollowTheEdgeBScans)
{
    ExportShape shape = sparseTiltedShape("L", 8.0, -1.0);
    shape.bScanSpacing = 8.7 / 24;
    shape.retina.kind = RetinaKind::Mouse;
    const OCTScanSegPtr seg = load(shape);
    run([&] {
        segInterface.segmentCoarse(seg);
        segInterface.segmentILMFine(seg, false, false);
        segInterface.segmentPEFineConstant(seg, 78.0f, 0.2f, 117.0f, 0.1f);
    });
    ASSERT_EQ(ends, QStringList({"success"}));
    for (int bScan = 0; bScan < shape.bScans; ++bScan) {
        SCOPED_TRACE("B-scan " + std::to_string(bScan));
        EXPECT_LE(bScanError(seg, truth, std::make_shared<LayerNameISe>(), bScan), 1.5);
        EXPECT_LE(bScanError(seg, truth, std::make_shared<LayerNameBM>(), bScan), 1.5);
    }
}

} // namespace
} // namespace krv::oct
