// Helpers of the robustness tests: little byte builders for hand-made files, and a load that
// checks what every malformed input must leave behind (a status, and nothing held).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "platform/dos.h"
#include "tests/support/test_support.h"

namespace robustness {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Le32(Bytes& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
inline void Be16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Be32(Bytes& b, uint32_t v) {
  Be16(b, v >> 16);
  Be16(b, v & 0xFFFF);
}
inline void Append(Bytes& b, std::initializer_list<uint8_t> bytes) {
  b.insert(b.end(), bytes.begin(), bytes.end());
}
inline void Fill(Bytes& b, size_t count, uint8_t value) {
  b.insert(b.end(), count, value);
}
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// "1" or "-9, -7": for messages.
inline std::string StatusList(const std::vector<int16_t>& statuses) {
  std::string text;
  for (int16_t s : statuses) {
    if (!text.empty()) text += ", ";
    text += std::to_string(s);
  }
  return text;
}

// Writes `bytes` as `name`, loads it with `load` and the storage options, reads every row of a
// successful load, frees the BitMap and returns the status. Fails the test if the status is not
// one of `allowed`, if a failed load kept storage, or if a handle stays open.
inline int16_t LoadAndCheck(LoaderFn load, const std::string& name, const Bytes& bytes,
                            const std::vector<int16_t>& allowed,
                            uint16_t options = MEM_ANY | MEM_NO_DISK) {
  orva_test::WriteFile(name, bytes);
  BitMap bitMap{};
  const int16_t status = load(name.c_str(), &bitMap, LOAD_TO_BITMAP, options, 0, 0);
  EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), status) != allowed.end())
      << name << " (" << bytes.size() << " bytes): status " << status << ", expected one of "
      << StatusList(allowed);
  if (status == 1) {
    std::vector<uint8_t> row(static_cast<size_t>(bitMap.BytesPerLine) + 4);
    for (int16_t y = 0; y < bitMap.Height; ++y) {
      GetBitMapRow(&bitMap, row.data(), y, bitMap.BytesPerLine);
    }
  } else if (load != LoadPcx || status != ERR_READ) {
    // (A PCX load that fails on its 256-colour palette keeps the storage it filled.)
    EXPECT_FALSE(BitMapHasStorage(&bitMap)) << name << ": storage kept after status " << status;
  }
  FreeBitMap(&bitMap);
  EXPECT_EQ(DosOpenHandleCount(), 0u) << name << ": a handle stayed open";
  return status;
}

}  // namespace robustness
