// TIFF loading from hand-built files (both byte orders, every compression, colour maps, photometric
// palettes, defaults, damaged files), the file-backed row source, saving at 1, 8 and 24 bits with
// its directory layout, the streaming writer and the compression source opener.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/loader.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "tests/formats/tiff/tiff_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using orva_test::Kind;
using tiff_fixture::Bytes;
using tiff_fixture::Field;
using tiff_fixture::TiffFile;

// Field types for the directories below: S makes Build write values of 16 bits, L values of 32
// bits.
constexpr uint16_t S = 3;
constexpr uint16_t L = 4;

// Gives the same bytes for the same seed at every length, so a shorter pattern is the start of a
// longer one. With seed 1, byte 0 is 7 and byte 8 is (232 + 7) ^ 1 = 238.
Bytes Pattern(size_t n, int seed = 1) {
  Bytes p(n);
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<uint8_t>((i * 29 + seed * 7) ^ (i >> 3));
  return p;
}

// Rows of `rowBytes`, `rowsPerStrip` to a strip, each strip passed through `code`.
template <typename Code>
std::vector<Bytes> Strips(const Bytes& image, size_t rowBytes, size_t rowsPerStrip, Code code) {
  std::vector<Bytes> strips;
  size_t stripBytes = rowBytes * rowsPerStrip;
  for (size_t at = 0; at < image.size(); at += stripBytes) {
    // The last strip takes what is left: 10 rows at 3 to a strip give strips of 3, 3, 3 and 1
    // rows.
    size_t n = std::min(stripBytes, image.size() - at);
    strips.push_back(code(
        Bytes(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + n))));
  }
  return strips;
}

// The coder for uncompressed strips, which hands each one back unchanged.
Bytes Same(const Bytes& b) {
  return b;
}

// The plain valid file that many tests start from: 8-bit grey with zero as black. A field pushed
// later with a tag already listed here takes its place when Build runs.
TiffFile Grey8(uint32_t w, uint32_t h, const Bytes& image, uint32_t rowsPerStrip, bool big) {
  TiffFile t;
  t.big = big;
  t.fields = {{256, S, {w}}, {257, S, {h}}, {258, S, {8}}, {262, S, {1}}, {278, S, {rowsPerStrip}}};
  t.strips = Strips(image, w, rowsPerStrip, Same);
  return t;
}

// The BitMap's rows in BitMap row order, row bytes each.
Bytes Rows(BitMap* b, size_t rowBytes) {
  Bytes out;
  // Rows are read at their full stored length, and only the first rowBytes are kept, so padding
  // never takes part in a comparison.
  Bytes row(b->BytesPerLine);
  for (int y = 0; y < b->Height; ++y) {
    EXPECT_GE(GetBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine), 0);
    out.insert(out.end(), row.begin(), row.begin() + static_cast<long>(rowBytes));
  }
  return out;
}

// Leaves the file behind as t.tif, which the source opener tests open again. The BitMap is cleared
// but not freed first, so storage from an earlier load must be released by the caller.
int16_t Load(const Bytes& file, BitMap* b, uint16_t options = MEM_ANY) {
  orva_test::WriteFile("t.tif", file);
  *b = BitMap{};
  return LoadTif("t.tif", b, LOAD_TO_BITMAP, options, 0, 0);
}

// Carries no state of its own. It exists so that the test below runs once for each storage kind.
class TiffLoadStorage : public testing::TestWithParam<Kind> {};

// Nine rows at four to a strip make strips of 4, 4 and 1 rows, so the last strip is a short one.
// The header, directory and tables change with the byte order, but the 8-bit pixels do not.
TEST_P(TiffLoadStorage, BothByteOrdersGiveTheSameImage) {
  Bytes image = Pattern(13 * 9);
  for (bool big : {false, true}) {
    BitMap b;
    ASSERT_EQ(
        Load(Grey8(13, 9, image, 4, big).Build(), &b, orva_test::StorageOptionsFor(GetParam())),
        SUCCESS);
    EXPECT_EQ(b.Width, 13);
    EXPECT_EQ(b.Height, 9);
    EXPECT_EQ(b.BitsPerPixel, 8);
    EXPECT_EQ(b.FileFormat, 3);
    EXPECT_EQ(b.Orientation, 2);
    EXPECT_EQ(b.BgrOrder, 0);
    EXPECT_NE(b.Flags & BITMAP_GREY, 0);
    // The loader builds the grey palette itself, with entry n holding n. Entry 77 begins at byte
    // 231.
    EXPECT_EQ(b.Palette[3 * 77], 77);
    EXPECT_EQ(Rows(&b, 13), image) << big;
    FreeBitMap(&b);
  }
}

