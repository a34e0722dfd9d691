/*
 * Stands in for the segmentation worker in tests. Each run method packs its name and arguments
 * into a StepCall and passes it to stub(), which opens a step frame, records the call, holds,
 * fails or waits as it was told, and then writes flat layers and finishes. The test steers a
 * running step through the atomics and the gate, and reads the records as copies made under the
 * mutex. misorderedAScans then checks whether the layers in a segmentation fit together.
 */
#include "StubSegWorker.h"

#include "Patience.h"

#include "layerSeg/SegStepFrame.h"

#include "data/LayerName.h"
#include "data/OCTScan.h"

#include <QElapsedTimer>
#include <QMap>
#include <QThread>

#include <chrono>
#include <new>

namespace krv::oct::test {

namespace {

// Counts a step from its start to its return.
class InStep
{
public:
    explicit InStep(std::atomic<int>& count) : m_count(count) { ++m_count; }
    // Runs on every way out of stub(), the early returns included, so the count cannot stay
    // raised.
    ~InStep() { --m_count; }
    InStep(const InStep&) = delete;
    InStep& operator=(const InStep&) = delete;

private:
    std::atomic<int>& m_count;
};

} // namespace

std::ostream& operator<<(std::ostream& out, const StepCall& call)
{
    out << call.name.toStdString() << "(";
    for (const QVariant& argument : call.arguments)
        out << argument.toString().toStdString() << " ";
    return out << ")";
}

const QStringList& StubSegWorker::boundariesTopDown()
{
    static const QStringList ids = {"ILM", "GCL", "INL", "ONL", "ISe", "IRPE", "BM"};
    return ids;
}

int StubSegWorker::layerRow(const QString& id, int shift)
{
    // A coarse line shares the row of its fine boundary: "ISeCoarse" becomes "ISe" at index 4, so
    // its row is 2 + 2 * 4 = 10 with no shift.
    const QString boundary = id == "ILMcoarse" ? "ILM" : id == "ISeCoarse" ? "ISe" : id;
    const int depth = boundariesTopDown().indexOf(boundary);
    return depth < 0 ? -1 : 2 + 2 * depth + shift;
}

SegInterface::WorkerFactory StubSegWorker::factory(StubSegWorker*& created)
{
    // The lambda keeps a reference to the caller's pointer variable, which must therefore outlive
    // the last call of the factory. The pointer stored there owns nothing and is valid only while
    // a shared pointer keeps the worker alive.
    return [&created](QSharedPointer<SegWatcher> watcher) {
        auto worker = QSharedPointer<StubSegWorker>::create(std::move(watcher));
        created = worker.data();
        return worker.staticCast<SegWorker>();
    };
}

QList<StepCall> StubSegWorker::calls() const
{
    // A step may be appending on another thread, so the list is copied under the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

QList<const OCTScanSegmentation*> StubSegWorker::targets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
}

void StubSegWorker::closeGate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateOpen = false;
}

void StubSegWorker::openGate()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOpen = true;
    }
    // Notified once the lock is released, so that a woken step can take the mutex at once.
    m_gateOpened.notify_all();
}

void StubSegWorker::runCoarse(const OCTScanSegPtr& octSeg)
{
    stub(octSeg, {"Coarse", {}});
}

void StubSegWorker::runCoarseMinMax(const OCTScanSegPtr& octSeg, float minDist, float maxDist)
{
    stub(octSeg, {"CoarseMinMax", {minDist, maxDist}});
}

void StubSegWorker::runILMFine(const OCTScanSegPtr& octSeg, bool etdrs, bool center,
                               bool followRetinaCourse)
{
    stub(octSeg, {"ILMFine", {etdrs, center, followRetinaCourse}});
}

void StubSegWorker::runRPEHumanHealthy(const OCTScanSegPtr& octSeg)
{
    stub(octSeg, {"RPEHumanHealthy", {}});
}

