// GIF: the LZW decoder on hand-packed code streams, the loader on hand-built files (extensions,
// interlacing, local and missing colour tables, damaged data), the saver's file layout and round
// trips at every depth, and the failure statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using orva_test::Kind;

// Codes packed least significant bit first, each with its own width.
struct CodePacker {
  Bytes bytes;
  uint32_t acc = 0;
  int bits = 0;
  void Put(int code, int width) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  Bytes Finish() {
    if (bits > 0) bytes.push_back(static_cast<uint8_t>(acc));
    bits = 0;
    return bytes;
  }
};

// Data bytes cut into sub-blocks of `blockSize`, then the terminator.
Bytes SubBlocks(const Bytes& data, size_t blockSize = 255) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += blockSize) {
    size_t n = std::min(blockSize, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i),
               data.begin() + static_cast<long>(i + n));
  }
  out.push_back(0);
  return out;
}

// An LZW stream for 8-bit pixels that never lets the table grow past 9-bit codes: a clear code
// before every 250 pixels, so the data is simple to make and independent of any encoder.
Bytes PlainLzw(const Bytes& pixels) {
  CodePacker p;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % 250 == 0) p.Put(256, 9);
    p.Put(pixels[i], 9);
  }
  p.Put(257, 9);
  return p.Finish();
}

struct GifRecipe {
  uint16_t width = 4;
  uint16_t height = 3;
  Bytes pixels;        // file order, top row first (the interlaced order if set)
  int globalSize = 7;  // table size code, -1 for none
  int localSize = -1;  // -1 for none
  bool interlaced = false;
  bool extensions = false;
  Bytes data;  // image data sub-blocks; made from pixels when empty
};

