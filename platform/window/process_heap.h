#pragma once

#include <cstddef>

// Grows the process's heap once, at start, and asks the system to back it
// with large pages. Opening the player touches tens of megabytes of fresh
// heap (the driver's context, the interface's pictures, the game's world),
// and on a virtual machine each first touch of a small page is a fault that
// costs microseconds; large pages make thousands of those a few dozen. Call
// it first in main, before other threads start. Under the sanitizers, whose
// allocators are their own, it does nothing.
void PrepareProcessHeap();

// A block of `bytes` (a power of two) aligned to its size, which the system
// is asked to back with large pages (only advice: the block works all the
// same without them); null when memory runs out. Give it back with
// UnmapLargePageBlock.
void* MapLargePageBlock(size_t bytes);
void UnmapLargePageBlock(void* block, size_t bytes);