// The storage kind's name becomes the last part of the test name, so a failure shows which kind it
// belongs to.
INSTANTIATE_TEST_SUITE_P(Storage, TiffLoadStorage,
                         testing::Values(Kind::Conventional, Kind::Ems, Kind::Disk),
                         [](const auto& info) { return orva_test::KindName(info.param); });

// Each case codes the same kind of pattern with the matching encoder and expects the original row
// bytes back, in both byte orders.
TEST(TiffLoad, EveryCompressionAndDepth) {
  struct Case {
    const char* what;
    uint16_t compression;
    uint16_t predictor;
    int bits;  // 1, 4, 8, 24
  };
  const Case cases[] = {
      {"none 1", 1, 1, 1},         {"none 4", 1, 1, 4},
      {"none 24", 1, 1, 24},       {"lzw 8", 5, 1, 8},
      {"lzw 8 pred", 5, 2, 8},     {"lzw 24 pred", 5, 2, 24},
      {"lzw 4", 5, 1, 4},          {"packbits 8", 32773, 1, 8},
      {"packbits 1", 32773, 1, 1}, {"packbits 24", 32773, 1, 24},
  };
  // A width of 21 leaves unused bits at the row end at 1 and 4 bits per pixel, and ten rows at
  // three to a strip leave one row in the last strip.
  const uint32_t w = 21, h = 10, rowsPerStrip = 3;
  for (const Case& c : cases) {
    for (bool big : {false, true}) {
      // Rounds up to whole bytes: 21 pixels take 3 bytes at 1 bit, 11 at 4 bits, 21 at 8 bits and
      // 63 at 24 bits.
      size_t rowBytes = c.bits == 1 ? (w + 7) / 8 : c.bits == 4 ? (w + 1) / 2 : w * c.bits / 8;
      Bytes image = Pattern(rowBytes * h, c.bits);
      TiffFile t;
      t.big = big;
      t.fields = {{256, S, {w}},
                  {257, L, {h}},
                  {259, S, {c.compression}},
                  {278, L, {rowsPerStrip}},
                  {317, S, {c.predictor}}};
      if (c.bits == 24) {
        // Three SHORT values need 6 bytes, so this field also makes the loader follow an offset to
        // find its values.
        t.fields.push_back({258, S, {8, 8, 8}});
        t.fields.push_back({277, S, {3}});
        t.fields.push_back({262, S, {2}});
      } else {
        t.fields.push_back({258, S, {static_cast<uint32_t>(c.bits)}});
        t.fields.push_back({262, S, {1}});
      }
      // The predictor works on each colour component separately, so the distance is 3 bytes in a
      // 24-bit row and 1 byte otherwise.
      size_t step = c.bits == 24 ? 3 : 1;
      t.strips = Strips(image, rowBytes, rowsPerStrip, [&](const Bytes& strip) {
        if (c.compression == 5) {
          Bytes coded = strip;
          if (c.predictor == 2) {
            // Differencing starts afresh in every row and leaves the first pixel as it is. The
            // bytes 10, 11, 12 become 10, 1, 1, and a difference below zero wraps round at 256.
            for (size_t r = 0; r < strip.size(); r += rowBytes) {
              for (size_t i = rowBytes - 1; i >= step; --i) {
                coded[r + i] = static_cast<uint8_t>(strip[r + i] - strip[r + i - step]);
              }
            }
          }
          return tiff_fixture::EncodeLzw(coded);
        }
        if (c.compression == 32773) {
          Bytes out;
          // Each row is packed on its own, so no packet runs over a row end.
          for (size_t r = 0; r < strip.size(); r += rowBytes) {
            Bytes row(strip.begin() + static_cast<long>(r),
                      strip.begin() + static_cast<long>(r + rowBytes));
            Bytes p = tiff_fixture::EncodePackBits(row);
            out.insert(out.end(), p.begin(), p.end());
          }
          return out;
        }
        return strip;
      });
      BitMap b;
      ASSERT_EQ(Load(t.Build(), &b), SUCCESS) << c.what;
      EXPECT_EQ(b.BitsPerPixel, c.bits) << c.what;
      EXPECT_EQ(Rows(&b, rowBytes), image) << c.what << " big " << big;
      FreeBitMap(&b);
    }
  }
}

