// The BitMap a saver writes from: the caller's own, or an 8-bit reduction of a deep image.
#include "core/status.h"
#include "formats/loader.h"
#include "process/optimize.h"

namespace {

int16_t optimizerOption = 0;
constexpr int16_t kSaveColours = 256;

}  // namespace

void SetSaveOptimizerOption(int16_t option) {
  optimizerOption = option;
}

int16_t SaveOptimizerOption() {
  return optimizerOption;
}

namespace {

// The fields that row access moves: the current row and the disk cache's window.
SaveAccessState AccessState(const BitMap* b) {
  return SaveAccessState{b->CurrentRow, b->CurrentOffset, b->CacheDirty,
                         b->CacheStart, b->CacheFill,     b->CacheUsed};
}

bool Same(const SaveAccessState& a, const SaveAccessState& b) {
  return a.CurrentRow == b.CurrentRow && a.CurrentOffset == b.CurrentOffset &&
         a.CacheDirty == b.CacheDirty && a.CacheStart == b.CacheStart &&
         a.CacheFill == b.CacheFill && a.CacheUsed == b.CacheUsed;
}

void Restore(BitMap* to, const SaveAccessState& state) {
  to->CurrentRow = state.CurrentRow;
  to->CurrentOffset = state.CurrentOffset;
  to->CacheDirty = state.CacheDirty;
  to->CacheStart = state.CacheStart;
  to->CacheFill = state.CacheFill;
  to->CacheUsed = state.CacheUsed;
}

}  // namespace

int16_t OpenSaveSource(BitMap* bitMap, bool reduce, SaveSource* source) {
  source->HasTemporary = false;
  source->Rows = bitMap;
  source->Caller = nullptr;
  if (reduce && bitMap->BitsPerPixel > 8) {
    source->Temporary = BitMap{};
    int16_t status = OptimizeBitMap(bitMap, &source->Temporary, optimizerOption, kSaveColours);
    if (status != SUCCESS) return status;
    source->HasTemporary = true;
    CopyBitMapDescriptor(&source->Working, &source->Temporary);
    source->Rows = &source->Temporary;
    return SUCCESS;
  }
  CopyBitMapDescriptor(&source->Working, bitMap);
  source->Rows = bitMap;
  source->Caller = bitMap;
  source->Opened = AccessState(bitMap);
  return SUCCESS;
}

void CloseSaveSource(SaveSource* source) {
  if (source->HasTemporary) {
    FreeBitMap(&source->Temporary);
  } else if (source->Caller != nullptr) {
    // Rows were read through one of the two descriptors; when the caller's did not move, the
    // copy's position is the one the cache buffer now holds.
    if (Same(AccessState(source->Caller), source->Opened)) {
      Restore(source->Caller, AccessState(&source->Working));
    }
  }
  source->HasTemporary = false;
  source->Caller = nullptr;
}
