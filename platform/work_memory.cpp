// Work memory: zeroed host blocks, counted so that tests can find one left allocated.
#include "platform/work_memory.h"

#include <cstdlib>

namespace {

uint32_t blocksInUse = 0;

}  // namespace

void* WorkAlloc(uint32_t bytes) {
  void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (block != nullptr) ++blocksInUse;
  return block;
}

void WorkFree(void* block) {
  if (block == nullptr) return;
  --blocksInUse;
  std::free(block);
}

uint32_t WorkBlocksInUse() {
  return blocksInUse;
}
