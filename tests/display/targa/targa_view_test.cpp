// Viewing BitMaps and image files on the board: the board's picture shows the image, scaled where
// asked, with its lower-left corner at the position, on every board kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/status.h"
#include "display/targa/targa_view.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/targa_board.h"
#include "tests/display/targa/targa_fixtures.h"

using namespace targa_test;

namespace {

// The image as a person sees it: width x height RGB, top row first.
std::vector<uint8_t> Seen(BitMap* b) {
  // Rows are fetched in storage order and written where they belong on screen, so a BitMap of
  // either orientation and of packed, paletted or direct colour ends up in one layout that
  // BoardError can index.
  std::vector<uint8_t> rgb(static_cast<size_t>(b->Width) * b->Height * 3);
  std::vector<uint8_t> row(b->BytesPerLine);
  // Orientations 2 and 3 store the top row first. For the others storage row 0 is the bottom row,
  // so in a 150-row image it is written to row 149.
  const bool topDown = b->Orientation == 2 || b->Orientation == 3;
  for (int r = 0; r < b->Height; ++r) {
    // A wrong row length is recorded but the loop goes on, because ASSERT_EQ cannot be used in a
    // function that returns a value.
    EXPECT_EQ(GetBitMapRow(b, row.data(), static_cast<int16_t>(r), b->BytesPerLine),
              b->BytesPerLine);
    const int fromTop = topDown ? r : b->Height - 1 - r;
    for (int x = 0; x < b->Width; ++x) {
      uint8_t* out = rgb.data() + (static_cast<size_t>(fromTop) * b->Width + x) * 3;
      if (b->BitsPerPixel <= 8) {
        int index = 0;
        if (b->BitsPerPixel == 8) index = row[x];
        // The even pixel sits in the high nibble: x = 5 reads the low nibble of byte 2, x = 4 the
        // high one.
        if (b->BitsPerPixel == 4) index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
        // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
        if (b->BitsPerPixel == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
        std::memcpy(out, b->Palette + 3 * index, 3);
      } else {
        const uint8_t* p = row.data() + x * (b->BitsPerPixel / 8);
        out[0] = b->BgrOrder ? p[2] : p[0];
        out[1] = p[1];
        out[2] = b->BgrOrder ? p[0] : p[2];
      }
    }
  }
  return rgb;
}

// Largest channel difference between the board's picture and `seen` (width x height, top row
// first) placed with its lower-left corner at (x0, y0); the rest of the board must be black.
int BoardError(int16_t kind, const std::vector<uint8_t>& seen, int width, int height, int x0,
               int y0) {
  // The whole 512 x 480 screen is scanned, not just the image, so stray pixels outside it count as
  // errors too. Image parts that fall off the screen are not compared.
  const ScreenPicture p = Picture();
  int worst = 0;
  for (int line = 0; line < 480; ++line) {
    for (int x = 0; x < 512; ++x) {
      uint8_t expected[3] = {0, 0, 0};
      const int ix = x - x0;
      const int fromBottom = line - y0;
      if (ix >= 0 && ix < width && fromBottom >= 0 && fromBottom < height) {
        // Board lines count from the bottom while `seen` starts at the top, so fromBottom 0 of a
        // 150-row image reads row 149.
        const uint8_t* s =
            seen.data() + (static_cast<size_t>(height - 1 - fromBottom) * width + ix) * 3;
        Shown(kind, s[0], s[1], s[2], expected);
      }
      const uint8_t* got = BoardPixel(p, x, line);
      for (int i = 0; i < 3; ++i)
        worst = std::max(worst, std::abs(got[i] - expected[i]));
    }
  }
  return worst;
}

TEST(ViewBitMapOnTarga, SameSizeAtItsPositionOnEveryBoard) {
  for (int16_t kind : kBoardKinds) {
    for (uint8_t orientation : {0, 2}) {
      // Each round starts with a fresh machine, so the BitMap is made after this call and freed
      // before the next one.
      OpenBoard(kind);
      BitMap b{};
      MakePattern(&b, 200, 150);
      b.Orientation = orientation;  // the same rows, read the other way up
      // Taken after the orientation is changed; taken earlier it would describe the image the
      // other way up.
      const std::vector<uint8_t> seen = Seen(&b);
      SetBitMapPosition(&b, 30, 40);
      ASSERT_EQ(ViewBitMapOnTarga(&b, 0, 0), SUCCESS);
      EXPECT_EQ(BoardError(kind, seen, 200, 150, 30, 40), 0) << kind << " " << int(orientation);
      FreeBitMap(&b);
    }
  }
}

TEST(ViewBitMapOnTarga, PalettedAndPackedBitMaps) {
  for (int16_t bits : {1, 4, 8}) {
    OpenBoard(24);
    BitMap b{};
    // A width of 37 leaves the last byte partly used: 5 of its 8 bits at 1 bit per pixel, one
    // nibble at 4 bits. This exercises the row ends of the unpacking.
    orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 37, 11, bits);
    for (int i = 0; i < 256; ++i) {
      // Red wraps at 256 (entry 16 gives 5 again, like entry 0), but green differs for every
      // entry, so a wrong index still shows.
      b.Palette[3 * i] = static_cast<uint8_t>(i * 16 + 5);
      b.Palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
      b.Palette[3 * i + 2] = static_cast<uint8_t>(i * 3);
    }
    std::vector<uint8_t> row(b.BytesPerLine);
    for (int r = 0; r < 11; ++r) {
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 37 + r * 11);
      PutBitMapRow(&b, row.data(), static_cast<int16_t>(r), b.BytesPerLine);
    }
    const std::vector<uint8_t> seen = Seen(&b);
    ASSERT_EQ(ViewBitMapOnTarga(&b, 0, 0), SUCCESS);
    EXPECT_EQ(BoardError(24, seen, 37, 11, 0, 0), 0) << bits;
    FreeBitMap(&b);
  }
}

