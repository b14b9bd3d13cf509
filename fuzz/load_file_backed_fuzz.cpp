// libFuzzer target of the file-backed loads (storage option MEM_KEEP_IN_FILE): the first byte of
// the input chooses the loader (TGA, PCX, GIF, TIFF, BMP), the rest is the file. The file is
// loaded twice, into memory and file-backed; when both loads succeed, the rows of the file-backed
// BitMap are read out of order (last to first, then hopping) and must equal the rows of the
// memory BitMap wherever the row source delivers whole rows, so that a row source that loses its
// place in a compressed file is a finding.
// Everything is freed, and no far block, handle, EMS or XMS block or file may remain.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/xms.h"

namespace {

constexpr LoaderFn kLoaders[] = {LoadTga, LoadPcx, LoadGif, LoadTif, LoadBmp};

void Fail(const char* what) {
  std::fprintf(stderr, "file-backed load: %s\n", what);
  std::abort();
}

// The pixels of row y of both BitMaps must match where the file-backed source delivers them. Some
// row sources deliver nothing by design (a run-length TGA file, compressed TIFF strips), so a
// short row is no finding; a longer one is.
void CompareRow(BitMap* memory, BitMap* backed, int16_t y, std::vector<uint8_t>& a,
                std::vector<uint8_t>& b) {
  const int32_t got = GetBitMapRow(memory, a.data(), y, memory->BytesPerLine);
  const int32_t read = GetBitMapRow(backed, b.data(), y, backed->BytesPerLine);
  if (read > got) {
    std::fprintf(stderr, "row %d: %d bytes from memory, %d file-backed\n", y, got, read);
    Fail("the file-backed row is longer");
  }
  // Only the pixel bytes: the padding up to BytesPerLine is not part of the image, and a file row
  // shorter than BytesPerLine leaves the next file row's bytes there.
  const int32_t pixels = (int32_t{memory->Width} * memory->BitsPerPixel + 7) / 8;
  const int32_t compared = pixels < got ? pixels : got;
  if (read >= compared && compared > 0 &&
      std::memcmp(a.data(), b.data(), static_cast<size_t>(compared)) != 0) {
    std::fprintf(stderr, "row %d differs\n", y);
    Fail("rows differ");
  }
}

void CompareOutOfOrder(BitMap* memory, BitMap* backed) {
  if (memory->Width != backed->Width || memory->Height != backed->Height ||
      memory->BitsPerPixel != backed->BitsPerPixel ||
      memory->BytesPerLine != backed->BytesPerLine) {
    Fail("geometry differs");
  }
  std::vector<uint8_t> a(memory->BytesPerLine + 4u);
  std::vector<uint8_t> b(memory->BytesPerLine + 4u);
  const int16_t height = memory->Height;
  for (int16_t y = static_cast<int16_t>(height - 1); y >= 0; --y) {
    CompareRow(memory, backed, y, a, b);
  }
  // Hops by a stride prime to most heights, so that rows are visited in a scattered order.
  int32_t y = 0;
  for (int16_t i = 0; i < height && i < 64; ++i) {
    y = (y + 37) % height;
    CompareRow(memory, backed, static_cast<int16_t>(y), a, b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const LoaderFn load = kLoaders[data[0] % 5];
  const char* name = WriteFuzzInput(data + 1, size - 1);
  const uint32_t blocks = FarHeapBlocksInUse();

  BitMap memory{};
  BitMap backed{};
  const int16_t memoryStatus = load(name, &memory, LOAD_TO_BITMAP, MEM_ANY | MEM_NO_DISK, 0, 0);
  const int16_t backedStatus = load(name, &backed, LOAD_TO_BITMAP, MEM_KEEP_IN_FILE, 0, 0);
  if (memoryStatus == 1 && backedStatus == 1 && BitMapHasStorage(&memory) &&
      BitMapHasStorage(&backed)) {
    CompareOutOfOrder(&memory, &backed);
  }
  FreeBitMap(&memory);
  FreeBitMap(&backed);

  if (FarHeapBlocksInUse() != blocks) Fail("far blocks left");
  if (DosOpenHandleCount() != 0) Fail("DOS handles left open");
  if (EmsHandlesInUse() != 0 || XmsHandlesInUse() != 0) Fail("EMS or XMS blocks left");
  CheckOnlyInputLeft();
  return 0;
}
