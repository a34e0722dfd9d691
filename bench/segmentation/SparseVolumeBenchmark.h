#pragma once

namespace krv::bench {

// Registers the normal protocol on tilting, curved retinas sampled by
// volumes of different B-scan distance ("sparse/<volume>/<eye>"): 25 B-scans
// over 6 mm, and for comparison 49 over 6 mm and 25 over 3 mm, each for a
// left eye with the fovea off centre and a right eye with it centred. Per
// B-scan the report gives the boundary with the largest mean error, and ISe
// and BM; the volume's counters hold the worst B-scan's figures, and the
// report says whether every boundary stayed within 1.5 rows on average on
// every B-scan.
void registerSparseVolumeBenchmarks();

} // namespace krv::bench
