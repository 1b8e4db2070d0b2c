// How the process's allocator treats very large blocks.
#pragma once

// Serves large blocks from the heap and keeps freed memory there, so that a
// picture's next large buffer reuses pages the last one already touched
// instead of faulting in fresh ones. For short-lived tools that move a few
// picture-sized buffers; a long-running program should not call it.
void KeepLargeBlocksInHeap();
