#pragma once

// What the segmentation benchmarks share: the protocols step by step, the
// synthetic exports they run on, and running one step through the
// segmentation interface with its console output caught.

#include "CapturedStdout.h"
#include "SyntheticExport.h"

#include "data/OCTScanSegmentation.h"
#include "layerSeg/SegInterface.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace krv::bench {

struct Step
{
    const char* name;
    std::function<void(krv::oct::SegInterface&, const OCTScanSegPtr&)> queue;
};

struct Protocol
{
    const char* name;
    krv::test::RetinaKind retina;
    std::vector<Step> steps;
    // Whether the protocol reads the layer model ahead, as SegInterface's does.
    bool readsModelAhead;
};

// The steps and arguments of SegInterface's protocols, in their order, so
// that each step can be run and measured on its own. Built once, they live
// as long as the process.
const std::vector<Protocol>& protocols();

// The synthetic retina's two contrasts: as a device shows it, and the hard
// variant whose ISe band's lower edge rivals BM.
struct Contrast
{
    const char* name;
    krv::test::RetinaContrast contrast;
};

const std::vector<Contrast>& contrasts();

struct VolumeSize
{
    const char* name;
    int bScans;
    int aScans;
    int rows;
};

// The full volume of a device scan.
extern const VolumeSize kFullVolume;

// A synthetic export of the protocol's retina, with the druse beside the
// pit wherever the size puts them; written quietly into folder.
krv::test::ExportTruth writeExport(const QString& folder, const Protocol& protocol,
                                   const VolumeSize& size, const Contrast& contrast, bool noise);

// A fresh segmentation of the export's scan, decoded quietly.
OCTScanSegPtr loadSegmentation(const krv::test::ExportTruth& truth);

struct StepOutcome
{
    bool succeeded = false;
    QString failure;
    std::string console;
};

// Runs one step in a run of its own and waits for its end; onStart is
// called right before the step is queued.
StepOutcome runStep(krv::oct::SegInterface& interface, const Step& step,
                    const OCTScanSegPtr& segmentation, const std::function<void()>& onStart = {});

} // namespace krv::bench