void StubSegWorker::runBMFine(const OCTScanSegPtr& octSeg)
{
    stub(octSeg, {"BMFine", {}});
}

void StubSegWorker::runISeIRPEFineDrusen(const OCTScanSegPtr& octSeg)
{
    stub(octSeg, {"ISeIRPEFineDrusen", {}});
}

void StubSegWorker::runPEFineConstant(const OCTScanSegPtr& octSeg, float a, float b, float c, float d)
{
    stub(octSeg, {"PEFineConstant", {a, b, c, d}});
}

void StubSegWorker::runInnerHumanHealthy(const OCTScanSegPtr& octSeg)
{
    stub(octSeg, {"InnerHumanHealthy", {}});
}

void StubSegWorker::runInnerFineConstant(const OCTScanSegPtr& octSeg, const InnerDistProps& p)
{
    // StepCall compares arguments by position, so an expected call must list them in this order:
    // mean and weight for each pair of boundaries, then the minimum and maximum distances.
    stub(octSeg, {"InnerFineConstant",
                  {p.ilm2gclDistMean, p.ilm2gclDistVarWeight, p.gcl2inlDistMean, p.gcl2inlDistVarWeight,
                   p.inl2onlDistMean, p.inl2onlDistVarWeight, p.onl2iseDistMean, p.onl2iseDistVarWeight,
                   p.gcl2inlDistMin, p.gcl2inlDistMax, p.inl2onlDistMin, p.inl2onlDistMax}});
}

void StubSegWorker::waitForAbortAndGate()
{
    QElapsedTimer waited;
    waited.start();
    // Polls about once a millisecond. The time limit lets a step that is never aborted go on to
    // the gate instead of hanging the test.
    while (!watcher().isAborted() && waited.elapsed() < krv::test::patienceMs)
        QThread::msleep(1);
    waitForGate();
}

void StubSegWorker::waitForGate()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate lets an open gate through without a wait and ignores spurious wake-ups. If the
    // gate stays closed, the wait ends after the patience and the step goes on.
    m_gateOpened.wait_for(lock, krv::test::patience, [this] { return m_gateOpen; });
}

bool StubSegWorker::hold(int callIndex)
{
    // Read once, so a change during the wait applies to later steps only. With 2 here, calls 0 and
    // 1 pass straight through and call 2 waits.
    const int from = holdFromCall.load();
    if (from < 0 || callIndex < from)
        return true;
    m_holding = true;
    QElapsedTimer waited;
    waited.start();
    while (!watcher().isAborted() && waited.elapsed() < krv::test::patienceMs)
        QThread::msleep(1);
    m_holding = false;
    // Also true when the patience ran out without an abort; the step then runs on as usual.
    return !watcher().isAborted();
}

void StubSegWorker::writeLayers(const OCTScanSegPtr& octSeg, const QString& step) const
{
    const auto scan = octSeg->getOCTScan();
    // Fills a matrix of B-scans by A-scans with one row number. The width comes from B-scan 0, so
    // the scan needs at least one B-scan.
    const auto write = [&](const QString& id, int row) {
        auto layer = krv::oct::LayerMatrixPtr::create(scan->getNrOfBScans(), scan->getBScan(0)->getNrOfAScans());
        layer->fill(static_cast<unsigned short>(row));
        octSeg->setVolumeLayer(layer, LayerName::getLayerNameById(id));
    };
    if (!layered) {
        write("ILM", 0);
        return;
    }
    static const QMap<QString, QStringList> layersOfStep = {
        {"Coarse", {"ILMcoarse", "ISeCoarse"}},
        {"CoarseMinMax", {"ILMcoarse", "ISeCoarse"}},
        {"ILMFine", {"ILM"}},
        {"RPEHumanHealthy", {"ISe", "BM"}},
        {"BMFine", {"BM"}},
        {"ISeIRPEFineDrusen", {"ISe", "IRPE"}},
        {"PEFineConstant", {"ISe", "BM"}},
        {"InnerHumanHealthy", {"GCL", "INL", "ONL"}},
        {"InnerFineConstant", {"GCL", "INL", "ONL"}},
    };
    // The keys above must match the names that the run methods pass to stub(); for a name not in
    // the map, value() gives an empty list and nothing is written.
    for (const QString& id : layersOfStep.value(step))
        write(id, layerRow(id, rowShift));
}

