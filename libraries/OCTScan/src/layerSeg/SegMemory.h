#pragma once

namespace krv::oct {

// Has the process keep memory it frees for its next allocations, within
// limits, instead of returning it to the system at once. Each segmentation
// step allocates and frees hundreds of megabytes, much of it in blocks of a
// few megabytes; by default each such block is mapped afresh and returned
// when freed, and the next step waits for every page of it again. All
// threads allocate from one heap, so that what one step frees serves any
// thread of the next and the memory of a long session levels off. The
// limits hold for the whole process: a program calls this once, at start.
void keepFreedMemoryForReuse();

} // namespace krv::oct
