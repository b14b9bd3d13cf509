// The far heap of the virtual PC: conventional memory for the toolkit's buffers, tables and
// small images, counted against a budget (the conventional memory a DOS program has free).
//
// Blocks come from the host allocator, so overruns are caught by the host's tools, but the budget
// makes "no memory" as real as on the old machine. A test hook makes a chosen allocation fail.
#pragma once

#include <cstdint>

// A block of `bytes` (0 gives a valid block of no bytes), or null when the budget cannot hold it.
// Far and huge blocks are the same thing here; neither is cleared.
void* FarAlloc(uint32_t bytes);
// A block of `bytes` set to zero, or null.
void* FarCalloc(uint32_t bytes);
// Releases a block from FarAlloc; null is ignored.
void FarFree(void* block);

// Bytes the budget still holds (what a DOS program would see as free conventional memory).
uint32_t FarHeapAvailable();
// Blocks allocated and not yet freed: tests check that every path returns to the same count.
uint32_t FarHeapBlocksInUse();

// Test hook: the n-th allocation from now fails (1 = the next one); 0 switches the hook off.
void FailFarAllocation(uint32_t n);
// Test hook: every allocation from now fails while `on` is true.
void FailAllFarAllocations(bool on);

// Machine reset: a new budget. Blocks still in use keep counting against it.
void ResetFarHeap(uint32_t budgetBytes);
