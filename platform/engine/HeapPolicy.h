#pragma once
// The C allocator's thresholds for the whole process. Response bodies and the buffers made of
// them come and go by the megabyte, a collection's worth at once, and the software GL driver takes
// a fresh 64 KiB block for each draw of a frame and frees them all when the frame is done. With the
// allocator's starting thresholds each such block is a mapping of its own, or its free gives the
// heap's top back to the system, and the next body or frame faults the same pages in again, a
// fault a page. Blocks up to 32 MiB stay in the heap, and so does a freed top of 64 MiB: the
// thresholds the allocator moves to on its own once the process has freed a large block, set
// before the first body or frame so that neither depends on what was freed before it.

namespace engine2d {

// Any thread; the first call sets them, later calls do nothing. Allocators without these settings
// (or that refuse them) go on as they are.
void keepLargeBlocksInTheHeap();

}  // namespace engine2d
