// The mouse and healthy-human protocols run whole through the segmentation
// interface on generated exports whose boundaries are known.

#include "ExportFixture.h"
#include "StdoutCapture.h"
#include "SyntheticExport.h"

#include "data/LayerName.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "data/SegmentationMask.h"
#include "layerSeg/SegInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using krv::test::ExportPattern;
using krv::test::ExportShape;
using krv::test::ExportTruth;
using krv::test::RetinaKind;

namespace krv::oct {
namespace {

const QStringList kBoundaries = {"ILM", "GCL", "INL", "ONL", "ISe", "BM"};

// What the interface reports, as the GUI thread receives it.
struct ProtocolLog : QObject
{
    explicit ProtocolLog(SegInterface& segInterface)
    {
        connect(&segInterface, &SegInterface::segmentationSuccess, this, [this] { ends << "success"; });
        connect(&segInterface, &SegInterface::segmentationFailure, this,
                [this](const QString& text) { ends << text; });
    }

    bool waitForEnd(int timeoutMs = 600000)
    {
        QElapsedTimer timer;
        timer.start();
        while (ends.isEmpty() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents();
        }
        return !ends.isEmpty();
    }

    QStringList ends;
};

class InnerProtocolTest : public ::testing::Test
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

    // All six boundaries within 1.5 rows of the drawn ones on average, and
    // in order from the vitreous down in every A-scan left unmasked; with
    // touching, a boundary may also lie on the one above it.
    void expectSixBoundaries(const OCTScanSegPtr& octSeg, bool touching = false)
    {
        QVector<LayerMatrixPtr> found;
        for (const QString& id : kBoundaries) {
            found << octSeg->getVolumeLayer(LayerName::getLayerNameById(id));
            const QVector<QVector<int>> expected = truth.layer(id);
            double sum = 0.0;
            int count = 0;
            for (int b = 0; b < expected.size(); ++b)
                for (int a = 0; a < expected.at(b).size(); ++a) {
                    sum += std::abs(int((*found.last())(b, a)) - expected.at(b).at(a));
                    ++count;
                }
            EXPECT_LE(sum / count, 1.5) << id.toStdString();
        }
        const MaskMatrixPtr mask = octSeg->getSegmentationMask()->getMaskMatrix();
        int misordered = 0;
        for (unsigned b = 0; b < found.first()->rows(); ++b)
            for (unsigned a = 0; a < found.first()->columns(); ++a) {
                if ((*mask)(b, a) != 0)
                    continue;
                for (int k = 1; k < found.size(); ++k) {
                    const int above = (*found.at(k - 1))(b, a);
                    const int below = (*found.at(k))(b, a);
                    misordered += above < below || (touching && above == below) ? 0 : 1;
                }
            }
        EXPECT_EQ(misordered, 0);
    }

    // Runs a protocol and waits for its end.
    template <typename Protocol>
    void run(Protocol&& protocol)
    {
        log.ends.clear();
        protocol();
        ASSERT_TRUE(log.waitForEnd());
        ASSERT_EQ(log.ends, QStringList({"success"}));
    }

