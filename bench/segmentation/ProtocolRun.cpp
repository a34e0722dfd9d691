/*
 * Supplies the segmentation benchmarks with their protocols, their input and a way to run one step
 * at a time. A synthetic volume is written to a folder, loaded back through its URI and wrapped in
 * a new segmentation, on which a protocol's steps are then run in order. Each step only queues
 * work on the interface; an event loop turns the success or failure signal into a returned
 * outcome. Console output is caught throughout, and a step's text is handed back with its outcome.
 */
#include "ProtocolRun.h"

#include "data/OCTScan.h"

#include <QEventLoop>

#include <iostream>

namespace krv::bench {

using krv::oct::SegInterface;

const std::vector<Protocol>& protocols()
{
    // Built on the first call and never changed, so callers may keep references to a protocol or
    // its steps. The lambda lets the protocols share the common steps as copies.
    static const std::vector<Protocol> kProtocols = [] {
        const Step coarse{"Coarse", [](SegInterface& s, const OCTScanSegPtr& o) { s.segmentCoarse(o); }};
        // The mouse protocol defines its own step of this name because it passes a fourth
        // argument, true.
        const Step ilm{"ILMFine",
                       [](SegInterface& s, const OCTScanSegPtr& o) { s.segmentILMFine(o, false, false); }};
        const Step inner{"InnerHumanHealthy",
                         [](SegInterface& s, const OCTScanSegPtr& o) { s.segmentInnerHumanHealthy(o); }};
        return std::vector<Protocol>{
            {"normalHuman",
             krv::test::RetinaKind::Human,
             {coarse, ilm,
              {"RPEHumanHealthy",
               [](SegInterface& s, const OCTScanSegPtr& o) { s.segmentRPEHumanHealthy(o); }},
              inner},
             true},
            {"drusen",
             krv::test::RetinaKind::Drusen,
             {coarse, ilm,
              {"BMFine", [](SegInterface& s, const OCTScanSegPtr& o) { s.segmentBMFine(o); }},
              {"ISeIRPEFineDrusen",
               [](SegInterface& s, const OCTScanSegPtr& o) { s.segmentISeIRPEFineDrusen(o); }},
              inner},
             true},
            {"mouse",
             krv::test::RetinaKind::Mouse,
             {coarse,
              {"ILMFine",
               [](SegInterface& s, const OCTScanSegPtr& o) { s.segmentILMFine(o, false, false, true); }},
              {"PEFineConstant",
               [](SegInterface& s, const OCTScanSegPtr& o) {
                   s.segmentPEFineConstant(o, 78.0f, 0.2f, 117.0f, 0.1f);
               }},
              {"InnerFineConstant",
               [](SegInterface& s, const OCTScanSegPtr& o) {
                   s.segmentInnerFineConstant(o, 19.5f, 0.03f, 50.7f, 0.03f, 39.0f, 0.03f, 85.8f,
                                              0.03f, 7.8f, 156.0f, 7.8f, 156.0f);
               }}},
             false},
        };
    }();
    return kProtocols;
}

const std::vector<Contrast>& contrasts()
{
    static const std::vector<Contrast> kContrasts{
        {"realistic", krv::test::RetinaContrast::Realistic},
        {"hard", krv::test::RetinaContrast::Hard},
    };
    return kContrasts;
}

const VolumeSize kFullVolume{"full_49x512x496", 49, 512, 496};

krv::test::ExportTruth writeExport(const QString& folder, const Protocol& protocol,
                                   const VolumeSize& size, const Contrast& contrast, bool noise)
{
    krv::test::ExportShape shape;
    shape.bScans = size.bScans;
    shape.aScans = size.aScans;
    shape.rows = size.rows;
    shape.retina.kind = protocol.retina;
    shape.retina.contrast = contrast.contrast;
    shape.retina.noise = noise;
    // For 512 A-scans this is 358.4, and the line below gives B-scan 24 of 49, the middle one.
    // Both are set whatever the retina kind.
    shape.retina.drusenAScan = 0.7 * size.aScans;
    shape.retina.drusenBScan = 0.5 * (size.bScans - 1);
    CapturedStdout quiet;
    return krv::test::writeSyntheticExport(folder, shape);
}

OCTScanSegPtr loadSegmentation(const krv::test::ExportTruth& truth)
{
    CapturedStdout quiet;
    OCTScanPtr scan(new OCTScan);
    // The URI must be set before loading, and the scan is loaded before the segmentation is built
    // on it.
    scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
    scan->ensureLoaded();
    return OCTScanSegPtr(new krv::oct::OCTScanSegmentation(scan));
}

StepOutcome runStep(SegInterface& interface, const Step& step, const OCTScanSegPtr& segmentation,
                    const std::function<void()>& onStart)
{
    StepOutcome outcome;
    QEventLoop loop;
    // The loop is the context object, so a signal emitted on another thread is delivered as an
    // event in this one, where the lambda can safely write the outcome and quit the loop.
    const QMetaObject::Connection success =
        QObject::connect(&interface, &SegInterface::segmentationSuccess, &loop, [&] {
            outcome.succeeded = true;
            loop.quit();
        });
    const QMetaObject::Connection failure = QObject::connect(
        &interface, &SegInterface::segmentationFailure, &loop, [&](const QString& text) {
            outcome.failure = text;
            loop.quit();
        });

    // Starts before onStart and ends after the loop, so the text holds what the step prints from
    // its start to its signal.
    CapturedStdout console;
    // Called ahead of start(), so a clock set here also covers starting the run and queueing the
    // step. An empty function is skipped.
    if (onStart)
        onStart();
    interface.start();
    step.queue(interface, segmentation);
    loop.exec();
    outcome.console = console.finish();

    // The interface outlives this call, while the lambdas refer to its locals; the next step makes
    // its own pair of connections.
    QObject::disconnect(success);
    QObject::disconnect(failure);
    return outcome;
}

} // namespace krv::bench
