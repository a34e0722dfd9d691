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
#endif
}

} // namespace krv::oct
