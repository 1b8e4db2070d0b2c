#include "platform/kernel/Heap.h"

#include <malloc.h>

void KeepLargeBlocksInHeap()
{
    // Without mmap every block comes from the heap; a high trim threshold
    // keeps freed blocks there for the next one.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}
