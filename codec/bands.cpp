// Band buffers and the memory probe (shared by the compress and decompress drivers).
#include "codec/bands.h"

#include "core/status.h"
#include "platform/far_heap.h"

// The budget is a snapshot: the probe block is freed before returning, so nothing is reserved. It
// ranges from 506880 (523264 - 16384) down to 4096, and `*budget` is left untouched on failure.
int16_t MeasureMemory(int32_t* budget) {
  constexpr uint32_t kFirstTry = 523264;  // 512 KB less 1 KB
  constexpr uint32_t kLastTry = 20480;
  constexpr uint32_t kStep = 1024;
  constexpr int32_t kReserve = 16384;
  for (uint32_t size = kFirstTry; size >= kLastTry; size -= kStep) {
    void* block = FarAlloc(size);
    if (block == nullptr) continue;
    FarFree(block);
    *budget = static_cast<int32_t>(size) - kReserve;
    return 0;
  }
  return ERR_NO_MEMORY;
}

int16_t AllocateFittingBands(BandSet* bands, uint16_t bandWidth, uint16_t* bandHeight,
                             int16_t bitsPerPixel, int16_t (*limit)(uint16_t* rows)) {
  *bands = BandSet{};
  // Everything the run allocates before its first band is in place: the bands may take all that
  // is left but a little for the odd small block later.
  constexpr uint32_t kSpare = 1024;
  const uint32_t free = FarHeapAvailable();
  // The test keeps the unsigned subtraction from wrapping when less than kSpare is free.
  const int32_t left = free > kSpare ? static_cast<int32_t>(free - kSpare) : 0;
  const uint32_t rowBytes =
      static_cast<uint32_t>(bandWidth) * static_cast<uint32_t>(bitsPerPixel) / 8;
  if (rowBytes == 0) return ERR_NO_MEMORY;
  // Each row costs its bytes plus its pointer: with 100000 bytes left, 3000-byte rows and 8-byte
  // pointers, 100000 / 3008 gives 33 rows.
  const uint32_t rows = static_cast<uint32_t>(left) / (rowBytes + sizeof(uint8_t*));
  if (rows < *bandHeight) {
    *bandHeight = static_cast<uint16_t>(rows);
    const int16_t status = limit(bandHeight);  // counted down to whole MCU rows
    if (status < 0) return status;
  }
  return AllocateBands(bands, bandWidth, *bandHeight, left, bitsPerPixel);
}

void FreeBands(BandSet* bands) {
  if (bands->Rows != nullptr) {
    // In shared strips only the first row's pointer is a block address, so the walk steps from
    // strip to strip; separate rows are freed one by one.
    const uint16_t step = bands->RowsSeparate ? 1 : bands->StripRows;
    for (uint32_t row = 0; step != 0 && row < bands->RowCount; row += step) {
      FarFree(bands->Rows[row]);
    }
    FarFree(bands->Rows);
  }
  *bands = BandSet{};
}

int16_t AllocateBands(BandSet* bands, uint16_t bandWidth, uint16_t bandHeight, int32_t budget,
                      int16_t bitsPerPixel) {
  *bands = BandSet{};
  const uint32_t rowBytes =
      static_cast<uint32_t>(bandWidth) * static_cast<uint32_t>(bitsPerPixel) / 8;
  if (rowBytes == 0 || rowBytes > 65535 || bandHeight == 0 || bitsPerPixel <= 0) {
    return ERR_NO_MEMORY;
  }
  // The smallest of three limits wins: the strip size, the budget and the band height. A band of 7
  // rows or fewer therefore gets separate rows however short they are. The budget only shapes the
  // strips; it does not cap the total allocated.
  uint32_t stripRows = kMaxStripBytes / rowBytes;
  const uint32_t budgetRows = budget > 0 ? static_cast<uint32_t>(budget) / rowBytes : 0;
  if (budgetRows < stripRows) stripRows = budgetRows;
  if (bandHeight < stripRows) stripRows = bandHeight;
  const bool separate = stripRows <= 7;
  if (separate) stripRows = 8;

  // Zeroed, so after a failure part way FreeBands finds null in the rows not yet reached.
  auto** rows =
      static_cast<uint8_t**>(FarCalloc(static_cast<uint32_t>(bandHeight) * sizeof(uint8_t*)));
  if (rows == nullptr) return ERR_NO_MEMORY;
  // The fields are set before any strip is allocated because FreeBands relies on them to undo a
  // partial set.
  bands->Rows = rows;
  bands->RowCount = bandHeight;
  bands->RowBytes = static_cast<uint16_t>(rowBytes);
  bands->StripRows = static_cast<uint16_t>(stripRows);
  bands->RowsSeparate = separate ? 1 : 0;

  const uint32_t blockRows = separate ? 1 : stripRows;
  for (uint32_t first = 0; first < bandHeight; first += blockRows) {
    // The last strip may be shorter: 50 rows in strips of 21 give 21, 21 and 8.
    uint32_t count = bandHeight - first;
    if (count > blockRows) count = blockRows;
    auto* block = static_cast<uint8_t*>(FarAlloc(count * rowBytes));
    if (block == nullptr) {
      FreeBands(bands);
      return ERR_BAND_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
      rows[first + i] = block + i * rowBytes;
    ++bands->Strips;
  }
  return 0;
}
