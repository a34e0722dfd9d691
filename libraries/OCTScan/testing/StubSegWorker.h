#pragma once

#include "layerSeg/SegInterface.h"
#include "layerSeg/SegWorker.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>

namespace krv::oct::test {

// One queued step as the worker received it.
struct StepCall
{
    QString name;
    QVariantList arguments;
    bool operator==(const StepCall& o) const { return name == o.name && arguments == o.arguments; }
};

std::ostream& operator<<(std::ostream& out, const StepCall& call);

// Slow: a few short pauses, each after a look at the abort flag.
// Deaf: waits for the abort and for the gate, then writes its layer all the
// same, as a stage that does not poll the flag would.
// Gated: waits for the gate, then writes its layer, as a long search does.
enum class StubBehaviour { Succeed, ThrowBadAlloc, ThrowOther, Slow, Deaf, Gated };

// Steps that follow the real frame: start, half-way progress, the layer
// "ILM" (row 0 throughout) written into the segmentation, end; with layered
// set, the layers that the real step writes instead (see layerRow). They
// record how they were called and on which segmentation, so that tests of
// the interface and of the modules that run it see the protocol without the
// cost of the real searches; the GUI thread steers them through the atomics.
class StubSegWorker : public SegWorker
{
public:
    using SegWorker::SegWorker;

    // A SegInterface factory whose worker is this class; created points to it.
    static SegInterface::WorkerFactory factory(StubSegWorker*& created);

    std::atomic<StubBehaviour> behaviour{StubBehaviour::Succeed};
    // Calls before this one (counted from 0 over the worker's life) succeed
    // whatever the behaviour says.
    std::atomic<int> behaveFromCall{0};
    // Steps that have begun and not yet returned.
    std::atomic<int> inStep{0};
    // The step recorded with this index, and every later one, waits after
    // its start until the run is aborted (minutes at most: the test's
    // patience), as a long search does; -1 lets every step run through.
    std::atomic<int> holdFromCall{-1};
    // Each step writes the layers of its real counterpart (the coarse step
    // "ILMcoarse" and "ISeCoarse", the fine ILM step "ILM", the RPE and PE
    // steps "ISe" and "BM", the drusen steps "BM", and "ISe" and "IRPE",
    // the inner steps "GCL", "INL" and "ONL"), each flat at layerRow.
    std::atomic<bool> layered{false};
    // Added to every row written while layered: two runs of different
    // shifts leave boundaries out of order where their layers are mixed.
    std::atomic<int> rowShift{0};

    // The row of a layer written while layered: 2 for ILM and its coarse
    // line, then 2 more for each boundary further down (GCL, INL, ONL, ISe
    // and its coarse line, IRPE, BM), plus the shift; -1 for other ids.
    static int layerRow(const QString& id, int shift);
    // The ids of the boundaries from the top down, as layerRow orders them.
    static const QStringList& boundariesTopDown();

    QList<StepCall> calls() const;
    // The segmentation of each recorded call, in the same order.
    QList<const OCTScanSegmentation*> targets() const;
    // True while a held step waits.
    bool isHolding() const { return m_holding.load(); }

    // A deaf or gated step waits at the closed gate; open at the start.
    void closeGate();
    void openGate();

protected:
    void runCoarse(const OCTScanSegPtr& octSeg) override;
    void runCoarseMinMax(const OCTScanSegPtr& octSeg, float minDist, float maxDist) override;
    void runILMFine(const OCTScanSegPtr& octSeg, bool etdrs, bool center,
                    bool followRetinaCourse) override;
    void runRPEHumanHealthy(const OCTScanSegPtr& octSeg) override;
    void runBMFine(const OCTScanSegPtr& octSeg) override;
    void runISeIRPEFineDrusen(const OCTScanSegPtr& octSeg) override;
    void runPEFineConstant(const OCTScanSegPtr& octSeg, float a, float b, float c, float d) override;
    void runInnerHumanHealthy(const OCTScanSegPtr& octSeg) override;
    void runInnerFineConstant(const OCTScanSegPtr& octSeg, const InnerDistProps& p) override;

private:
    void stub(const OCTScanSegPtr& octSeg, const StepCall& call);
    void writeLayers(const OCTScanSegPtr& octSeg, const QString& step) const;
    void waitForAbortAndGate();
    void waitForGate();
    // False when the run was aborted while the step waited.
    bool hold(int callIndex);

    // Standard locks: ThreadSanitizer cannot see Qt's.
    mutable std::mutex m_mutex;
    std::condition_variable m_gateOpened;
    bool m_gateOpen = true;
    QList<StepCall> m_calls;
    QList<const OCTScanSegmentation*> m_targets;
    std::atomic<bool> m_holding{false};
};

// The A-scans of the segmentation where a boundary lies above one that is
// further up (StubSegWorker::boundariesTopDown), of those it has.
int misorderedAScans(OCTScanSegmentation& segmentation);

} // namespace krv::oct::test