// 100 -> 150: ratio 384, whole 1, fraction 128: every second source pixel (and row) is doubled.
TEST(ViewBitMapOnTarga, ScalingRepeatsPixelsByTheSpreadTable) {
  // Shown leaves colours unchanged for 32-bit boards, so the column and row numbers stored as
  // colours can be read back exactly.
  OpenBoard(32);
  BitMap b{};
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 100, 100, 24);
  b.BgrOrder = 1;
  b.Orientation = 0;  // row 0 is the bottom row
  std::vector<uint8_t> row(b.BytesPerLine);
  for (int r = 0; r < 100; ++r) {
    for (int x = 0; x < 100; ++x) {
      row[3 * x] = static_cast<uint8_t>(x);      // blue: the column
      row[3 * x + 1] = static_cast<uint8_t>(r);  // green: the row
      row[3 * x + 2] = 7;
    }
    PutBitMapRow(&b, row.data(), static_cast<int16_t>(r), b.BytesPerLine);
  }
  ASSERT_EQ(ViewBitMapOnTarga(&b, 150, 150), SUCCESS);
  const ScreenPicture p = Picture();
  // The source index expected at each board column or line: 0, 0, 1, 2, 2, 3 and so on. 100 pixels
  // plus 50 repeats make 150.
  std::vector<int> expected;
  for (int k = 0; k < 100; ++k) {
    expected.push_back(k);
    if (k % 2 == 0) expected.push_back(k);
  }
  ASSERT_EQ(expected.size(), 150u);
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(BoardPixel(p, i, 0)[2], expected[i]) << "column " << i;
    EXPECT_EQ(BoardPixel(p, 0, i)[1], expected[i]) << "line " << i;
  }
  // Red is 7 throughout the image, so a red of 0 proves that nothing was drawn here. Blue or green
  // would not, as both are 0 at index 0.
  EXPECT_EQ(BoardPixel(p, 150, 0)[0], 0);
  EXPECT_EQ(BoardPixel(p, 0, 150)[0], 0);
  // Shrinking drops pixels the same way; a size that scales to nothing is refused.
  ASSERT_EQ(ViewBitMapOnTarga(&b, 50, 25), SUCCESS);
  // 100 columns x 5 / 256 rounds down to 1, while a ratio of 2 gives 200 / 256 = 0 and is refused.
  EXPECT_EQ(ViewBitMapOnTarga(&b, 2, 100), SUCCESS);    // 2 x 256 / 100 = 5: one column
  EXPECT_EQ(ViewBitMapOnTarga(&b, 1, 100), ERR_RANGE);  // 1 x 256 / 100 = 2: none
  EXPECT_EQ(ViewBitMapOnTarga(&b, 0, -5), ERR_RANGE);
  BitMap wide{};
  orva_test::MakeBitMap(&wide, orva_test::Kind::Conventional, 300, 2, 8);
  EXPECT_EQ(ViewBitMapOnTarga(&wide, 1, 2), ERR_RANGE);  // 1 x 256 / 300 = 0
  FreeBitMap(&wide);
  FreeBitMap(&b);
}

