#include "platform/kernel/Heap.h"

// Windows' heap already keeps large freed blocks for reuse: nothing to tune.
void KeepLargeBlocksInHeap() {}
