#include "layerSeg/SegMemory.h"

// Any C library header tells whether the C library is glibc.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace krv::oct {

void keepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    // Blocks up to the largest size glibc lets the heap take come from the
    // heap, where a freed one serves the next step; the graphs' arrays,
    // larger still, are mapped apart and returned as before. The free memory
    // kept at the top of each heap is bounded by about what one step frees
    // in such blocks, so that a run on many threads does not keep its peak.
    constexpr int kLargestHeapBlock = 32 << 20;
    constexpr int kKeptAtTop = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
    // All threads share one heap. By default each thread that allocates
    // while others do gets a heap of its own, and the segmentation's short
    // lived threads took turns at up to ten of them: what one step freed in
    // one heap a thread of the next step could not use from its own, each
    // heap kept up to the amount above at its top and fragments between,
    // and the peak of the normal protocol rose from run to run in one
    // process (424 to 492 MB over five runs on 8 threads, drusen 600 to
    // 645 MB) instead of staying where the first run put it. Small blocks
    // still come from each thread's own cache without the heap's lock.
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace krv::oct