TEST(TiffLoad, CcittModifiedHuffman) {
  // Width 8, two lines in one strip, no photometric tag (fax: white is zero).
  // Line 1: white 2 (0111), black 3 (10), white 3 (1000). Line 2: white 0, black 8.
  Bytes strip = {0x7A, 0x00, 0x35, 0x14};
  TiffFile t;
  // With no rows-per-strip field, the single strip holds both lines.
  t.fields = {{256, S, {8}}, {257, S, {2}}, {258, S, {1}}, {259, S, {2}}};
  t.strips = {strip};
  BitMap b;
  ASSERT_EQ(Load(t.Build(), &b), SUCCESS);
  // 0x38 is 00111000: two white pixels, three black, three white. The second line is black
  // throughout, giving 0xFF.
  EXPECT_EQ(Rows(&b, 1), (Bytes{0x38, 0xFF}));
  EXPECT_EQ(b.Palette[0], 255);  // entry 0 white
  EXPECT_EQ(b.Palette[3], 0);
  FreeBitMap(&b);
  // A damaged first line leaves the strip white.
  t.strips = {Bytes{0x00, 0x00, 0x00, 0x00}};
  // A code that cannot be decoded does not fail the load. The rows come back as zero bits, which
  // entry 0 of this palette shows as white.
  ASSERT_EQ(Load(t.Build(), &b), SUCCESS);
  EXPECT_EQ(Rows(&b, 1), (Bytes{0x00, 0x00}));
  FreeBitMap(&b);
}

TEST(TiffLoad, DefaultsAndPalettes) {
  // No byte counts: one strip of the computed image size. No orientation: top row first.
  Bytes image = Pattern(6 * 4);
  TiffFile t = Grey8(6, 4, image, 4, false);
  // Leaves out tag 279, so the strip length has to come from 6 * 4 = 24 bytes of image.
  t.stripByteCounts = false;
  BitMap b;
  ASSERT_EQ(Load(t.Build(), &b), SUCCESS);
  EXPECT_EQ(Rows(&b, 6), image);
  EXPECT_EQ(b.Orientation, 2);
  FreeBitMap(&b);

  t = Grey8(6, 4, image, 4, false);
  // Orientation tag 3 must give BitMap Orientation 0, where the file without the tag gave 2.
  t.fields.push_back({274, S, {3}});
  ASSERT_EQ(Load(t.Build(), &b), SUCCESS);
  EXPECT_EQ(b.Orientation, 0);
  FreeBitMap(&b);

  // 1 bit, white is zero: entry 0 white, entry 1 black, grey.
  TiffFile one;
  one.fields = {{256, S, {8}}, {257, S, {1}}, {258, S, {1}}, {262, S, {0}}};
  one.strips = {Bytes{0x0F}};
  ASSERT_EQ(Load(one.Build(), &b), SUCCESS);
  EXPECT_EQ(b.ColorCount, 2);
  EXPECT_EQ(b.Palette[0], 255);
  EXPECT_EQ(b.Palette[3], 0);
  EXPECT_NE(b.Flags & BITMAP_GREY, 0);
  FreeBitMap(&b);

  // 4 bits, black is zero: 8, 24, ..., 248; white is zero: 247, ..., 7.
  for (uint32_t photometric : {1u, 0u}) {
    TiffFile four;
    four.fields = {{256, S, {2}}, {257, S, {1}}, {258, S, {4}}, {262, S, {photometric}}};
    four.strips = {Bytes{0x12}};
    ASSERT_EQ(Load(four.Build(), &b), SUCCESS);
    EXPECT_EQ(b.ColorCount, 16);
    // Each entry is the middle of its sixteenth of the range: 15 * 16 + 8 = 248. The inverted
    // scale gives 255 - 248 = 7.
    EXPECT_EQ(b.Palette[3 * 15], photometric == 1 ? 248 : 7);
    FreeBitMap(&b);
  }

  // A colour map longer than 256 entries per channel keeps the first 256 of each channel.
  {
    TiffFile longMap;
    std::vector<uint32_t> values;
    for (int channel = 0; channel < 3; ++channel) {
      // The file lists one whole channel after another, 300 values each. Blue for entry 5 is value
      // 2 * 300 + 5, which holds 5 + 2 = 7. A loader that assumed channels of 256 would pick up a
      // value of the wrong channel.
      for (int i = 0; i < 300; ++i)
        values.push_back(static_cast<uint32_t>((i + channel) & 255) << 8);
    }
    longMap.fields = {{256, S, {2}}, {257, S, {1}}, {258, S, {8}}, {262, S, {3}}, {320, S, values}};
    longMap.strips = {Bytes{5, 6}};
    ASSERT_EQ(Load(longMap.Build(), &b), SUCCESS);
    EXPECT_EQ(b.ColorCount, 256);
    EXPECT_EQ(b.Palette[3 * 5 + 2], 7);
    FreeBitMap(&b);
  }

  // A colour map: high bytes of the 16-bit values, in both byte orders.
  for (bool big : {false, true}) {
    TiffFile map;
    map.big = big;
    std::vector<uint32_t> values;
    for (int channel = 0; channel < 3; ++channel) {
      // The low byte 0x7F is there to be dropped. If it appeared in the palette, the loader would
      // have taken the wrong half of the value for that byte order.
      for (int i = 0; i < 16; ++i)
        values.push_back(static_cast<uint32_t>((i * 16 + channel) << 8 | 0x7F));
    }
    map.fields = {{256, S, {2}}, {257, S, {1}}, {258, S, {4}}, {262, S, {3}}, {320, S, values}};
    map.strips = {Bytes{0x1F}};
    ASSERT_EQ(Load(map.Build(), &b), SUCCESS);
    EXPECT_EQ(b.ColorCount, 16);
    // The last of the 16 entries in the blue channel: its high byte is 15 * 16 + 2 = 242.
    EXPECT_EQ(b.Palette[3 * 15 + 2], 15 * 16 + 2);
    EXPECT_EQ(b.Flags & BITMAP_GREY, 0);
    FreeBitMap(&b);
  }
}

