#pragma once

#include "layerSeg/SegWorker.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameISeCoarse.h"
#include "data/TestScans.h"

#include <QStringList>

#include <optional>

#include <gtest/gtest.h>

namespace krv::oct {

class OuterStepProps;

// Opens the worker's searches to the tests; a prior set here replaces the
// embedded model.
class PEFineWorker : public SegWorker
{
public:
    using SegWorker::DistributionList;
    using SegWorker::SegWorker;
    using SegWorker::segmentPEFineConstantPrivate;
    using SegWorker::segmentPEFineConstrainedPrivate;

    std::optional<DistributionList> prior;

protected:
    void loadLayerDistributions(DistributionList& distributions) const override
    {
        if (prior)
            distributions = *prior;
        else
            SegWorker::loadLayerDistributions(distributions);
    }
};

namespace test {

// The bright pigment-epithelium band of a painted B-scan: ISe is its first
// row, BM its last.
struct PEBand
{
    int ise = 0;
    int bm = 0;
    int top() const { return ise; }
    int bottom() const { return bm; }
};

// Small volumes with the layers of the steps before the PE step: 3 B-scans
// of 24 A-scans and 96 rows at 3.9 micrometres a row.
TestScanLayout peLayout();

double meanAbsoluteError(const krv::DynamicMatrix<unsigned short>& layer, int expected);

// A prior of one pair with the same mean and standard deviation everywhere
// (millimetres).
PEFineWorker::DistributionList flatPrior(const QString& top, const QString& bottom, double mean,
                                         double deviation);

// The PE steps run in the test's thread here; the fixture records what the
// watcher says, as "status:...", "failure:...", "started", "success", and
// the progress apart.
class PEFineFixture : public ::testing::Test
{
protected:
    PEFineFixture();

    // A scan painted with a dark vitreous, a grey retina from ILM (30 rows
    // above ISe, 117 micrometres) down to the band, the band and a darker
    // choroid, with a little fixed noise. The segmentation holds "ILM" and
    // "ISeCoarse" (ISe moved by coarseOffset rows).
    OCTScanSegPtr makeSegmentation(const TestScanLayout& layout, const PEBand& band,
                                   int coarseOffset);

    void runConstantSearch(const LayerMatrixPtr& coarse,
                           const LayerMatrixPtr& ilm,
                           const LayerMatrixPtr& ise,
                           const LayerMatrixPtr& bm, const OCTScanPtr& scan,
                           const OuterStepProps& props);

    double meanAbsoluteError(const OCTScanSegPtr& seg, const QString& layerId, int expected) const;
    bool hasLayer(const OCTScanSegPtr& seg, const QString& layerId) const;
    bool failed() const;
    QString failure() const;

    QSharedPointer<SegWatcher> watcher = QSharedPointer<SegWatcher>::create();
    PEFineWorker worker{watcher};
    QStringList said;
    QList<int> progress;
};

} // namespace test
} // namespace krv::oct