TEST(ViewBitMapOnTarga, WiderThanTheBoardIsCutAndEveryStorageKindWorks) {
  for (orva_test::Kind kind : {orva_test::Kind::Ems, orva_test::Kind::Xms, orva_test::Kind::Disk}) {
    OpenBoard(16);
    BitMap b{};
    orva_test::MakeBitMap(&b, kind, 700, 3, 24);
    b.BgrOrder = 1;
    // 0xF8 keeps all five bits of a channel on the 16-bit board and is shown as 0xFF.
    std::vector<uint8_t> row(b.BytesPerLine, 0xF8);
    for (int r = 0; r < 3; ++r)
      PutBitMapRow(&b, row.data(), static_cast<int16_t>(r), b.BytesPerLine);
    SetBitMapPosition(&b, 400, 478);
    ASSERT_EQ(ViewBitMapOnTarga(&b, 0, 0), SUCCESS) << orva_test::KindName(kind);
    const ScreenPicture p = Picture();
    EXPECT_EQ(BoardPixel(p, 511, 479)[0], 0xFF);
    EXPECT_EQ(BoardPixel(p, 399, 479)[0], 0);
    EXPECT_EQ(BoardPixel(p, 400, 477)[0], 0);
    // Line 480 (the third row) is off screen but still inside the frame buffer.
    EXPECT_EQ((*TargaFrameBuffer())[(480u * 512 + 400) * 2], 0xFF);
    FreeBitMap(&b);
  }
}

// Ties a format's writer, loader and board viewer together so that one loop can test them all. The
// small wrappers below fix the extra save arguments to fit the common `save` signature.
struct FileCase {
  const char* name;
  int16_t (*save)(const char*, BitMap*);
  LoaderFn load;
  int16_t (*view)(const char*, int16_t, int16_t, int16_t, int16_t);
};

int16_t SaveTga24(const char* n, BitMap* b) {
  return SaveTga(n, b, 24);
}
int16_t SaveTga8(const char* n, BitMap* b) {
  return SaveTga(n, b, 8);
}
int16_t SavePcx8(const char* n, BitMap* b) {
  return SavePcx(n, b, 8);
}
int16_t SaveGif8(const char* n, BitMap* b) {
  return SaveGif(n, b, 8);
}
int16_t SaveTif24(const char* n, BitMap* b) {
  return SaveTif(n, b, 24);
}
int16_t SaveBmp24(const char* n, BitMap* b) {
  return SaveBmp(n, b, 24, 1);
}
int16_t SaveBmp8Os2(const char* n, BitMap* b) {
  return SaveBmp(n, b, 8, 2);
}

const FileCase kFiles[] = {
    {"a.tga", SaveTga24, LoadTga, ViewTgaOnTarga},   {"b.tga", SaveTga8, LoadTga, ViewTgaOnTarga},
    {"c.pcx", SavePcx8, LoadPcx, ViewPcxOnTarga},    {"d.gif", SaveGif8, LoadGif, ViewGifOnTarga},
    {"e.tif", SaveTif24, LoadTif, ViewTifOnTarga},   {"f.bmp", SaveBmp24, LoadBmp, ViewBmpOnTarga},
    {"g.bmp", SaveBmp8Os2, LoadBmp, ViewBmpOnTarga},
};

