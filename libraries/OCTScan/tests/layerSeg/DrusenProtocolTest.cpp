// The drusen protocol run through the segmentation interface on synthetic
// exports with a druse lifting the pigment epithelium over a flat BM.

#include "ExportFixture.h"
#include "SyntheticExport.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameIRPE.h"
#include "data/LayerNameISe.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "layerSeg/SegInterface.h"
#include "layerSeg/SegStepFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using krv::test::ExportShape;
using krv::test::ExportTruth;
using krv::test::RetinaKind;
using namespace krv::oct;

namespace {

// The inner layers are the inner step's own concern: here it only closes
// the run, so that the outer boundaries are judged on their own.
class OuterOnlyWorker : public SegWorker
{
public:
    using SegWorker::SegWorker;

protected:
    void runInnerHumanHealthy(const OCTScanSegPtr& octSeg) override
    {
        SegStepFrame frame(watcher(), __FILE__, "OuterOnlyWorker::runInnerHumanHealthy");
        if (frame.begin(octSeg, "Start inner layer segmentation"))
            frame.finish("Finished inner layer segmentation");
    }
};

// 5 B-scans of 64 A-scans and 224 rows. At 2.7 micrometres per row the
// drawn RPE is 9 rows thick, as thick as the protocol's IRPE range (which
// ends 8 rows above BM) can reach; the druse is 15 rows high.
ExportShape drusenShape()
{
    ExportShape shape;
    shape.bScans = 5;
    shape.aScans = 64;
    shape.rows = 224;
    shape.axialSpacing = 0.0027;
    shape.lateralSpacing = 0.03;
    shape.bScanSpacing = 0.2;
    shape.retina.kind = RetinaKind::Drusen;
    shape.retina.drusenAScan = 32.0;
    shape.retina.drusenBScan = 2.0;
    shape.retina.drusenHeight = 40.0;
    shape.retina.drusenSigma = 0.3;
    return shape;
}

double meanAbsoluteError(const LayerMatrix& found, const QVector<QVector<int>>& truth)
{
    double sum = 0.0;
    for (unsigned b = 0; b < found.rows(); ++b)
        for (unsigned a = 0; a < found.columns(); ++a)
            sum += std::abs(static_cast<int>(found(b, a)) - truth[b][a]);
    return sum / (found.rows() * found.columns());
}

class DrusenProtocolTest : public ::testing::Test
{
protected:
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

    // Serves the GUI thread's queue until the run has ended.
    bool waitForEnd()
    {
        QElapsedTimer timer;
        timer.start();
        while (ends.isEmpty() && timer.elapsed() < 300000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents();
        }
        return !ends.isEmpty();
    }

    // Runs the protocol and checks that BM, ISe and IRPE follow the druse
    // within two rows, with ISe to IRPE inside the hard bounds.
    void expectTheDruseFollowed(const ExportShape& shape)
    {
        const OCTScanSegPtr octSeg = load(shape);
        QObject::connect(&segInterface, &SegInterface::segmentationSuccess, [this] { ends << "success"; });
        QObject::connect(&segInterface, &SegInterface::segmentationFailure,
                         [this](const QString& text) { ends << text; });
        segInterface.runDrusenProtocol(octSeg, false, false);
        ASSERT_TRUE(waitForEnd());
        ASSERT_EQ(ends, QStringList({"success"}));

        const LayerMatrixPtr bm = octSeg->getVolumeLayer(std::make_shared<LayerNameBM>());
        const LayerMatrixPtr ise = octSeg->getVolumeLayer(std::make_shared<LayerNameISe>());
        const LayerMatrixPtr irpe = octSeg->getVolumeLayer(std::make_shared<LayerNameIRPE>());
        EXPECT_LE(meanAbsoluteError(*bm, truth.layer("BM")), 2.0);
        EXPECT_LE(meanAbsoluteError(*ise, truth.layer("ISe")), 2.0);
        EXPECT_LE(meanAbsoluteError(*irpe, truth.layer("IRPE")), 2.0);
        const QVector<QVector<int>> trueBM = truth.layer("BM");
        const QVector<QVector<int>> trueIRPE = truth.layer("IRPE");
        const QVector<QVector<int>> trueISe = truth.layer("ISe");
        int lifted = 0;
        double liftedError = 0.0;
        for (unsigned b = 0; b < ise->rows(); ++b) {
            for (unsigned a = 0; a < ise->columns(); ++a) {
                const int distance = (*irpe)(b, a) - (*ise)(b, a);
                EXPECT_TRUE(distance >= 6 && distance <= 16)
                    << "B-scan " << b << ", A-scan " << a << ": " << distance;
                // Columns whose RPE the druse lifts by 10 rows or more.
                if (trueBM[b][a] - trueIRPE[b][a] >= 19) {
                    ++lifted;
                    liftedError += std::abs((*irpe)(b, a) - trueIRPE[b][a])
                                   + std::abs((*ise)(b, a) - trueISe[b][a]);
                }
            }
        }
        ASSERT_GE(lifted, static_cast<int>(ise->rows() * ise->columns() / 10));
        EXPECT_LE(liftedError / (2.0 * lifted), 2.0);
    }

