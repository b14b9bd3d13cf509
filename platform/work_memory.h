// Work memory: host blocks outside the conventional-memory budget, for tables that only make an
// operation faster (a table a DOS machine would have had no room for) and for the scratch rows
// of worker threads. An operation that uses work memory still takes every far block it would
// take without it, so what the far heap allows (and every "no memory" path) stays as it was.
//
// Allocate and free on the calling thread only; the blocks themselves may be used by workers.
#pragma once

#include <cstdint>

// A block of `bytes` set to zero (the host gives untouched zero pages, so a large table costs
// only the pages it uses), or null.
void* WorkAlloc(uint32_t bytes);
// Releases a block from WorkAlloc; null is ignored.
void WorkFree(void* block);
// Blocks allocated and not yet freed: tests check that every path returns to the same count.
uint32_t WorkBlocksInUse();
