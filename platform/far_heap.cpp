// Far heap: host blocks against a conventional-memory budget.
#include "platform/far_heap.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// Hands out host memory while charging each block's requested size to a budget. FarAlloc records
// the size by address, and FarFree looks it up to refund the charge. All calls share one unlocked
// heap state.
struct FarHeap {
  uint32_t budget = 600 * 1024;
  uint32_t used = 0;
  uint32_t failCountdown = 0;
  bool failAll = false;
  std::unordered_map<void*, uint32_t> blocks;
};

FarHeap& Heap() {
  static FarHeap heap;
  return heap;
}

bool InjectedFailure(FarHeap& heap) {
  if (heap.failAll) return true;
  if (heap.failCountdown == 0) return false;
  // With n = 3, two calls pass and the third fails; the count then rests at 0, which means off.
  return --heap.failCountdown == 0;
}

}  // namespace

void* FarAlloc(uint32_t bytes) {
  FarHeap& heap = Heap();
  if (InjectedFailure(heap)) return nullptr;
  // After a reset to a smaller budget the subtraction can wrap: 100 - 300 gives 4294967096, so the
  // second test must refuse.
  if (bytes > heap.budget - heap.used || heap.used > heap.budget) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  heap.blocks.emplace(block, bytes);
  heap.used += bytes;
  return block;
}

void* FarCalloc(uint32_t bytes) {
  void* block = FarAlloc(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void FarFree(void* block) {
  if (block == nullptr) return;
  FarHeap& heap = Heap();
  auto it = heap.blocks.find(block);
  if (it == heap.blocks.end()) return;  // not ours: ignore rather than corrupt the host heap
  // Read the size before erase invalidates the iterator.
  heap.used -= it->second;
  heap.blocks.erase(it);
  std::free(block);
}

uint32_t FarHeapAvailable() {
  const FarHeap& heap = Heap();
  return heap.used >= heap.budget ? 0 : heap.budget - heap.used;
}

uint32_t FarHeapBlocksInUse() {
  return static_cast<uint32_t>(Heap().blocks.size());
}

void FailFarAllocation(uint32_t n) {
  Heap().failCountdown = n;
}

void FailAllFarAllocations(bool on) {
  Heap().failAll = on;
}

void ResetFarHeap(uint32_t budgetBytes) {
  FarHeap& heap = Heap();
  // Blocks and their charge stay, so older pointers can still be freed.
  heap.budget = budgetBytes;
  heap.failCountdown = 0;
  heap.failAll = false;
}
