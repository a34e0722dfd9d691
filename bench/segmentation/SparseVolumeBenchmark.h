#pragma once

namespace krv::bench {

// Registers the protocols on tilting, curved retinas sampled by volumes of
// different B-scan distance, each for a left eye with the fovea off centre
// and a right eye with it centred: the normal protocol on 25 B-scans over
// 6 mm and, for comparison, 49 over 6 mm and 25 over 3 mm
// ("sparse/<volume>/<eye>"); the drusen protocol with a druse on 25 B-scans
// over 6 and 8.3 mm, 31 over 6 mm and, for comparison, 49 and 97 over 6 mm
// ("sparse/drusen/<volume>/<eye>"), and on a druse as wide as a small volume
// of 5 B-scans over 0.8 mm (and 9 for comparison) in either contrast; the
// mouse protocol on 25 B-scans over 3, 4, 4.35, 5, 6 and 8.7 mm
// ("sparse/mouse/<volume>/<eye>"). Per B-scan the report gives the boundary
// with the largest mean error, ISe, IRPE and BM, and BM where the druse lifts
// the RPE; per volume the time, the peak memory, the record's SHA-1 and the
// worst B-scan of each boundary, and whether every boundary stayed within
// 1.5 rows on average on every B-scan.
void registerSparseVolumeBenchmarks();

} // namespace krv::bench
