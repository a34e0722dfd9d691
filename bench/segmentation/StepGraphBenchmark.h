#pragma once

#include <QString>

namespace krv::bench {

// Registers one benchmark per step of every protocol on the full noisy
// volume of each contrast ("graph/<contrast>/<protocol>/<step>"). Each
// rebuilds the graphs the step solved, captured into folder the first time
// they are needed, in the QPBO solver and in Boost's compact max-flow, times
// construction and solving of both, and checks that both reach the same
// minimum. Both are timed `rounds` times, in turns, and the medians reported.
void registerStepGraphBenchmarks(const QString& folder, int rounds);

} // namespace krv::bench
