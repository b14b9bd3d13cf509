// Memory from the host's page allocator that reads as zero: a page costs nothing until it is
// touched, and clearing gives the pages back, so a large table that a run uses a little of (the
// real-mode megabyte, the port table) is cheap to have and to reset.
#pragma once

#include <cstddef>

// A block of `bytes` zero bytes for the life of the program (std::bad_alloc when the host has
// none).
void* ZeroPages(size_t bytes);
// Makes a block from ZeroPages read as zero again.
void ClearZeroPages(void* block, size_t bytes);
