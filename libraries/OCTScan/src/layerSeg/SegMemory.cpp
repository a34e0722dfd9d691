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
    // Blocks up to the largest size the heap accepts come from the heap, so
    // a freed block serves the next step; the graphs' arrays, larger still,
    // are mapped apart as before. At most this much free memory stays at
    // the heap's top: one step's blocks, not the peak of all threads.
    constexpr int kLargestHeapBlock = 32 << 20;
    constexpr int kKeptAtTop = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
#endif
}

} // namespace krv::oct