    QTemporaryDir m_root;
    ExportTruth truth;
    SegInterface segInterface;
    ProtocolLog log{segInterface};
};

// Three B-scans of a mouse retina at 3.5 micrometres per row.
ExportShape mouseShape()
{
    ExportShape shape;
    shape.bScans = 3;
    shape.aScans = 96;
    shape.rows = 160;
    shape.lateralSpacing = 0.01;
    shape.bScanSpacing = 0.05;
    shape.axialSpacing = 0.0035;
    shape.retina.kind = RetinaKind::Mouse;
    return shape;
}

// Three B-scans of a human retina across the pit.
ExportShape humanShape()
{
    ExportShape shape;
    shape.bScans = 3;
    shape.aScans = 128;
    shape.rows = 192;
    shape.lateralSpacing = 0.025;
    shape.bScanSpacing = 0.1;
    shape.retina.kind = RetinaKind::Human;
    return shape;
}

ExportShape realisticAndNoisy(ExportShape shape)
{
    shape.retina.contrast = krv::test::RetinaContrast::Realistic;
    shape.retina.noise = true;
    return shape;
}

TEST_F(InnerProtocolTest, TheMouseProtocolFindsSixOrderedBoundaries)
{
    const OCTScanSegPtr octSeg = load(mouseShape());
    run([&] { segInterface.runMouseProtocol(octSeg, false, false); });
    expectSixBoundaries(octSeg);
}

TEST_F(InnerProtocolTest, TheHealthyHumanProtocolWithThePriorFindsSixOrderedBoundaries)
{
    const OCTScanSegPtr octSeg = load(humanShape());
    run([&] { segInterface.runHealthyHumanProtocol(octSeg, false, false); });
    expectSixBoundaries(octSeg);
}

// The same on retinas with a device's contrast and speckle.
TEST_F(InnerProtocolTest, BothProtocolsFindSixOrderedBoundariesOnRealisticNoisyRetinas)
{
    {
        SCOPED_TRACE("mouse");
        const OCTScanSegPtr octSeg = load(realisticAndNoisy(mouseShape()));
        run([&] { segInterface.runMouseProtocol(octSeg, false, false); });
        expectSixBoundaries(octSeg);
    }
    {
        // GCL's search range begins at the ILM row, so under speckle its
        // boundary may lie on ILM where the RNFL is thin (one A-scan of 384
        // here).
        SCOPED_TRACE("healthy human");
        const OCTScanSegPtr octSeg = load(realisticAndNoisy(humanShape()));
        run([&] { segInterface.runHealthyHumanProtocol(octSeg, false, false); });
        expectSixBoundaries(octSeg, true);
    }
}

// Each graph asks for the distances of the layer pairs its step set and of
// no other: the inner searches bound GCL-INL and INL-ONL (GCL-ONL follows
// from them), the PE searches tie ISe and BM only softly.
TEST_F(InnerProtocolTest, NoStepAsksForDistancesItDidNotSet)
{
    const struct
    {
        const char* name;
        ExportShape shape;
        bool mouse;
    } protocols[] = {{"mouse", mouseShape(), true}, {"healthy human", humanShape(), false}};
    for (const auto& protocol : protocols) {
        SCOPED_TRACE(protocol.name);
        const OCTScanSegPtr octSeg = load(protocol.shape);
        const std::string console = krv::test::stdoutOf([&] {
            run([&] {
                if (protocol.mouse)
                    segInterface.runMouseProtocol(octSeg, false, false);
                else
                    segInterface.runHealthyHumanProtocol(octSeg, false, false);
            });
        });
        EXPECT_EQ(console.find("Could not find inter-surface distances"), std::string::npos);
        // The pairs that were set were asked for and connected.
        EXPECT_NE(console.find("done connecting subgraphs"), std::string::npos);
        expectSixBoundaries(octSeg);
    }
}

// 25 B-scans over the fields of a mouse scan, on a retina curved as a small
// eye is: rising toward the volume's edges by 18 micrometres per square
// millimetre and tilting across the B-scans, or sinking toward them by 18 or
// 20. At the edge B-scans every boundary moves several rows from one B-scan
// to the next (16 over 8.7 mm at 20), and there each has one neighbour only.
// Every boundary stays within 1.5 rows on average on each of the two
// outermost B-scans at either edge, as on the middle ones. Held toward their
// neighbour, BM lay 4 rows deep over 5 mm and ISe and BM over 2 rows off
// 0.125 mm apart; over 8.7 mm ILM lay 9 rows off the first B-scan, and GCL,
// INL and ONL 5 to 14 rows off the outermost ones.
TEST_F(InnerProtocolTest, TheMouseProtocolFollowsTheRetinaOnTheEdgeBScans)
{
    const struct
    {
        const char* eye;
        double curvature;
        double tilt;
        double extent; // millimetres from the first B-scan to the last
    } volumes[] = {
        {"rising to the edges", -18.0, 8.0, 5.0},
        {"sinking to the edges", 18.0, -8.0, 3.0},
        {"sinking to the edges, steeper", 20.0, -8.0, 8.7},
    };
    const int edges[] = {0, 1, 23, 24};
    for (const auto& volume : volumes) {
        SCOPED_TRACE(std::string(volume.eye) + ", 25 B-scans over "
                     + QString::number(volume.extent).toStdString() + " mm");
        ExportShape shape = realisticAndNoisy(mouseShape());
        shape.bScans = 25;
        shape.aScans = 128;
        shape.rows = 384;
        shape.axialSpacing = 0.0039;
        shape.lateralSpacing = 6.0 / 127;
        shape.bScanSpacing = volume.extent / 24;
        shape.retina.curvatureAcrossBScans = volume.curvature;
        shape.retina.tiltAcrossBScans = volume.tilt;
        const OCTScanSegPtr octSeg = load(shape);
        run([&] { segInterface.runMouseProtocol(octSeg, false, false); });
        for (const QString& id : kBoundaries) {
            const LayerMatrixPtr found = octSeg->getVolumeLayer(LayerName::getLayerNameById(id));
            const QVector<QVector<int>> expected = truth.layer(id);
            for (const int b : edges) {
                double sum = 0.0;
                for (int a = 0; a < shape.aScans; ++a)
                    sum += std::abs(int((*found)(b, a)) - expected.at(b).at(a));
                EXPECT_LE(sum / shape.aScans, 1.5) << id.toStdString() << " on B-scan " << b;
            }
        }
    }
}

} // namespace
} // namespace krv::oct
