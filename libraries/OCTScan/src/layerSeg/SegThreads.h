#pragma once

namespace krv::oct {

// The threads a graph solve may use: KRV_SEGMENTATION_THREADS when it holds
// a whole number from 1 to 64, else the processors the process may run on
// (at most 64). The results do not depend on it.
unsigned segmentationThreads();

} // namespace krv::oct