// Changes one thing at a time in a valid file and checks the status. Two of the cases are odd but
// loadable and must succeed, so the checks may not become stricter than needed.
TEST(TiffLoad, BadFiles) {
  Bytes image = Pattern(8 * 8);
  Bytes good = Grey8(8, 8, image, 2, false).Build();
  // An extra field replaces the one Grey8 wrote for the same tag, or adds a tag that was absent.
  auto with = [&](std::vector<Field> extra, bool big = false) {
    TiffFile t = Grey8(8, 8, image, 2, big);
    for (const Field& f : extra)
      t.fields.push_back(f);
    return t.Build();
  };
  Bytes badOrder = good;
  badOrder[0] = 'X';
  Bytes badMagic = good;
  badMagic[2] = 43;
  Bytes ifdPastEnd = good;
  // The directory offset is at bytes 4 to 7, low byte first. It was 8 + 64 = 72 and becomes
  // 0x7F0000F0, far beyond the end.
  ifdPastEnd[4] = 0xF0;
  ifdPastEnd[7] = 0x7F;
  struct Case {
    const char* what;
    Bytes file;
    int16_t status;
  };
  std::vector<Case> cases = {
      {"empty", {}, ERR_FORMAT},
      {"byte order", badOrder, ERR_FORMAT},
      {"magic", badMagic, ERR_FORMAT},
      {"ifd past end", ifdPastEnd, ERR_FORMAT},
      {"short file", Bytes(good.begin(), good.end() - 20), ERR_FORMAT},
      {"ccitt t.4", with({{259, S, {3}}}), ERR_COMPRESSION},
      {"jpeg", with({{259, S, {6}}}), ERR_COMPRESSION},
      {"16 bits", with({{258, S, {16}}}), ERR_VARIANT},
      {"planar", with({{258, S, {8, 8, 8}}, {277, S, {3}}, {284, S, {2}}}), ERR_VARIANT},
      {"tiles", with({{322, S, {16}}}), ERR_VARIANT},
      {"absurd strip count", with({{273, L, std::vector<uint32_t>(100000, 8)}}), SUCCESS},
      {"strip table past end",
       [&] {
         // Tag 279 sorts after 273, so its four values are the last 16 bytes of the file. Removing
         // 8 bytes cuts that table in half while the directory itself stays whole.
         Bytes f = with({{273, L, {8, 24, 40, 56}}});
         return Bytes(f.begin(), f.end() - 8);
       }(),
       ERR_FORMAT},
      {"zero width", with({{256, S, {0}}}), ERR_FORMAT},
      {"huge width", with({{256, L, {70000}}}), ERR_FORMAT},
      {"short colour map", with({{320, S, {1, 2}}}), ERR_READ},
      {"colour map past end", with({{262, S, {3}}, {320, L, std::vector<uint32_t>(3)}}), SUCCESS},
  };
  // Build the "absurd count" case by hand: a count far beyond the file's length.
  {
    Bytes f = good;
    // Find the 273 entry and give it a count of 0x40000000.
    size_t ifd = f[4] | f[5] << 8;
    // The file is little-endian, and the directory begins with the number of 12-byte entries.
    size_t n = f[ifd] | f[ifd + 1] << 8;
    for (size_t i = 0; i < n; ++i) {
      size_t at = ifd + 2 + 12 * i;
      if ((f[at] | f[at + 1] << 8) == 273) {
        // An entry has its count at bytes 4 to 7, so this sets the count's top byte and turns 4
        // into 0x40000004. A loader must refuse it before trying to read or allocate that many
        // values.
        f[at + 7] = 0x40;
        f[at + 6] = 0;
      }
    }
    // Position 10 is the placeholder of the same name in the list above. Inserting a case before
    // it means changing this index too.
    cases[10] = {"absurd strip count", f, ERR_FORMAT};
  }
  for (const Case& c : cases) {
    BitMap b;
    int16_t status = Load(c.file, &b);
    EXPECT_EQ(status, c.status) << c.what;
    // The failure cases must leave the BitMap without storage, yet FreeBitMap is still called on
    // it below and has to accept an empty one.
    if (status != SUCCESS) {
      EXPECT_FALSE(BitMapHasStorage(&b)) << c.what;
    }
    FreeBitMap(&b);
  }
}

