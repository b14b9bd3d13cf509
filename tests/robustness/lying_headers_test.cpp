// Files whose headers claim far more pixels than they hold: a load into disk storage (options 1
// and 2 end there for images this large) must not write the claimed size to the disk. The disk
// BitMap's file gets its length without being written, and the load stops where the data ends,
// so the temporary file stays sparse and is gone again when the BitMap is freed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "tests/robustness/robustness.h"

namespace {

using robustness::Bytes;

Bytes TgaHeader(uint16_t width, uint16_t height, uint8_t type) {
  Bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  robustness::Le16(b, width);
  robustness::Le16(b, height);
  robustness::Append(b, {24, 0});
  return b;
}

// 18 header bytes and 12 pixel bytes: 30 bytes.
Bytes Tga(uint16_t width, uint16_t height) {
  Bytes b = TgaHeader(width, height, 2);
  robustness::Fill(b, 12, 0x55);
  return b;
}

Bytes TgaRunLength(uint16_t width, uint16_t height) {
  Bytes b = TgaHeader(width, height, 10);
  robustness::Append(b, {0xFF, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12});  // run of 128, raw 3
  return b;
}

Bytes Bmp(int32_t width, int32_t height) {
  Bytes b = {'B', 'M'};
  robustness::Le32(b, 0);  // file size (not checked by readers)
  robustness::Le32(b, 0);
  robustness::Le32(b, 54);
  robustness::Le32(b, 40);
  robustness::Le32(b, static_cast<uint32_t>(width));
  robustness::Le32(b, static_cast<uint32_t>(height));
  robustness::Le16(b, 1);
  robustness::Le16(b, 24);
  robustness::Le32(b, 0);  // BI_RGB
  for (int i = 0; i < 5; ++i)
    robustness::Le32(b, 0);
  robustness::Fill(b, 12, 0x33);
  return b;
}

Bytes Pcx(uint16_t width, uint16_t height) {
  Bytes b = {0x0A, 5, 1, 8};
  robustness::Le16(b, 0);
  robustness::Le16(b, 0);
  robustness::Le16(b, width - 1u);
  robustness::Le16(b, height - 1u);
  robustness::Le16(b, 72);
  robustness::Le16(b, 72);
  robustness::Fill(b, 48, 0);
  b.push_back(0);
  b.push_back(3);  // planes: 24 bits
  robustness::Le16(b, width);
  robustness::Le16(b, 1);
  robustness::Fill(b, 128 - b.size(), 0);
  robustness::Append(b, {0xC5, 0x10, 0x20, 0x30});
  return b;
}

Bytes Gif(uint16_t width, uint16_t height) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  robustness::Le16(b, width);
  robustness::Le16(b, height);
  robustness::Append(b, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two colours
  b.push_back(0x2C);
  robustness::Le16(b, 0);
  robustness::Le16(b, 0);
  robustness::Le16(b, width);
  robustness::Le16(b, height);
  robustness::Append(b, {0, 2, 3, 0x84, 0x05, 0x00});  // clear, a few pixels; no trailer
  return b;
}

Bytes Tiff(uint32_t width, uint32_t height) {
  Bytes b = {'I', 'I', 42, 0};
  robustness::Le32(b, 8);
  const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                              {273, 4}, {277, 3}, {278, 4}, {279, 4}};
  const uint32_t values[] = {width, height, 8, 1, 1, 122, 1, height, width * height};
  robustness::Le16(b, 9);
  for (int i = 0; i < 9; ++i) {
    robustness::Le16(b, tags[i][0]);
    robustness::Le16(b, tags[i][1]);
    robustness::Le32(b, 1);
    robustness::Le32(b, values[i]);
  }
  robustness::Le32(b, 0);
  robustness::Fill(b, 12, 0x77);  // at 122
  return b;
}

// Bytes the host has given the file (sparse parts count nothing).
int64_t AllocatedBytes(const char* name) {
  struct stat info {};
  if (::stat(name, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_blocks) * 512;
}

TEST(LyingHeaders, LeaveTheDiskAsItWas) {
  struct Case {
    const char* Name;
    Bytes File;
    LoaderFn Load;
    bool Variant = false;  // refused as a variant before anything is allocated
  } cases[] = {
      // 30000 x 30000 x 24 bits (2.7 GB, 90000 bytes a row) is refused as a variant at once; the
      // others claim 1.8 GB or 1 GB, which a disk file can hold.
      {"claim.tga", Tga(30000, 30000), LoadTga, true},
      {"claim18.tga", Tga(21000, 30000), LoadTga},
      {"claimr.tga", TgaRunLength(21000, 30000), LoadTga},
      {"claim.bmp", Bmp(21000, 30000), LoadBmp},
      {"claimt.bmp", Bmp(21000, -30000), LoadBmp},
      {"claim.pcx", Pcx(21000, 30000), LoadPcx},
      {"claim.gif", Gif(32767, 32767), LoadGif},
      {"claim.tif", Tiff(21000, 30000), LoadTif},
  };
  for (const Case& c : cases) {
    for (uint16_t options : {MEM_ANY, MEM_NOT_CONVENTIONAL}) {
      SCOPED_TRACE(testing::Message() << c.Name << " options " << options);
      orva_test::WriteFile(c.Name, c.File);
      const uint32_t start = ClockMs();
      BitMap b{};
      const int16_t status = c.Load(c.Name, &b, LOAD_TO_BITMAP, options, 0, 0);
      EXPECT_TRUE(status == SUCCESS || status == ERR_NO_MEMORY || status == ERR_VARIANT) << status;
      EXPECT_EQ(status == ERR_VARIANT, c.Variant);
      if (status == SUCCESS) {
        if ((b.Flags & BITMAP_DISK) != 0) {
          EXPECT_LT(AllocatedBytes(b.TempName), 4 << 20) << "rows of nothing were written";
        }
        // The rows the file never reached read as zeros.
        std::vector<uint8_t> row(b.BytesPerLine);
        const int16_t last = static_cast<int16_t>(b.Height / 2);
        ASSERT_EQ(GetBitMapRow(&b, row.data(), last, b.BytesPerLine), b.BytesPerLine);
        EXPECT_EQ(std::count(row.begin(), row.end(), 0), static_cast<long>(row.size()));
        FreeBitMap(&b);
      }
      EXPECT_FALSE(BitMapHasStorage(&b));
      EXPECT_LT(ClockMs() - start, 1000u);
      EXPECT_EQ(orva_test::ListDirectory(), std::vector<std::string>{c.Name}) << "temporary files";
      std::remove(c.Name);
    }
  }
}

}  // namespace
