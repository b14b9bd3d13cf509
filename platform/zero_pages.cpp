// Zero pages: anonymous private mappings, cleared by handing the pages back (MADV_DONTNEED: the
// next read of an anonymous private page gives a fresh zero page). Under AddressSanitizer the
// blocks come from calloc instead, so that the sanitizer sees reads and writes past their ends.
#include "platform/zero_pages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ORVA_ZERO_PAGES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVA_ZERO_PAGES_FROM_HEAP 1
#endif
#endif

void* ZeroPages(size_t bytes) {
#if defined(ORVA_ZERO_PAGES_FROM_HEAP)
  void* block = std::calloc(bytes, 1);
  if (block == nullptr) throw std::bad_alloc();
#else
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
#endif
  return block;
}

void ClearZeroPages(void* block, size_t bytes) {
#if defined(ORVA_ZERO_PAGES_FROM_HEAP)
  std::memset(block, 0, bytes);
#else
  if (madvise(block, bytes, MADV_DONTNEED) != 0) std::memset(block, 0, bytes);
#endif
}
