// The codec's shared state: the busy flag, the registry of derived-table blocks, the MCU geometry
// and the table numbering both cores use.
#include "codec/codec_state.h"

#include <cstring>

#include "core/status.h"
#include "platform/far_heap.h"
#include "platform/work_memory.h"
#include "platform/worker_pool.h"

namespace {

// Blocks of derived tables: at most four quantisation, two DC and two AC tables per core, the
// tile arrays, a few work areas. Far more than one encode or decode ever registers.
constexpr int kMaxBlocks = 32;

// Work memory, outside the far-heap budget: the work areas of the worker threads and the
// decoder's fast Huffman tables (one per DC and AC table, four at most).
constexpr int kMaxWorkBlocks = 8;

struct CodecState {
  int16_t Busy = CODEC_IDLE;
  void* Blocks[kMaxBlocks] = {};
  void* WorkBlocks[kMaxWorkBlocks] = {};
};

CodecState state;

}  // namespace

int16_t CodecBusy() {
  return state.Busy;
}

void SetCodecBusy(int16_t busy) {
  state.Busy = busy;
}

void* AllocateCodecTable(uint32_t bytes) {
  for (void*& slot : state.Blocks) {
    if (slot != nullptr) continue;
    slot = FarAlloc(bytes);
    return slot;
  }
  return nullptr;
}

void* AllocateCodecWork(uint32_t bytes) {
  for (void*& slot : state.WorkBlocks) {
    if (slot != nullptr) continue;
    slot = WorkAlloc(bytes);
    return slot;
  }
  return nullptr;
}

void FreeCodecTable(void* block) {
  if (block == nullptr) return;
  for (void*& slot : state.Blocks) {
    if (slot == block) {
      FarFree(slot);
      slot = nullptr;
      return;
    }
  }
}

int16_t AbortEncode() {
  if (state.Busy == CODEC_IDLE) return ERR_IDLE;
  state.Busy = CODEC_IDLE;
  return 0;
}

void FreeEncodeTables() {
  FinishWork();  // no worker may be left reading a work area
  for (void*& slot : state.Blocks) {
    FarFree(slot);
    slot = nullptr;
  }
  for (void*& slot : state.WorkBlocks) {
    WorkFree(slot);
    slot = nullptr;
  }
}

void ResetCodecState() {
  FreeEncodeTables();
  state.Busy = CODEC_IDLE;
}

int16_t ComputeMcuGeometry(const int16_t* hSampling, const int16_t* vSampling, int16_t count,
                           uint16_t width, uint16_t height, McuGeometry* geometry) {
  McuGeometry g{};
  if (count < 1 || count > 4) return ERR_SAMPLING;
  int16_t largestProduct = 0;
  for (int16_t i = 0; i < count; ++i) {
    const int16_t h = hSampling[i];
    const int16_t v = vSampling[i];
    if ((h != 1 && h != 2 && h != 4) || (v != 1 && v != 2 && v != 4)) return ERR_SAMPLING;
    if (h > g.MaxH) g.MaxH = h;
    if (v > g.MaxV) g.MaxV = v;
    const int16_t product = static_cast<int16_t>(h * v);
    if (product > largestProduct) largestProduct = product;
    g.Blocks[i] = product;
    g.BlocksPerMcu = static_cast<int16_t>(g.BlocksPerMcu + product);
  }
  if (largestProduct != g.MaxH * g.MaxV || g.BlocksPerMcu > 10) return ERR_SAMPLING;
  g.McuWidth = static_cast<uint16_t>(8 * g.MaxH);
  g.McuHeight = static_cast<uint16_t>(8 * g.MaxV);
  g.McusAcross = static_cast<uint16_t>((width + g.McuWidth - 1u) / g.McuWidth);
  g.McusDown = static_cast<uint16_t>((height + g.McuHeight - 1u) / g.McuHeight);
  g.PaddedWidth = static_cast<uint32_t>(g.McusAcross) * g.McuWidth;
  g.PaddedHeight = static_cast<uint32_t>(g.McusDown) * g.McuHeight;
  *geometry = g;
  return 0;
}

namespace {

bool SameTable(const uint8_t* a, const uint8_t* b, uint16_t bytes) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  if (bytes == 0) {
    if (std::memcmp(a, b, 16) != 0) return false;
    uint16_t values = 0;
    for (int i = 0; i < 16; ++i)
      values = static_cast<uint16_t>(values + a[i]);
    bytes = static_cast<uint16_t>(16 + values);
  }
  return std::memcmp(a, b, bytes) == 0;
}

}  // namespace

int16_t NumberTables(const uint8_t* const* tables, int16_t count, uint16_t bytes,
                     int16_t* numbers) {
  int16_t distinct = 0;
  for (int16_t i = 0; i < count; ++i) {
    numbers[i] = -1;
    for (int16_t j = 0; j < i; ++j) {
      if (SameTable(tables[i], tables[j], bytes)) {
        numbers[i] = numbers[j];
        break;
      }
    }
    if (numbers[i] < 0) numbers[i] = distinct++;
  }
  return distinct;
}