TEST(TiffLoad, DamagedStripsKeepTheRowsThatArePresent) {
  Bytes image = Pattern(8 * 6);
  TiffFile t = Grey8(8, 6, image, 2, false);
  // Strip 1 holds rows 2 and 3, bytes 16 to 31 of the image. With five bytes present, bytes 21 to
  // 31 must come out as zero, while strip 2 still starts at its proper row.
  t.strips[1].resize(5);      // a short strip
  t.strips[2].resize(40, 9);  // a strip holding more than its rows
  BitMap b;
  ASSERT_EQ(Load(t.Build(), &b), SUCCESS);
  Bytes expected = image;
  std::fill(expected.begin() + 16 + 5, expected.begin() + 32, 0);
  EXPECT_EQ(Rows(&b, 8), expected);
  FreeBitMap(&b);
  // Strip offsets beyond the end of the file give rows of 0.
  t = Grey8(8, 6, image, 2, false);
  // Three strips of 16 bytes lie at 8, 24 and 40. Only the middle offset is replaced by one beyond
  // the file, so rows 2 and 3 turn to zero and the others load as before.
  t.fields.push_back({273, L, {8, 0x7FFFFFF0, 40}});
  ASSERT_EQ(Load(t.Build(), &b), SUCCESS);
  expected = image;
  std::fill(expected.begin() + 16, expected.begin() + 32, 0);
  EXPECT_EQ(Rows(&b, 8), expected);
  FreeBitMap(&b);
  // An LZW strip that decodes to more than its rows stops at them; garbage stops the strip.
  TiffFile z = Grey8(8, 6, image, 2, false);
  z.fields.push_back({259, S, {5}});
  // The first strip decodes to 100 bytes, of which its two rows take 16. The second begins with
  // the 9-bit code 511, which is not defined at that point, so it gives no bytes at all.
  z.strips = {tiff_fixture::EncodeLzw(Pattern(100)), Bytes{0xFF, 0xFF, 0xFF},
              tiff_fixture::EncodeLzw(Bytes(image.begin() + 32, image.end()))};
  ASSERT_EQ(Load(z.Build(), &b), SUCCESS);
  // The first 16 bytes of a 100-byte pattern equal a 16-byte pattern. They are followed by 16
  // zeros for the second strip and the image's last two rows.
  Bytes lzwExpected = Pattern(16);
  lzwExpected.resize(32, 0);
  lzwExpected.insert(lzwExpected.end(), image.begin() + 32, image.end());
  EXPECT_EQ(Rows(&b, 8), lzwExpected);
  FreeBitMap(&b);
}