void StubSegWorker::stub(const OCTScanSegPtr& octSeg, const StepCall& call)
{
    // Counted before the step says that it started.
    const InStep counted(inStep);
    SegStepFrame frame(watcher(), __FILE__, "StubSegWorker::stub");
    // A step refused here leaves no record in calls() or targets().
    if (!frame.begin(octSeg, "Start " + call.name))
        return;
    int index = 0;
    {
        // Index and both entries are taken under one lock, so calls and targets stay parallel and
        // the index is the call's place in both.
        std::lock_guard<std::mutex> lock(m_mutex);
        index = m_calls.size();
        m_calls.append(call);
        m_targets.append(octSeg.get());
    }
    if (!hold(index)) {
        frame.aborted();
        return;
    }
    // Fixed here for the rest of the step. With behaveFromCall at 3, calls 0 to 2 succeed and call
    // 3 is the first to follow the behaviour.
    const StubBehaviour what = index < behaveFromCall ? StubBehaviour::Succeed : behaviour.load();
    const bool done = frame.guard("Could not segment " + call.name + ".", [&] {
        if (what == StubBehaviour::ThrowBadAlloc)
            throw std::bad_alloc();
        // An int is no std::exception, so only a catch-all handler can take it.
        if (what == StubBehaviour::ThrowOther)
            throw 42;
    });
    if (!done)
        return;
    for (int i = 0; what == StubBehaviour::Slow && i < 20; ++i) {
        if (frame.aborted())
            return;
        QThread::usleep(50);
    }
    if (what == StubBehaviour::Deaf)
        waitForAbortAndGate();
    if (what == StubBehaviour::Gated)
        waitForGate();
    watcher().setProgress(0.5f);
    const bool written = frame.guard("Could not set layers.", [&] { writeLayers(octSeg, call.name); });
    if (written)
        frame.finish("Finished " + call.name);
}

int misorderedAScans(OCTScanSegmentation& segmentation)
{
    int misordered = 0;
    for (int b = 0; b < segmentation.getNrOfBScans(); ++b) {
        const BScanSegmentationPtr bScan = segmentation.getBScanSegmentation(b);
        QMap<QString, krv::DynamicVector<unsigned short>> byId;
        // A missing B-scan counts as one without layers and adds nothing to the result.
        for (const BScanSegmentationLayerPtr& layer : bScan ? bScan->getAllLayers() : QList<BScanSegmentationLayerPtr>())
            byId.insert(layer->getLayerName()->getId(), layer->getLayerData());
        QList<krv::DynamicVector<unsigned short>> topDown;
        for (const QString& id : StubSegWorker::boundariesTopDown()) {
            // Absent boundaries are left out, so ILM is compared with INL when GCL is missing.
            if (byId.contains(id))
                topDown << byId.value(id);
        }
        const std::size_t aScans = topDown.isEmpty() ? 0 : topDown.first().size();
        for (std::size_t a = 0; a < aScans; ++a) {
            for (int i = 1; i < topDown.size(); ++i) {
                // Equal rows are in order. The break counts an A-scan once however many pairs are
                // wrong. For example, ILM written with shift 5 lies at row 7, below a GCL written
                // at row 4 without a shift, and makes its A-scan misordered.
                if (topDown[i][a] < topDown[i - 1][a]) {
                    ++misordered;
                    break;
                }
            }
        }
    }
    return misordered;
}

} // namespace krv::oct::test