    // Runs the protocol and returns its BM.
    LayerMatrixPtr runForBM(const ExportShape& shape)
    {
        const OCTScanSegPtr octSeg = load(shape);
        QObject::connect(&segInterface, &SegInterface::segmentationSuccess, [this] { ends << "success"; });
        QObject::connect(&segInterface, &SegInterface::segmentationFailure,
                         [this](const QString& text) { ends << text; });
        segInterface.runDrusenProtocol(octSeg, false, false);
        if (!waitForEnd() || ends != QStringList({"success"}))
            return {};
        return octSeg->getVolumeLayer(std::make_shared<LayerNameBM>());
    }

    QTemporaryDir m_root;
    ExportTruth truth;
    SegInterface segInterface{[](QSharedPointer<SegWatcher> watcher) {
        return QSharedPointer<OuterOnlyWorker>::create(std::move(watcher)).staticCast<SegWorker>();
    }};
    QStringList ends;
};

TEST_F(DrusenProtocolTest, BMISeAndIRPEFollowTheDruseWithinTwoRows)
{
    expectTheDruseFollowed(drusenShape());
}

// The same on the retina with a device's contrast and speckle.
TEST_F(DrusenProtocolTest, BMISeAndIRPEFollowTheDruseOnTheRealisticNoisyRetina)
{
    ExportShape shape = drusenShape();
    shape.retina.contrast = krv::test::RetinaContrast::Realistic;
    shape.retina.noise = true;
    expectTheDruseFollowed(shape);
}

// 25 B-scans 0.25 mm apart over 6 mm of a curved retina that also tilts
// across them, with a druse 1.5 mm from the middle: BM follows the retina
// at the edge B-scans, where it moves about 4 rows from one B-scan to the
// next, as it does on a dense volume, and stays flat under the druse.
TEST_F(DrusenProtocolTest, OnASparseTiltedVolumeBMFollowsTheRetinaAndStaysFlatUnderTheDruse)
{
    ExportShape shape;
    shape.bScans = 25;
    shape.aScans = 64;
    shape.rows = 240;
    shape.axialSpacing = 0.0039;
    shape.lateralSpacing = 6.0 / 63;
    shape.bScanSpacing = 0.25;
    shape.retina.kind = RetinaKind::Drusen;
    shape.retina.contrast = krv::test::RetinaContrast::Realistic;
    shape.retina.noise = true;
    shape.retina.tiltAcrossBScans = 8.0;
    shape.retina.curvatureAcrossBScans = 10.0;
    shape.retina.drusenAScan = 45.0;
    shape.retina.drusenBScan = 6.0;
    const LayerMatrixPtr bm = runForBM(shape);
    ASSERT_TRUE(bm) << ends.join("; ").toStdString();
    const QVector<QVector<int>> trueBM = truth.layer("BM");
    const QVector<QVector<int>> trueIRPE = truth.layer("IRPE");
    int lifted = 0;
    double liftedError = 0.0;
    for (unsigned b = 0; b < bm->rows(); ++b) {
        double error = 0.0;
        for (unsigned a = 0; a < bm->columns(); ++a) {
            const int off = std::abs(static_cast<int>((*bm)(b, a)) - trueBM[b][a]);
            error += off;
            // Columns whose RPE the druse lifts by 5 rows or more.
            if (trueBM[b][a] - trueIRPE[b][a] >= 11) {
                ++lifted;
                liftedError += off;
            }
        }
        EXPECT_LE(error / bm->columns(), 1.5) << "B-scan " << b;
    }
    ASSERT_GE(lifted, 20);
    EXPECT_LE(liftedError / lifted, 1.0);
}

} // namespace