// The 20 rows of 90 bytes lie in strips of 7, 7 and 6 rows. Reading them all through the
// file-backed BitMap covers the change from one strip to the next.
TEST(TiffLoad, FileBackedRowsAndTheSourceOpener) {
  Bytes image = Pattern(30 * 20 * 3);
  TiffFile t;
  t.fields = {{256, S, {30}}, {257, S, {20}}, {258, S, {8, 8, 8}},
              {277, S, {3}},  {262, S, {2}},  {278, S, {7}}};
  t.strips = Strips(image, 90, 7, Same);
  BitMap b;
  ASSERT_EQ(Load(t.Build(), &b, MEM_KEEP_IN_FILE), SUCCESS);
  EXPECT_NE(b.Flags & BITMAP_FILE_BACKED, 0);
  EXPECT_EQ(b.FileBytesPerLine, 90);
  EXPECT_EQ(Rows(&b, 90), image);
  FreeBitMap(&b);

  int16_t w = 0, h = 0, grey = -1;
  // Opens the t.tif left by the Load above. The file-backed BitMap was freed before this point.
  ASSERT_EQ(OpenTifSource("t.tif", &w, &h, MEM_NOT_CONVENTIONAL, 2, &grey), SUCCESS);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(grey, 0);
  EXPECT_EQ(CompressionSourceBitMap()->Orientation, 0);
  // There is one shared compression source, so it is released before the next one is opened.
  ReleaseCompressionSource();

  // Compressed strips cannot be file-backed; the opener decodes them into memory instead.
  TiffFile z = t;
  // The copy keeps every field of the uncompressed file and adds the LZW compression tag, so both
  // give the same image.
  z.fields.push_back({259, S, {5}});
  z.strips = Strips(image, 90, 7, [](const Bytes& s) { return tiff_fixture::EncodeLzw(s); });
  // The refused Load has still written the compressed file, and that is what the opener reads on
  // the next line.
  EXPECT_EQ(Load(z.Build(), &b, MEM_KEEP_IN_FILE), ERR_SOURCE);
  ASSERT_EQ(OpenTifSource("t.tif", &w, &h, MEM_NOT_CONVENTIONAL, 2, &grey), SUCCESS);
  EXPECT_EQ(Rows(CompressionSourceBitMap(), 90), image);
  ReleaseCompressionSource();

  TiffFile small = Grey8(4, 4, Pattern(4 * 4), 4, false);
  // Replaces the depth of 8 with 4, which makes a row of four pixels 2 bytes and the strip 8. A
  // grey picture at this depth is refused as a source.
  small.fields.push_back({258, S, {4}});
  small.strips = {Pattern(8)};
  orva_test::WriteFile("t.tif", small.Build());
  EXPECT_EQ(OpenTifSource("t.tif", &w, &h, MEM_NOT_CONVENTIONAL, 2, &grey), ERR_SOURCE);
  // A missing file gives 0 here, a different result from the ERR_SOURCE of a file that was found
  // but cannot be used.
  EXPECT_EQ(OpenTifSource("none.tif", &w, &h, MEM_NOT_CONVENTIONAL, 2, &grey), 0);
}