void PutWord(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Palette entry i of a table: (i, 255 - i, i * 3).
void PutTable(Bytes& b, int sizeCode, int shift) {
  for (int i = 0; i < (2 << sizeCode); ++i) {
    b.push_back(static_cast<uint8_t>(i + shift));
    b.push_back(static_cast<uint8_t>(255 - i));
    b.push_back(static_cast<uint8_t>(i * 3));
  }
}

GifRecipe Simple(const Bytes& pixels) {
  GifRecipe s;
  s.pixels = pixels;
  return s;
}

Bytes MakeGif(const GifRecipe& s) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(b, s.width);
  PutWord(b, s.height);
  b.push_back(static_cast<uint8_t>(s.globalSize >= 0 ? 0xF0 | s.globalSize : 0x70));
  b.push_back(0);
  b.push_back(0);
  if (s.globalSize >= 0) PutTable(b, s.globalSize, 0);
  if (s.extensions) {
    // Graphic control extension and a comment extension of two sub-blocks.
    Bytes gce = {'!', 0xF9, 4, 0, 10, 0, 0, 0};
    b.insert(b.end(), gce.begin(), gce.end());
    Bytes comment = {'!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
    b.insert(b.end(), comment.begin(), comment.end());
  }
  b.push_back(',');
  PutWord(b, 0);
  PutWord(b, 0);
  PutWord(b, s.width);
  PutWord(b, s.height);
  uint8_t flags = s.interlaced ? 0x40 : 0;
  if (s.localSize >= 0) flags |= static_cast<uint8_t>(0x80 | s.localSize);
  b.push_back(flags);
  if (s.localSize >= 0) PutTable(b, s.localSize, 1);
  b.push_back(8);
  Bytes data = s.data.empty() ? SubBlocks(PlainLzw(s.pixels)) : s.data;
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(';');
  return b;
}

Bytes Pixels(size_t n, int seed = 0) {
  Bytes p(n);
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<uint8_t>((i * 37 + seed) % 251);
  return p;
}

// The BitMap's image, top row first, one byte per pixel.
Bytes TopDown(BitMap* bitMap) {
  Bytes out;
  Bytes row(bitMap->BytesPerLine);
  for (int i = 0; i < bitMap->Height; ++i) {
    int y = (bitMap->Orientation == 2 || bitMap->Orientation == 3) ? i : bitMap->Height - 1 - i;
    EXPECT_GE(GetBitMapRow(bitMap, row.data(), static_cast<int16_t>(y), bitMap->BytesPerLine), 0);
    out.insert(out.end(), row.begin(), row.begin() + bitMap->Width);
  }
  return out;
}

// Decoder fixture: the stream sits in a file read through the read-ahead buffer.
class GifDecoderTest : public testing::Test {
 protected:
  std::vector<int> DecodeAll(const Bytes& blocks, int minimumCodeSize, size_t limit = 100) {
    orva_test::WriteFile("lzw.bin", blocks);
    int16_t file = OpenFile("lzw.bin", OPEN_READ_BINARY, OPEN_MODE_READ);
    EXPECT_GE(file, 0);
    Bytes table(kGifDecoderTableBytes), stack(kGifPixelStackBytes);
    StartReadAhead();
    EXPECT_EQ(
        StartGifDecoder(file, static_cast<int16_t>(minimumCodeSize), table.data(), stack.data()),
        SUCCESS);
    std::vector<int> out;
    for (size_t i = 0; i < limit; ++i) {
      int v = NextGifPixel();
      out.push_back(v);
      if (v < 0) break;
    }
    StopReadAhead();
    DosClose(file);
    return out;
  }
};

TEST_F(GifDecoderTest, CodeDefinedByItselfAndWidthGrowth) {
  // m = 2: clear 4, end 5, first free 6, codes 3 bits until the next free code reaches 8.
  CodePacker p;
  p.Put(4, 3);  // clear
  p.Put(1, 3);  // "1"
  p.Put(6, 3);  // not yet in the table: "1" + "1"; entry 6 = 1 1
  p.Put(6, 3);  // "1 1"; entry 7 = 11 1, next free 8: 4 bits from here
  p.Put(7, 4);  // "1 1 1"; entry 8
  p.Put(2, 4);  // "2"; entry 9 = 111 2
  p.Put(5, 4);  // end
  std::vector<int> expected = {1, 1, 1, 1, 1, 1, 1, 1, 2, -2};
  // Sub-blocks of one byte: every code of more than a few bits straddles two of them.
  EXPECT_EQ(DecodeAll(SubBlocks(p.Finish(), 1), 2), expected);
}

TEST_F(GifDecoderTest, ClearAfterTwelveBitsReturnsToNarrowCodes) {
  // m = 8: fill the table with 3838 codes of pixel 0 ... each adds one entry (0 then 258, 259 ...
  // would be a long string); plain literals keep the strings short.
  CodePacker p;
  p.Put(256, 9);
  int width = 9;
  int next = 258;
  int emitted = 0;
  for (; next < 4096; ++emitted) {
    p.Put(emitted % 200, width);
    if (emitted > 0) ++next;  // the decoder adds an entry from the second code on
    if (next == (1 << width) && width < 12) ++width;
  }
  p.Put(7, 12);  // table full: no entry added, the width stays 12
  p.Put(256, 12);
  p.Put(9, 9);
  p.Put(257, 9);
  std::vector<int> got = DecodeAll(SubBlocks(p.Finish()), 8, 5000);
  ASSERT_EQ(got.size(), static_cast<size_t>(emitted + 3));
  EXPECT_EQ(got[static_cast<size_t>(emitted) - 1], (emitted - 1) % 200);
  EXPECT_EQ(got[static_cast<size_t>(emitted)], 7);
  EXPECT_EQ(got[static_cast<size_t>(emitted) + 1], 9);
  EXPECT_EQ(got.back(), -2);
}

TEST_F(GifDecoderTest, BadStreamsStop) {
  CodePacker beyond;  // a code beyond the next free code
  beyond.Put(4, 3);
  beyond.Put(1, 3);
  beyond.Put(7, 3);
  EXPECT_EQ(DecodeAll(SubBlocks(beyond.Finish()), 2), (std::vector<int>{1, -9}));
  CodePacker noEnd;  // the data ends without an end code
  noEnd.Put(4, 3);
  noEnd.Put(2, 3);
  EXPECT_EQ(DecodeAll(SubBlocks(noEnd.Finish()), 2), (std::vector<int>{2, -9}));
  EXPECT_EQ(DecodeAll(Bytes{5, 1, 2}, 2), (std::vector<int>{-7}));  // short sub-block
  Bytes table(kGifDecoderTableBytes), stack(kGifPixelStackBytes);
  EXPECT_EQ(StartGifDecoder(0, 9, table.data(), stack.data()), ERR_FORMAT);
  EXPECT_EQ(StartGifDecoder(0, 0, table.data(), stack.data()), ERR_FORMAT);
}

// A textbook LZW encoder (T. Welch's, with the GIF code widths), to give the decoder real strings:
// long runs, codes that define themselves, a full table kept without a clear (`clearWhenFull`
// false) or cleared.
Bytes WelchLzw(const Bytes& pixels, int minimumCodeSize, bool clearWhenFull) {
  const int clear = 1 << minimumCodeSize;
  CodePacker p;
  std::map<std::pair<int, uint8_t>, int> table;
  int width = minimumCodeSize + 1;
  int next = clear + 2;
  p.Put(clear, width);
  int prefix = -1;
  for (uint8_t c : pixels) {
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    auto found = table.find({prefix, c});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    p.Put(prefix, width);
    if (next < 4096) {
      table[{prefix, c}] = next++;
      if (next > (1 << width) && width < 12) ++width;
    } else if (clearWhenFull) {
      p.Put(clear, width);
      table.clear();
      width = minimumCodeSize + 1;
      next = clear + 2;
    }
    prefix = c;
  }
  if (prefix >= 0) p.Put(prefix, width);
  p.Put(clear + 1, width);
  return p.Finish();
}

// The bulk decoder writes ordinary strings straight into the caller's pixels and hands the rest to
// the one-pixel path: for real streams, whole and damaged, in sub-blocks of every size and asked
// for in pieces of every size, it must give the pixels and the status NextGifPixel gives.
TEST_F(GifDecoderTest, BulkDecodingGivesWhatOnePixelAtATimeGives) {
  Bytes pixels;
  for (int i = 0; i < 30000; ++i)  // runs, repeats and noise
    pixels.push_back(static_cast<uint8_t>(i % 700 < 300 ? (i / 50) % 3 : (i * 7919) % 13));
  struct Case {
    int minimumCodeSize;
    bool clearWhenFull;
    size_t blockSize;
    uint32_t piece;
  };
  const Case cases[] = {{8, true, 255, 4096}, {8, false, 254, 1},  {4, true, 7, 100},
                        {2, false, 1, 33},    {8, true, 3, 65535}, {4, false, 255, 5}};
  for (const Case& c : cases) {
    Bytes reduced = pixels;
    for (uint8_t& v : reduced)
      v = static_cast<uint8_t>(v % (1 << c.minimumCodeSize));
    const Bytes data = WelchLzw(reduced, c.minimumCodeSize, c.clearWhenFull);
    std::vector<Bytes> streams = {SubBlocks(data, c.blockSize)};
    for (int damage = 1; damage <= 4; ++damage) {
      Bytes d = data;
      d[d.size() * damage / 5] ^= static_cast<uint8_t>(0x5A + damage);
      streams.push_back(SubBlocks(d, c.blockSize));
    }
    Bytes cut = SubBlocks(data, c.blockSize);
    cut.resize(cut.size() * 3 / 4);
    streams.push_back(cut);
    for (size_t k = 0; k < streams.size(); ++k) {
      const std::vector<int> one = DecodeAll(streams[k], c.minimumCodeSize, 100000);
      orva_test::WriteFile("lzw.bin", streams[k]);
      int16_t file = OpenFile("lzw.bin", OPEN_READ_BINARY, OPEN_MODE_READ);
      ASSERT_GE(file, 0);
      Bytes table(kGifDecoderTableBytes), stack(kGifPixelStackBytes);
      StartReadAhead();
      ASSERT_EQ(StartGifDecoder(file, static_cast<int16_t>(c.minimumCodeSize), table.data(),
                                stack.data()),
                SUCCESS);
      std::vector<int> bulk;
      Bytes piece(c.piece);
      int16_t status = SUCCESS;
      while (status == SUCCESS && bulk.size() < 100000) {
        uint32_t decoded = 0;
        status = NextGifPixels(piece.data(), c.piece, &decoded);
        ASSERT_LE(decoded, c.piece);
        bulk.insert(bulk.end(), piece.begin(), piece.begin() + decoded);
      }
      bulk.push_back(status);
      StopReadAhead();
      DosClose(file);
      EXPECT_EQ(bulk, one) << "code size " << c.minimumCodeSize << " block " << c.blockSize
                           << " piece " << c.piece << " stream " << k;
      if (k == 0) {
        EXPECT_EQ(std::vector<int>(one.begin(), one.end() - 1),
                  std::vector<int>(reduced.begin(), reduced.end()));
      }
    }
  }
}

class GifLoad : public testing::TestWithParam<Kind> {};

TEST_P(GifLoad, StoresRowsBottomUpWithPalette) {
  GifRecipe s;
  s.width = 7;
  s.height = 5;
  s.pixels = Pixels(35);
  s.extensions = true;
  orva_test::WriteFile("a.gif", MakeGif(s));
  BitMap b{};
  ASSERT_EQ(LoadGif("a.gif", &b, LOAD_TO_BITMAP, orva_test::StorageOptionsFor(GetParam()), 0, 0),
            SUCCESS);
  EXPECT_EQ(b.Width, 7);
  EXPECT_EQ(b.Height, 5);
  EXPECT_EQ(b.BitsPerPixel, 8);
  EXPECT_EQ(b.Orientation, 0);
  EXPECT_EQ(b.FileFormat, 2);
  EXPECT_EQ(b.ColorCount, 256);
  EXPECT_EQ(std::string(b.FileName), "a.gif");
  EXPECT_EQ(b.Palette[3 * 9 + 1], 255 - 9);
  EXPECT_EQ(TopDown(&b), s.pixels);
  Bytes bottom(b.BytesPerLine);
  GetBitMapRow(&b, bottom.data(), 0, b.BytesPerLine);
  EXPECT_EQ(bottom[0], s.pixels[28]);  // BitMap row 0 holds the last file row
  FreeBitMap(&b);
}

INSTANTIATE_TEST_SUITE_P(Storage, GifLoad,
                         testing::Values(Kind::Conventional, Kind::Ems, Kind::Xms, Kind::Disk),
                         [](const auto& info) { return orva_test::KindName(info.param); });

TEST(GifLoadLayout, InterlacedRowsTakeTheirPlaces) {
  // Height 5: the data holds file rows 0, 4, 2, 1, 3.
  GifRecipe s;
  s.width = 3;
  s.height = 5;
  s.interlaced = true;
  Bytes image = Pixels(15);
  const int order[5] = {0, 4, 2, 1, 3};
  for (int r : order)
    s.pixels.insert(s.pixels.end(), image.begin() + r * 3, image.begin() + r * 3 + 3);
  orva_test::WriteFile("i.gif", MakeGif(s));
  BitMap b{};
  ASSERT_EQ(LoadGif("i.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(TopDown(&b), image);
  FreeBitMap(&b);
}

TEST(GifLoadLayout, LocalTableReplacesGlobalAndSmallTables) {
  GifRecipe s;
  s.globalSize = 1;  // 4 entries
  s.localSize = 2;   // 8 entries, shifted by one
  s.pixels = Bytes{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3};
  orva_test::WriteFile("l.gif", MakeGif(s));
  BitMap b{};
  ASSERT_EQ(LoadGif("l.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(b.BitsPerPixel, 8);
  EXPECT_EQ(b.ColorCount, 8);
  EXPECT_EQ(b.Palette[3 * 7], 8);
  EXPECT_EQ(TopDown(&b), s.pixels);
  FreeBitMap(&b);

  GifRecipe none;
  none.globalSize = -1;
  none.pixels = Pixels(12);
  orva_test::WriteFile("n.gif", MakeGif(none));
  ASSERT_EQ(LoadGif("n.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(b.ColorCount, 256);
  EXPECT_EQ(b.Palette[3 * 200], 200);  // a grey ramp
  EXPECT_NE(b.Flags & BITMAP_GREY, 0);
  EXPECT_EQ(TopDown(&b), none.pixels);
  FreeBitMap(&b);
}

TEST(GifLoadLayout, ImageLargerThanItsScreenLoads) {
  GifRecipe s;
  s.width = 9;
  s.height = 6;
  s.pixels = Pixels(54);
  Bytes file = MakeGif(s);
  file[6] = 2;  // logical screen 2 x 1: the image descriptor alone gives the size
  file[8] = 1;
  orva_test::WriteFile("o.gif", file);
  BitMap b{};
  ASSERT_EQ(LoadGif("o.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(b.Width, 9);
  EXPECT_EQ(TopDown(&b), s.pixels);
  FreeBitMap(&b);
}

TEST(GifLoadLayout, DamagedDataKeepsTheRowsDecoded) {
  GifRecipe s;
  s.width = 4;
  s.height = 3;
  CodePacker p;
  p.Put(256, 9);
  for (int i = 0; i < 6; ++i)
    p.Put(10 + i, 9);
  p.Put(300, 9);  // beyond the next free code
  s.data = SubBlocks(p.Finish());
  orva_test::WriteFile("d.gif", MakeGif(s));
  BitMap b{};
  ASSERT_EQ(LoadGif("d.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(TopDown(&b), (Bytes{10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0}));

  // Loaded again into the same storage, a truncated file leaves the rest of the old image.
  Bytes full = MakeGif(Simple(Bytes(12, 99)));
  orva_test::WriteFile("f.gif", full);
  ASSERT_EQ(LoadGif("f.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  ASSERT_EQ(LoadGif("d.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(TopDown(&b), (Bytes{10, 11, 12, 13, 14, 15, 99, 99, 99, 99, 99, 99}));
  FreeBitMap(&b);

  // Cut at every length inside the data: always a clean 1, never a read past the file.
  Bytes good = MakeGif(Simple(Pixels(12)));
  size_t dataStart = good.size() - 12 - 1;
  for (size_t n = dataStart; n < good.size(); ++n) {
    orva_test::WriteFile("t.gif", Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    BitMap t{};
    EXPECT_EQ(LoadGif("t.gif", &t, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS) << n;
    FreeBitMap(&t);
  }
}

TEST(GifLoadLayout, HeaderFailures) {
  Bytes good = MakeGif(Simple(Pixels(12)));
  struct Case {
    const char* what;
    Bytes file;
    int16_t status;
  };
  Bytes badSignature = good;
  badSignature[0] = 'J';
  Bytes badSeparator = good;
  badSeparator[13 + 768] = 'x';
  Bytes zeroWidth = good;
  zeroWidth[13 + 768 + 5] = 0;
  zeroWidth[13 + 768 + 6] = 0;
  Bytes badCodeSize = good;
  badCodeSize[13 + 768 + 10] = 12;
  std::vector<Case> cases = {
      {"short header", Bytes(good.begin(), good.begin() + 10), ERR_FORMAT},
      {"signature", badSignature, ERR_FORMAT},
      {"separator", badSeparator, ERR_READ},
      {"short descriptor", Bytes(good.begin(), good.begin() + 13 + 768 + 5), ERR_READ},
      {"short table", Bytes(good.begin(), good.begin() + 100), ERR_READ},
      {"zero width", zeroWidth, ERR_FORMAT},
      {"code size", badCodeSize, ERR_FORMAT},
  };
  for (const Case& c : cases) {
    orva_test::WriteFile("h.gif", c.file);
    BitMap b{};
    EXPECT_EQ(LoadGif("h.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), c.status) << c.what;
    EXPECT_FALSE(BitMapHasStorage(&b)) << c.what;
  }
  BitMap b{};
  EXPECT_EQ(LoadGif(nullptr, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_NULL_NAME);
  EXPECT_EQ(LoadGif("missing.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_OPEN);
  orva_test::WriteFile("ok.gif", good);
  EXPECT_EQ(LoadGif("ok.gif", &b, LOAD_TO_BITMAP, MEM_KEEP_IN_FILE, 0, 0), ERR_SOURCE);
  {  // the compression source opener then decodes it into storage of its own
    int16_t w = 0, h = 0, grey = -1;
    EXPECT_EQ(OpenGifSource("ok.gif", &w, &h, MEM_KEEP_IN_FILE, 2, &grey), SUCCESS);
    EXPECT_TRUE(BitMapHasStorage(CompressionSourceBitMap()));
    ReleaseCompressionSource();
  }
  for (uint32_t n = 1; n <= 3; ++n) {
    FailFarAllocation(n + 0);
    BitMap m{};
    int16_t status = LoadGif("ok.gif", &m, LOAD_TO_BITMAP, MEM_NOT_CONVENTIONAL, 0, 0);
    FailFarAllocation(0);
    EXPECT_TRUE(status == SUCCESS || status == ERR_NO_MEMORY) << n;
    FreeBitMap(&m);
  }
}

// An image with the given depth and a recognisable pattern.
void MakePattern(BitMap* b, Kind kind, int16_t w, int16_t h, int16_t bits, uint8_t orientation) {
  orva_test::MakeBitMap(b, kind, w, h, bits);
  b->Orientation = orientation;
  b->FileFormat = 4;
  for (int i = 0; i < 256; ++i) {
    b->Palette[3 * i] = static_cast<uint8_t>(i);
    b->Palette[3 * i + 1] = static_cast<uint8_t>(i * 7);
    b->Palette[3 * i + 2] = static_cast<uint8_t>(255 - i);
  }
  Bytes row(b->BytesPerLine);
  for (int y = 0; y < h; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>((i * 13 + y * 7) ^ (y * i));
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// Pixel values of the BitMap, top row first, one per entry (indexed depths) or RGB triples.
Bytes Indices(BitMap* b) {
  Bytes out;
  Bytes row(b->BytesPerLine);
  for (int i = 0; i < b->Height; ++i) {
    int y = (b->Orientation == 2 || b->Orientation == 3) ? i : b->Height - 1 - i;
    GetBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
    for (int x = 0; x < b->Width; ++x) {
      int bits = b->BitsPerPixel;
      if (bits == 8) {
        out.push_back(row[x]);
      } else {
        int per = 8 / bits;
        out.push_back(
            static_cast<uint8_t>((row[x / per] >> (8 - bits * (x % per + 1))) & ((1 << bits) - 1)));
      }
    }
  }
  return out;
}

TEST(GifSave, RoundTripsEveryIndexedDepth) {
  for (int16_t bits : {1, 4, 8}) {
    for (uint8_t orientation : {uint8_t{0}, uint8_t{2}}) {
      BitMap b{};
      MakePattern(&b, Kind::Conventional, 37, 11, bits, orientation);
      ASSERT_EQ(SaveGif("o.gif", &b, 8), SUCCESS);
      BitMap l{};
      ASSERT_EQ(LoadGif("o.gif", &l, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
      EXPECT_EQ(Indices(&l), Indices(&b)) << bits;
      EXPECT_EQ(0, std::memcmp(l.Palette, b.Palette, 768));
      FreeBitMap(&b);
      FreeBitMap(&l);
    }
  }
}

TEST(GifSave, DeepImageGoesThroughTheOptimisedPalette) {
  BitMap b{};
  MakePattern(&b, Kind::Ems, 40, 30, 24, 2);
  ASSERT_EQ(SaveGif("deep.gif", &b, 8), SUCCESS);
  BitMap l{};
  ASSERT_EQ(LoadGif("deep.gif", &l, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(l.BitsPerPixel, 8);
  EXPECT_EQ(b.BitsPerPixel, 24);  // the caller's BitMap is untouched
  // Each pixel's palette colour is near the original (the optimiser keeps 5 bits per component).
  Bytes rgb(b.BytesPerLine), idx(l.BytesPerLine);
  int far = 0;
  for (int i = 0; i < 30; ++i) {
    GetBitMapRow(&b, rgb.data(), static_cast<int16_t>(i), b.BytesPerLine);
    GetBitMapRow(&l, idx.data(), static_cast<int16_t>(29 - i), l.BytesPerLine);
    for (int x = 0; x < 40; ++x) {
      const uint8_t* c = l.Palette + 3 * idx[x];
      for (int k = 0; k < 3; ++k)
        far += std::abs(c[k] - rgb[3 * x + k]) > 64;
    }
  }
  EXPECT_LT(far, 40 * 30 * 3 / 4);
  FreeBitMap(&b);
  FreeBitMap(&l);
}

TEST(GifSave, FileLayout) {
  BitMap b{};
  MakePattern(&b, Kind::Conventional, 200, 100, 8, 2);
  ASSERT_EQ(SaveGif("x.gif", &b, 8), SUCCESS);
  Bytes f = orva_test::ReadFile("x.gif");
  ASSERT_GT(f.size(), 13u + 768 + 11);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF87a");
  EXPECT_EQ(f[10], 0xF7);
  EXPECT_EQ(f[13 + 768], ',');
  EXPECT_EQ(f[13 + 768 + 10], 8);
  size_t at = 13 + 768 + 11;
  std::vector<int> sizes;
  while (at < f.size() && f[at] != 0) {
    sizes.push_back(f[at]);
    at += 1 + f[at];
  }
  ASSERT_GT(sizes.size(), 2u);
  for (size_t i = 0; i + 1 < sizes.size(); ++i)
    EXPECT_EQ(sizes[i], 254);
  EXPECT_LE(sizes.back(), 254);
  EXPECT_EQ(at + 2, f.size());
  EXPECT_EQ(f.back(), ';');
  FreeBitMap(&b);
}

TEST(GifSave, Failures) {
  BitMap b{};
  MakePattern(&b, Kind::Conventional, 64, 64, 8, 2);
  EXPECT_EQ(SaveGif("a.gif", &b, 4), ERR_ARGUMENT);
  EXPECT_EQ(SaveGif(nullptr, &b, 8), ERR_NULL_NAME);
  FailDosCreate(1);
  EXPECT_EQ(SaveGif("a.gif", &b, 8), ERR_CREATE);
  for (int64_t limit : {0, 500, 800, 1000, 2000}) {
    LimitDosWrites(limit);
    EXPECT_EQ(SaveGif("a.gif", &b, 8), ERR_WRITE) << limit;
    LimitDosWrites(-1);
  }
  FailFarAllocation(1);
  EXPECT_EQ(SaveGif("a.gif", &b, 8), ERR_NO_MEMORY);
  FailFarAllocation(0);
  FreeBitMap(&b);
}

TEST(GifSource, OpensIntoTheSharedBitMap) {
  orva_test::WriteFile("s.gif", MakeGif(Simple(Pixels(12))));
  int16_t w = 0, h = 0, grey = -1;
  ASSERT_EQ(OpenGifSource("s.gif", &w, &h, MEM_NOT_CONVENTIONAL, 2, &grey), SUCCESS);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(grey, 0);
  EXPECT_EQ(CompressionSourceBitMap()->Orientation, 0);
  EXPECT_EQ(CompressionSourceStartRow(), 0);
  ReleaseCompressionSource();
  EXPECT_EQ(OpenGifSource("none.gif", &w, &h, MEM_NOT_CONVENTIONAL, 2, &grey), 0);
}

}  // namespace
