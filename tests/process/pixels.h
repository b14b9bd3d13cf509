// Pixel access for the processing tests: whole images as vectors of pixel values, read and
// written through the row operations, so the same checks run on every storage kind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/bitmap.h"
#include "platform/far_heap.h"
#include "tests/support/test_support.h"

namespace process_test {

inline constexpr orva_test::Kind kKinds[] = {orva_test::Kind::Conventional, orva_test::Kind::Ems,
                                             orva_test::Kind::Xms, orva_test::Kind::Disk};
inline constexpr int16_t kDepths[] = {1, 4, 8, 16, 24, 32};

inline uint32_t Mask(int bits) {
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

inline uint32_t ReadPixel(const uint8_t* row, int x, int bits) {
  if (bits < 8) {
    int shift = 8 - bits - (x * bits) % 8;
    return (row[x * bits / 8] >> shift) & Mask(bits);
  }
  uint32_t v = 0;
  for (int k = 0; k < bits / 8; ++k)
    v |= static_cast<uint32_t>(row[x * (bits / 8) + k]) << (8 * k);
  return v;
}

inline void WritePixel(uint8_t* row, int x, int bits, uint32_t v) {
  if (bits < 8) {
    int shift = 8 - bits - (x * bits) % 8;
    uint8_t& b = row[x * bits / 8];
    b = static_cast<uint8_t>((b & ~(Mask(bits) << shift)) | ((v & Mask(bits)) << shift));
    return;
  }
  for (int k = 0; k < bits / 8; ++k)
    row[x * (bits / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
}

// An image as stored: pixel (x, y) of storage row y at index y * width + x.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Image&) const = default;
};

// Writes `value(x, y)` (masked to the depth) to every pixel; padding bytes are 0.
inline void Fill(BitMap* b, const std::function<uint32_t(int, int)>& value) {
  std::vector<uint8_t> row(b->BytesPerLine + 4u, 0);
  for (int y = 0; y < b->Height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < b->Width; ++x)
      WritePixel(row.data(), x, b->BitsPerPixel, value(x, y));
    ASSERT_EQ(PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine),
              b->BytesPerLine);
  }
}

inline Image Read(BitMap* b) {
  Image image{b->Width, b->Height, {}};
  std::vector<uint8_t> row(b->BytesPerLine + 4u, 0);
  for (int y = 0; y < b->Height; ++y) {
    EXPECT_EQ(GetBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine),
              b->BytesPerLine);
    for (int x = 0; x < b->Width; ++x)
      image.pixels.push_back(ReadPixel(row.data(), x, b->BitsPerPixel));
  }
  return image;
}

// A file-backed BitMap whose rows come from `data` (rows of BytesPerLine bytes, top to bottom as
// stored); a read past the end of `data` delivers only what is there. `data` must outlive it.
struct RowSource {
  const std::vector<uint8_t>* data;
};

inline uint16_t ReadRowSource(int16_t, uint32_t offset, uint8_t* buffer, uint16_t count,
                              void* state) {
  const std::vector<uint8_t>& data = *static_cast<RowSource*>(state)->data;
  if (offset >= data.size()) return 0;
  size_t n = std::min<size_t>(count, data.size() - offset);
  std::memcpy(buffer, data.data() + offset, n);
  return static_cast<uint16_t>(n);
}

inline void CloseRowSource(int16_t, void*) {}

inline void MakeFileBacked(BitMap* b, int16_t width, int16_t height, int16_t bits,
                           const std::vector<uint8_t>* data) {
  *b = BitMap{};
  InitBitMap(b, width, height, bits);
  b->FileFormat = 4;
  ASSERT_EQ(AllocateBitMap(b, MEM_KEEP_IN_FILE), SUCCESS);
  b->Storage.Handle = 99;  // never used by the callbacks
  b->OpenRows = nullptr;
  b->ReadRows = ReadRowSource;
  b->CloseRows = CloseRowSource;
  b->RowSourceState = FarAlloc(sizeof(RowSource));
  ASSERT_NE(b->RowSourceState, nullptr);
  static_cast<RowSource*>(b->RowSourceState)->data = data;
  b->FileBytesPerLine = b->BytesPerLine;
}

// A picture in which neighbouring pixels differ, masked to the depth.
inline uint32_t Pattern(int x, int y, int bits) {
  uint32_t v = static_cast<uint32_t>(x * 37 + y * 101 + x * y + 1);
  return bits >= 32 ? v * 2654435761u : v & Mask(bits);
}

}  // namespace process_test