// Gives the BitMap a colour palette and rows that differ from each other, so that swapped channels
// or rows show up. Entry 7 is 7, 35, 193. All 256 entries are set even at low depths, and the row
// bytes include any padding.
void FillPattern(BitMap* b, uint8_t orientation) {
  b->Orientation = orientation;
  b->FileFormat = 4;
  for (int i = 0; i < 256; ++i) {
    b->Palette[3 * i] = static_cast<uint8_t>(i);
    b->Palette[3 * i + 1] = static_cast<uint8_t>(i * 5);
    b->Palette[3 * i + 2] = static_cast<uint8_t>(200 - i);
  }
  Bytes row(b->BytesPerLine);
  for (int y = 0; y < b->Height; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>(i * 3 + y * 11);
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// The pixel at (x, y) of the picture (y = 0 the top row) as red, green, blue.
void Rgb(BitMap* b, int x, int y, uint8_t out[3]) {
  // Row 0 is the top of the picture for orientations 2 and 3 and the bottom for the rest, where y
  // = 0 of a 7-row picture is row 6.
  int row = (b->Orientation == 2 || b->Orientation == 3) ? y : b->Height - 1 - y;
  Bytes r(b->BytesPerLine);
  GetBitMapRow(b, r.data(), static_cast<int16_t>(row), b->BytesPerLine);
  int bits = b->BitsPerPixel;
  if (bits >= 16) {
    if (bits == 16) {
      // The word's fields are the storage bytes 0, 1, 2 of a 24-bit pixel (bits 0-4, 5-9, 10-14).
      uint16_t v = static_cast<uint16_t>(r[2 * x] | r[2 * x + 1] << 8);
      // Widens 5 bits by setting the low three, except for zero: 1 becomes 15, 31 becomes 255 and
      // 0 stays 0, so black remains black.
      auto expand = [](int c5) { return static_cast<uint8_t>(c5 == 0 ? 0 : (c5 << 3 | 7)); };
      uint8_t c[3] = {expand(v & 31), expand(v >> 5 & 31), expand(v >> 10 & 31)};
      out[0] = b->BgrOrder == 1 ? c[2] : c[0];
      out[1] = c[1];
      out[2] = b->BgrOrder == 1 ? c[0] : c[2];
      return;
    }
    const uint8_t* p = r.data() + x * (bits / 8);
    out[0] = b->BgrOrder == 1 ? p[2] : p[0];
    out[1] = p[1];
    out[2] = b->BgrOrder == 1 ? p[0] : p[2];
    return;
  }
  int per = 8 / bits;
  // The leftmost pixel is in the highest bits. At 4 bits pixel 2 is in byte 1, shifted down by 8 -
  // 4 * 1 = 4, and pixel 3 in the same byte with shift 0.
  int index = bits == 8 ? r[x] : (r[x / per] >> (8 - bits * (x % per + 1))) & ((1 << bits) - 1);
  std::memcpy(out, b->Palette + 3 * index, 3);
}

// Saves at each allowed depth from several source depths, then compares picture colours through
// Rgb. Stored bytes would not do, as palette, row order and byte order can differ between the
// BitMap saved and the one loaded.
TEST(TiffSave, RoundTripsAtEveryDepthItWrites) {
  struct Case {
    int16_t from;
    int16_t to;
    uint8_t bgr;
  };
  const Case cases[] = {{8, 8, 0},  {24, 24, 0}, {24, 24, 1}, {32, 24, 1}, {16, 24, 0},
                        {8, 24, 0}, {4, 24, 0},  {1, 24, 0},  {1, 1, 0},   {4, 8, 0}};
  for (const Case& c : cases) {
    for (uint8_t orientation : {uint8_t{0}, uint8_t{2}}) {
      BitMap b{};
      orva_test::MakeBitMap(&b, Kind::Conventional, 23, 7, c.from);
      FillPattern(&b, orientation);
      b.BgrOrder = c.bgr;
      // FillPattern's first two entries are 0, 0, 200 and 1, 5, 199. A 1-bit file needs black and
      // white, which it can express without a colour map.
      if (c.from == 1) {
        std::memcpy(b.Palette, "\0\0\0\xff\xff\xff", 6);
      }
      ASSERT_EQ(SaveTif("s.tif", &b, c.to), SUCCESS);
      BitMap l{};
      ASSERT_EQ(LoadTif("s.tif", &l, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
      EXPECT_EQ(l.BitsPerPixel, c.to);
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 23; ++x) {
          uint8_t want[3], got[3];
          Rgb(&b, x, y, want);
          Rgb(&l, x, y, got);
          if (c.from == 4 && c.to == 8) {
            // 4 -> 8 expands the indices; the palette is the BitMap's.
          }
          ASSERT_EQ(0, std::memcmp(want, got, 3))
              << c.from << "->" << c.to << " at " << x << "," << y << " o" << int(orientation);
        }
      }
      FreeBitMap(&b);
      FreeBitMap(&l);
    }
  }
}

// The IFD entries of a little-endian file: tag -> (type, count, value).
struct Ifd {
  // For values longer than four bytes the third number is the offset where they start, not a
  // value.
  std::map<uint16_t, std::array<uint32_t, 3>> entries;
};
// Reads numbers low byte first without looking at the byte-order mark, so it fits only files with
// 'I', 'I' at the start. The value cell is read as 32 bits even for a SHORT.
Ifd ReadIfd(const Bytes& f) {
  auto g16 = [&](size_t at) { return static_cast<uint32_t>(f[at] | f[at + 1] << 8); };
  auto g32 = [&](size_t at) { return g16(at) | g16(at + 2) << 16; };
  Ifd ifd;
  size_t at = g32(4);
  uint32_t n = g16(at);
  for (uint32_t i = 0; i < n; ++i) {
    size_t e = at + 2 + 12 * i;
    ifd.entries[static_cast<uint16_t>(g16(e))] = {g16(e + 2), g32(e + 4), g32(e + 8)};
  }
  return ifd;
}

TEST(TiffSave, DirectoryLayout) {
  BitMap grey{};
  orva_test::MakeBitMap(&grey, Kind::Conventional, 100, 30, 8);
  FillPattern(&grey, 2);
  // Makes red, green and blue equal in every entry, which is what lets the save write photometric
  // 1 and leave out tag 320.
  for (int i = 0; i < 256; ++i)
    std::memset(grey.Palette + 3 * i, i, 3);
  ASSERT_EQ(SaveTif("g.tif", &grey, 8), SUCCESS);
  Ifd g = ReadIfd(orva_test::ReadFile("g.tif"));
  EXPECT_EQ(g.entries.size(), 13u);
  EXPECT_EQ(g.entries[262][2], 1u);
  EXPECT_EQ(g.entries.count(320), 0u);
  EXPECT_EQ(g.entries[278][2], 81u);  // 81 × 100 < 8192
  EXPECT_EQ(g.entries[273][1], 1u);   // 30 rows in one strip
  // 30 rows of 100 bytes: the byte count is that of the rows present, not of the 81 a full strip
  // could hold.
  EXPECT_EQ(g.entries[279][2], 3000u);

  FillPattern(&grey, 2);  // a colour palette
  ASSERT_EQ(SaveTif("c.tif", &grey, 8), SUCCESS);
  Bytes cf = orva_test::ReadFile("c.tif");
  Ifd c = ReadIfd(cf);
  EXPECT_EQ(c.entries[262][2], 3u);
  // Three channels of 256 values each, even where the picture uses fewer colours.
  EXPECT_EQ(c.entries[320][1], 768u);
  size_t map = c.entries[320][2];
  // Green starts after the 256 red values of two bytes each. Entry 7 is 7 * 5 = 35, and 35 * 257
  // has the value 35 in both its bytes, so the two checks hold in either byte order.
  EXPECT_EQ(cf[map + 2 * 256 + 2 * 7 + 1], 35);  // green of entry 7: 35 × 257
  EXPECT_EQ(cf[map + 2 * 256 + 2 * 7], 35);
  FreeBitMap(&grey);

  // 8191 rows of one byte: 8191 rows per strip, one strip. 16382 rows: two full strips, no third.
  for (int16_t h : {int16_t{8191}, int16_t{16382}}) {
    BitMap tall{};
    orva_test::MakeBitMap(&tall, Kind::Ems, 1, h, 8);
    FillPattern(&tall, 2);
    ASSERT_EQ(SaveTif("t.tif", &tall, 8), SUCCESS);
    Bytes tf = orva_test::ReadFile("t.tif");
    Ifd t = ReadIfd(tf);
    EXPECT_EQ(t.entries[278][2], 8191u);
    // 16382 is exactly 2 * 8191. Rounding up wrongly at this boundary would add a third strip with
    // no rows in it.
    EXPECT_EQ(t.entries[273][1], h == 8191 ? 1u : 2u);
    FreeBitMap(&tall);
  }
}

TEST(TiffSave, Failures) {
  BitMap b{};
  orva_test::MakeBitMap(&b, Kind::Conventional, 64, 64, 24);
  FillPattern(&b, 2);
  EXPECT_EQ(SaveTif("a.tif", &b, 4), ERR_ARGUMENT);
  EXPECT_EQ(SaveTif(nullptr, &b, 8), ERR_NULL_NAME);
  FailDosCreate(1);
  EXPECT_EQ(SaveTif("a.tif", &b, 8), ERR_CREATE);
  // The pixels alone take 64 * 64 * 3 = 12288 bytes, so every one of these limits is reached
  // before the file is complete, from the first write to far into the pixel data.
  for (int64_t limit : {0, 100, 2000, 10000}) {
    LimitDosWrites(limit);
    EXPECT_EQ(SaveTif("a.tif", &b, 24), ERR_WRITE) << limit;
    LimitDosWrites(-1);
  }
  FailAllFarAllocations(true);
  EXPECT_EQ(SaveTif("a.tif", &b, 8), ERR_NO_MEMORY);
  // Allocation is put back to normal before the BitMap is freed and later tests run.
  FailAllFarAllocations(false);
  FreeBitMap(&b);
}

// The three calls work in sequence on one file handle: begin writes what precedes the pixels, each
// rows call appends, and the caller closes the handle. The number of rows sent must add up to the
// height given at the start, here 1 + 2 = 3.
TEST(TiffStream, WritesRowsInFileOrder) {
  uint8_t palette[768] = {};
  for (int i = 0; i < 256; ++i)
    std::memset(palette + 3 * i, i, 3);
  // The result doubles as handle and status: zero or above is an open file, while the failures
  // below return an error code in its place.
  int16_t file = BeginTifStream("s.tif", 5, 3, 24, palette);
  ASSERT_GE(file, 0);
  Bytes rows(15 * 3);
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = static_cast<uint8_t>(i);
  // The comparison uses this copy, so it holds even if the writer reorders the bytes of the
  // caller's buffer.
  Bytes given = rows;
  EXPECT_EQ(WriteTifStreamRows(file, rows.data(), 1, 24), SUCCESS);
  // Continues at byte 15, the second row, since a row is 5 * 3 bytes. Sending two rows at once
  // must give the same file as sending them singly.
  EXPECT_EQ(WriteTifStreamRows(file, rows.data() + 15, 2, 24), SUCCESS);
  DosClose(file);
  BitMap b{};
  ASSERT_EQ(LoadTif("s.tif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  Bytes loaded = Rows(&b, 15);
  for (size_t i = 0; i < given.size(); i += 3) {
    // The first and third bytes of each pixel change places, so 0, 1, 2 is loaded as 2, 1, 0.
    EXPECT_EQ(loaded[i], given[i + 2]);  // blue, green, red in; red first in the file
    EXPECT_EQ(loaded[i + 2], given[i]);
  }
  FreeBitMap(&b);
  EXPECT_EQ(BeginTifStream("s.tif", 5, 3, 4, palette), ERR_ARGUMENT);
  FailDosCreate(1);
  EXPECT_EQ(BeginTifStream("s.tif", 5, 3, 8, palette), ERR_CREATE);
}

}  // namespace