// Each format straight from the loader (own size) and through a BitMap (scaled), on every board:
// the picture is what the format's own loader reads from the file.
TEST(ViewFileOnTarga, EveryFormatOnEveryBoard) {
  for (const FileCase& f : kFiles) {
    BitMap pattern{};
    MakePattern(&pattern, 90, 61);
    ASSERT_EQ(f.save(f.name, &pattern), SUCCESS) << f.name;
    FreeBitMap(&pattern);
    BitMap loaded{};
    ASSERT_EQ(f.load(f.name, &loaded, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS) << f.name;
    // The reference comes from the loader, not from the pattern: the pattern has 90 x 61 different
    // colours, more than an 8-bit file can hold.
    const std::vector<uint8_t> seen = Seen(&loaded);
    FreeBitMap(&loaded);  // before the machine is reset for each board
    for (int16_t kind : kBoardKinds) {
      OpenBoard(kind);
      ASSERT_EQ(f.view(f.name, 0, 0, 17, 23), SUCCESS) << f.name << " on " << kind;
      EXPECT_EQ(BoardError(kind, seen, 90, 61, 17, 23), 0) << f.name << " on " << kind;

      // A fresh board, so nothing of the unscaled picture is left to be compared.
      OpenBoard(kind);
      ASSERT_EQ(f.view(f.name, 180, 122, 5, 0), SUCCESS) << f.name << " on " << kind;
      const ScreenPicture p = Picture();
      // Doubled: board pixel (5 + 2i, 2j) and its right neighbour show image pixel (i, j).
      for (int j : {0, 30, 60}) {
        for (int i : {0, 44, 89}) {
          // j counts from the bottom, so j = 60 reads row 0, the top row.
          const uint8_t* s = seen.data() + (static_cast<size_t>(60 - j) * 90 + i) * 3;
          uint8_t expected[3];
          Shown(kind, s[0], s[1], s[2], expected);
          for (int dx : {0, 1}) {
            EXPECT_EQ(std::memcmp(BoardPixel(p, 5 + 2 * i + dx, 2 * j + 1), expected, 3), 0)
                << f.name << " on " << kind << " at " << i << "," << j;
          }
        }
      }
    }
  }
}

TEST(ViewFileOnTarga, LargerThanTheScreenIsScaledToIt) {
  OpenBoard(24);
  BitMap big{};
  MakePattern(&big, 640, 480);
  ASSERT_EQ(SaveTga("big.tga", &big, 24), SUCCESS);
  ASSERT_EQ(ViewBitMapOnTarga(&big, 512, 480), SUCCESS);
  const ScreenPicture direct = Picture();
  // Clears the board so that the first view cannot make the second one pass.
  std::fill(TargaFrameBuffer()->begin(), TargaFrameBuffer()->end(), 0);
  ASSERT_EQ(ViewTgaOnTarga("big.tga", 0, 0, 0, 0), SUCCESS);
  const ScreenPicture viaFile = Picture();
  EXPECT_TRUE(direct.Rgb == viaFile.Rgb);
  // 640 -> 512: ratio 204, an effective width of 640 x 204 / 256 = 510 columns.
  EXPECT_NE(BoardPixel(viaFile, 509, 0)[2], 0);
  // The pattern's blue is at least 16 everywhere, so 0 means the column was never drawn.
  EXPECT_EQ(BoardPixel(viaFile, 510, 0)[2], 0);
  EXPECT_NE(BoardPixel(viaFile, 0, 479)[2], 0);
  FreeBitMap(&big);
}

TEST(ViewFileOnTarga, SmallGifGoesStraightToTheBoardAndFailuresPassUp) {
  BitMap small{};
  MakePattern(&small, 320, 200);
  ASSERT_EQ(SaveGif("small.gif", &small, 8), SUCCESS);
  FreeBitMap(&small);
  BitMap loaded{};
  ASSERT_EQ(LoadGif("small.gif", &loaded, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  const std::vector<uint8_t> seen = Seen(&loaded);
  FreeBitMap(&loaded);
  OpenBoard(16);
  ASSERT_EQ(ViewGifOnTarga("small.gif", 0, 0, 0, 0), SUCCESS);
  EXPECT_EQ(BoardError(16, seen, 320, 200, 0, 0), 0);
  EXPECT_EQ(ViewGifOnTarga("missing.gif", 0, 0, 0, 0), ERR_OPEN);
  // The file ends one byte after the signature, inside the two-byte screen width. Only a negative
  // status is required, not a particular one.
  orva_test::WriteFile("junk.gif", {'G', 'I', 'F', '8', '9', 'a', 1});
  EXPECT_LT(ViewGifOnTarga("junk.gif", 0, 0, 0, 0), 0);
}

}  // namespace
