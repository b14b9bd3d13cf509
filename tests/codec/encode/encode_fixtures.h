// Fixtures for the compression tests: a photograph-like test picture, BitMaps and files made from
// it, and readers for the bytes the compressor writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/compress.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "formats/loader.h"
#include "tests/support/test_support.h"

namespace encode_test {

// Blue, green, red pixels of a smooth but detailed picture: gradients, a disc, a few edges and a
// gentle deterministic texture, so that every DCT frequency is exercised a little.
inline std::vector<uint8_t> Picture(int width, int height) {
  std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 9) - 4;
      const double dx = x - width * 0.6, dy = y - height * 0.4;
      const bool disc = dx * dx + dy * dy < (width * width) / 16.0;
      int r = 40 + 180 * x / (width > 1 ? width - 1 : 1);
      int g = 60 + 140 * y / (height > 1 ? height - 1 : 1);
      int b = static_cast<int>(128 + 90 * std::sin(x * 0.07) * std::cos(y * 0.05));
      if (disc) {
        r = 230 - r / 4;
        g = g / 2 + 30;
      }
      if ((x / 24 + y / 24) % 7 == 0) b = 30;
      uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(b + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(r + noise, 0, 255));
    }
  }
  return bgr;
}

// The grey levels of the picture (ITU-R 601 weights).
inline std::vector<uint8_t> GreyPicture(int width, int height) {
  const std::vector<uint8_t> bgr = Picture(width, height);
  std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < grey.size(); ++i) {
    grey[i] = static_cast<uint8_t>(
        (29 * bgr[3 * i] + 150 * bgr[3 * i + 1] + 77 * bgr[3 * i + 2] + 128) >> 8);
  }
  return grey;
}

// A 24-bit BitMap (BgrOrder 1, Orientation 2: row 0 at the top) holding `bgr`.
inline void MakeColourBitMap(BitMap* b, orva_test::Kind kind, int width, int height,
                             const std::vector<uint8_t>& bgr, uint8_t orientation = 2) {
  orva_test::MakeBitMap(b, kind, static_cast<int16_t>(width), static_cast<int16_t>(height), 24);
  b->BgrOrder = 1;
  b->Orientation = orientation;
  for (int y = 0; y < height; ++y) {
    ASSERT_GT(PutBitMapRow(b, &bgr[static_cast<size_t>(y) * width * 3], static_cast<int16_t>(y),
                           static_cast<uint16_t>(width * 3)),
              0);
  }
}

// An 8-bit grey BitMap (BITMAP_GREY, ramp palette, Orientation 2).
inline void MakeGreyBitMap(BitMap* b, orva_test::Kind kind, int width, int height,
                           const std::vector<uint8_t>& grey) {
  orva_test::MakeBitMap(b, kind, static_cast<int16_t>(width), static_cast<int16_t>(height), 8);
  b->Flags |= BITMAP_GREY;
  b->Orientation = 2;
  for (int i = 0; i < 256; ++i)
    std::memset(b->Palette + 3 * i, i, 3);
  for (int y = 0; y < height; ++y) {
    ASSERT_GT(PutBitMapRow(b, &grey[static_cast<size_t>(y) * width], static_cast<int16_t>(y),
                           static_cast<uint16_t>(width)),
              0);
  }
}

// A TGA file: type 2 (or 10 run-length) true colour, 16/24/32 bits, rows top first when
// `topDown`, else bottom first. `bgr` is top row first.
inline std::vector<uint8_t> TgaFile(int width, int height, int depth, bool runLength, bool topDown,
                                    const std::vector<uint8_t>& bgr) {
  std::vector<uint8_t> f(18, 0);
  f[2] = runLength ? 10 : 2;
  f[12] = static_cast<uint8_t>(width);
  f[13] = static_cast<uint8_t>(width >> 8);
  f[14] = static_cast<uint8_t>(height);
  f[15] = static_cast<uint8_t>(height >> 8);
  f[16] = static_cast<uint8_t>(depth);
  f[17] = static_cast<uint8_t>((topDown ? 0x20 : 0) | (depth == 32 ? 8 : depth == 16 ? 1 : 0));
  const int bytes = depth / 8;
  std::vector<uint8_t> pixels;
  for (int row = 0; row < height; ++row) {
    const int y = topDown ? row : height - 1 - row;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      if (depth == 16) {
        const uint16_t w =
            static_cast<uint16_t>((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10));
        pixels.push_back(static_cast<uint8_t>(w));
        pixels.push_back(static_cast<uint8_t>(w >> 8));
      } else {
        pixels.insert(pixels.end(), p, p + 3);
        if (depth == 32) pixels.push_back(static_cast<uint8_t>(x * 7 + y));  // attribute byte
      }
    }
  }
  if (!runLength) {
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
  }
  // Packets across row ends: alternate runs of equal pixels and raw packets.
  const size_t count = pixels.size() / bytes;
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 &&
           std::memcmp(&pixels[(i + run) * bytes], &pixels[i * bytes], bytes) == 0) {
      ++run;
    }
    if (run >= 2) {
      f.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      f.insert(f.end(), &pixels[i * bytes], &pixels[i * bytes] + bytes);
      i += run;
    } else {
      size_t raw = 1;
      while (i + raw < count && raw < 128 &&
             std::memcmp(&pixels[(i + raw) * bytes], &pixels[(i + raw - 1) * bytes], bytes) != 0) {
        ++raw;
      }
      f.push_back(static_cast<uint8_t>(raw - 1));
      f.insert(f.end(), &pixels[i * bytes], &pixels[(i + raw) * bytes]);
      i += raw;
    }
  }
  return f;
}

inline uint16_t Le16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}
inline uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint32_t>(f[at]) | (static_cast<uint32_t>(f[at + 1]) << 8) |
         (static_cast<uint32_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
inline uint16_t Be16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

// Offset of the first marker `code` (FF code) of a JFIF stream, walking the segments; npos if
// absent.
inline size_t FindSegment(const std::vector<uint8_t>& f, uint8_t code) {
  size_t at = 2;
  while (at + 4 <= f.size() && f[at] == 0xFF) {
    if (f[at + 1] == code) return at;
    if (f[at + 1] == 0xDA) break;
    at += 2 + Be16(f, at + 2);
  }
  return std::string::npos;
}

// The entropy-coded bytes of a JFIF stream (after SOS, before EOI).
inline std::vector<uint8_t> JfifScan(const std::vector<uint8_t>& f) {
  const size_t sos = FindSegment(f, 0xDA);
  if (sos == std::string::npos || f.size() < 2) return {};
  const size_t start = sos + 2 + Be16(f, sos + 2);
  return std::vector<uint8_t>(f.begin() + static_cast<long>(start), f.end() - 2);
}

// True when every 0xFF byte is followed by 0x00.
inline bool EveryFfStuffed(const std::vector<uint8_t>& coded) {
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == 0xFF && (i + 1 >= coded.size() || coded[i + 1] != 0x00)) return false;
  }
  return true;
}

// Resets the codec and the shared source around each test.
class CodecTest : public testing::Test {
 protected:
  void SetUp() override { ResetCodecState(); }
  void TearDown() override {
    ResetCodecState();
    ReleaseCompressionSource();
  }
};

}  // namespace encode_test
