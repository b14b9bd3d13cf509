// GIF and TIFF against the real tools: files we write are read by giflib's giftext, libtiff's
// tiffinfo and tiffdump, and ImageMagick; files ImageMagick, giflib (gifbuild) and libtiff
// (tiffcp, and the library itself for CCITT modified Huffman) write are loaded by us; pixels
// are compared exactly through ImageMagick's own decoding. GetFileInfo meets files of every
// format from ImageMagick and cjpeg. Each test skips when its tool is missing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/status.h"
#include "formats/file_info.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/tiff.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* kConvert = "/usr/bin/convert";

// True only if the file exists and this user may execute it.
bool HasTool(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

// Looks in two fixed directories and not in PATH; /usr/bin wins if both have the tool. An empty
// result means that it was not found, and callers test for that before they build a command.
std::string Tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    if (HasTool(dir + name)) return dir + name;
  }
  return "";
}

// This is a macro because GTEST_SKIP returns from the function it stands in, which has to be the
// test itself. It declares var in the scope of the caller and expands to two statements, so it
// can't be the unbraced body of an if.
#define REQUIRE_TOOL(var, name) \
  std::string var = Tool(name); \
  if (var.empty()) GTEST_SKIP() << name << " is not installed: test skipped"

// Runs a command; its standard output and error (merged) and exit status.
int Shell(const std::string& command, std::string* output = nullptr) {
  // The redirection is added at the end of the command. If the command already sends its output to
  // a file, as the gifbuild -d call does, its errors go into that file as well.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  // The output is read to its end before pclose, even if the caller doesn't want it: a command
  // that fills the pipe would otherwise block.
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    text.append(buffer, n);
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  // A command killed by a signal gives -1, the same as a failed popen, so it can't be mistaken for
  // an exit status of 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ImageMagick's decoding of a file: red, green, blue, top row first.
Bytes MagickPixels(const std::string& file) {
  // Each call overwrites magick.rgb, so the bytes are returned in memory. -depth 8 makes every
  // sample one byte, which is the layout Picture builds for our side.
  EXPECT_EQ(Shell(std::string(kConvert) + " " + file + " -depth 8 rgb:magick.rgb"), 0) << file;
  return orva_test::ReadFile("magick.rgb");
}

// Our BitMap as red, green, blue, top row first.
Bytes Picture(BitMap* b) {
  Bytes out;
  Bytes row(b->BytesPerLine);
  for (int i = 0; i < b->Height; ++i) {
    // With Orientation 2 or 3 row 0 is the top row; otherwise row 0 is the bottom one and the rows
    // are taken in reverse. In a picture 3 rows high the first output row is then row 2.
    int y = (b->Orientation == 2 || b->Orientation == 3) ? i : b->Height - 1 - i;
    EXPECT_GE(GetBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine), 0);
    for (int x = 0; x < b->Width; ++x) {
      int bits = b->BitsPerPixel;
      if (bits == 24) {
        const uint8_t* p = row.data() + 3 * x;
        // BgrOrder tells that blue comes first in the row, so the first and third bytes change
        // places to give red, green, blue.
        out.insert(out.end(), {b->BgrOrder ? p[2] : p[0], p[1], b->BgrOrder ? p[0] : p[2]});
        continue;
      }
      // Pixels below 8 bits are packed from the high bits down. With 4 bits, per is 2: pixel 2 is
      // in byte 1 with a shift of 8 - 4 * 1 = 4, and pixel 3 in the same byte with a shift of 0.
      // The mask then keeps the 4 bits.
      int per = 8 / bits;
      int index =
          bits == 8 ? row[x] : (row[x / per] >> (8 - bits * (x % per + 1))) & ((1 << bits) - 1);
      // The colour is compared and not the index, so two files match even if their palettes are in
      // a different order.
      out.insert(out.end(), b->Palette + 3 * index, b->Palette + 3 * index + 3);
    }
  }
  return out;
}

// LoadGif and LoadTif have the same signature, so one helper serves both. An expectedBits of 0
// leaves the depth unchecked.
Bytes LoadedPicture(const std::string& file,
                    int16_t (*load)(const char*, BitMap*, int16_t, uint16_t, int16_t, int16_t),
                    int expectedBits = 0) {
  BitMap b{};
  EXPECT_EQ(load(file.c_str(), &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS) << file;
  if (expectedBits != 0) {
    EXPECT_EQ(b.BitsPerPixel, expectedBits) << file;
  }
  Bytes p = Picture(&b);
  // Picture has copied the pixels by now, so the bitmap can be freed before the result is
  // returned.
  FreeBitMap(&b);
  return p;
}

// An 8-bit image with a palette of distinct colours.
void MakeIndexed(BitMap* b, int16_t w, int16_t h) {
  orva_test::MakeBitMap(b, orva_test::Kind::Conventional, w, h, 8);
  b->FileFormat = 4;
  // Red equals the index, which alone makes all 256 entries distinct, so a wrong index always
  // shows as a wrong colour. Green wraps at 256: entry 200 is (200, 89, 55).
  for (int i = 0; i < 256; ++i) {
    b->Palette[3 * i] = static_cast<uint8_t>(i);
    b->Palette[3 * i + 1] = static_cast<uint8_t>(i * 3 + 1);
    b->Palette[3 * i + 2] = static_cast<uint8_t>(255 - i);
  }
  Bytes row(b->BytesPerLine);
  for (int y = 0; y < h; ++y) {
    // The square makes the steps between neighbours grow along the row, and y shifts each row by
    // 7, so the data has no long runs of one value. For x = 20 and y = 1 the index is 407 % 256 =
    // 151.
    for (int x = 0; x < w; ++x)
      row[x] = static_cast<uint8_t>((x * x + y * 7) % 256);
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// Fills the rows in blue, green, red order, as BgrOrder is 1, so Picture gives x ^ y as red. Blue
// wraps from x = 52 on (260 becomes 4) and green from y = 29 on (261 becomes 5). The caller frees
// the bitmap.
void MakeTrueColour(BitMap* b, int16_t w, int16_t h) {
  orva_test::MakeBitMap(b, orva_test::Kind::Conventional, w, h, 24);
  b->FileFormat = 4;
  b->BgrOrder = 1;
  Bytes row(b->BytesPerLine);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 5);
      row[3 * x + 1] = static_cast<uint8_t>(y * 9);
      row[3 * x + 2] = static_cast<uint8_t>(x ^ y);
    }
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

TEST(GifInterop, OurFilesPassGiftextAndLoadInImageMagick) {
  REQUIRE_TOOL(giftext, "giftext");
  if (!HasTool(kConvert)) GTEST_SKIP() << "ImageMagick convert is not installed: test skipped";
  BitMap b{};
  MakeIndexed(&b, 301, 203);  // big enough for 12-bit codes and table resets
  ASSERT_EQ(SaveGif("ours.gif", &b, 8), SUCCESS);
  std::string text;
  EXPECT_EQ(Shell(giftext + " ours.gif", &text), 0) << text;
  EXPECT_NE(text.find("GIF file terminated normally"), std::string::npos) << text;
  // At 8 bits the indexed image needs no colour reduction, so ImageMagick must find exactly the
  // pixels of the source.
  EXPECT_EQ(MagickPixels("ours.gif"), Picture(&b));
  FreeBitMap(&b);
  // A deep image through the optimiser.
  BitMap deep{};
  MakeTrueColour(&deep, 120, 80);
  ASSERT_EQ(SaveGif("deep.gif", &deep, 8), SUCCESS);
  EXPECT_EQ(Shell(giftext + " deep.gif", &text), 0) << text;
  // The reduction to 256 colours changes the pixels, so the source can't be the reference. Instead
  // our own loader and ImageMagick must agree on the file.
  EXPECT_EQ(MagickPixels("deep.gif"), LoadedPicture("deep.gif", LoadGif));
  FreeBitMap(&deep);
}

// Moves the global colour table of a one-image GIF into a local table of the image.
Bytes ToLocalTable(const Bytes& gif) {
  // Byte 10 is the packed field of the logical screen descriptor: bit 7 announces a global table
  // and the low 3 bits give its size. The input must be a complete GIF whose image has no local
  // table yet.
  uint8_t flags = gif[10];
  if ((flags & 0x80) == 0) return gif;
  // The table has 2 to the power n + 1 entries of 3 bytes: n = 7 gives 3 * 256 = 768 bytes, n = 0
  // gives 6.
  size_t table = 3u * (2u << (flags & 7));
  Bytes out(gif.begin(), gif.begin() + 13);
  // Clears the table flag, the sort flag and the size, as no global table follows the 13 header
  // bytes any more.
  out[10] = static_cast<uint8_t>(flags & 0x70);
  Bytes palette(gif.begin() + 13, gif.begin() + 13 + static_cast<long>(table));
  size_t at = 13 + table;
  // An extension is the mark, a label and a chain of blocks that each begin with their length; a
  // length of 0 ends it. A graphic control extension (21 F9 04, four bytes, 00) moves at by 2,
  // then 5, then 1, which is 8 bytes in all.
  while (gif[at] == '!') {  // extensions stay before the image
    size_t start = at;
    at += 2;
    while (gif[at] != 0)
      at += 1 + gif[at];
    ++at;
    out.insert(out.end(), gif.begin() + static_cast<long>(start),
               gif.begin() + static_cast<long>(at));
  }
  // The image descriptor is 10 bytes long and ends with its own packed field, which the next step
  // changes.
  out.insert(out.end(), gif.begin() + static_cast<long>(at),
             gif.begin() + static_cast<long>(at) + 10);
  // Sets the local table flag and the size taken from the global field. The interlace bit is kept,
  // since without it the rows would be decoded in the wrong order.
  out.back() = static_cast<uint8_t>(out.back() | 0x80 | (flags & 7));
  // A local table has to stand directly after the descriptor, before the compressed data.
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), gif.begin() + static_cast<long>(at) + 10, gif.end());
  return out;
}

TEST(GifInterop, FilesOfImageMagickAndGiflibLoadIdentically) {
  if (!HasTool(kConvert)) GTEST_SKIP() << "ImageMagick convert is not installed: test skipped";
  // gifbuild is optional: without it only the giflib part of each case is left out, and the test
  // isn't skipped.
  std::string gifbuild = Tool("gifbuild");
  struct Case {
    int colours;
    bool interlaced;
    bool extensions;
  };
  const Case cases[] = {{2, false, false},  {4, true, true},    {16, false, true},
                        {100, true, false}, {256, false, true}, {256, true, true}};
  for (const Case& c : cases) {
    std::string options = " -colors " + std::to_string(c.colours);
    if (c.interlaced) options += " -interlace GIF";
    if (c.extensions) options += " -comment hello -delay 7";
    // The i keeps the two 256-colour cases apart, as im256.gif and im256i.gif.
    std::string name = "im" + std::to_string(c.colours) + (c.interlaced ? "i" : "") + ".gif";
    ASSERT_EQ(
        Shell(std::string(kConvert) + " -size 97x61 plasma:fractal -seed 3" + options + " " + name),
        0);
    // The reference is decoded from the finished GIF, so neither the random plasma nor the colour
    // reduction affects the comparison.
    Bytes expected = MagickPixels(name);
    // The loader must give 8 bits per pixel for every colour count, even for the file with 2
    // colours.
    EXPECT_EQ(LoadedPicture(name, LoadGif, 8), expected) << name;
    orva_test::WriteFile("local_" + name, ToLocalTable(orva_test::ReadFile(name)));
    EXPECT_EQ(LoadedPicture("local_" + name, LoadGif), expected) << "local " << name;
    if (!gifbuild.empty()) {
      // giflib's own encoder: dump the file to gifbuild's text form and build it again.
      ASSERT_EQ(Shell(gifbuild + " -d " + name + " > dump.txt"), 0);
      // The rebuilt file must still show the pixels of the first one, so expected stays the
      // reference for all three.
      ASSERT_EQ(Shell(gifbuild + " dump.txt > giflib.gif"), 0);
      EXPECT_EQ(LoadedPicture("giflib.gif", LoadGif), expected) << "giflib " << name;
    }
  }
}

TEST(TiffInterop, OurFilesPassTiffinfoAndTiffdumpAndLoadInImageMagick) {
  REQUIRE_TOOL(tiffinfo, "tiffinfo");
  REQUIRE_TOOL(tiffdump, "tiffdump");
  if (!HasTool(kConvert)) GTEST_SKIP() << "ImageMagick convert is not installed: test skipped";
  BitMap indexed{}, deep{}, grey{}, bilevel{};
  MakeIndexed(&indexed, 123, 200);  // several strips
  MakeTrueColour(&deep, 77, 150);
  MakeIndexed(&grey, 64, 64);
  // Writes the index into all three components of each entry, which makes the palette a plain grey
  // ramp.
  for (int i = 0; i < 256; ++i)
    std::memset(grey.Palette + 3 * i, i, 3);
  orva_test::MakeBitMap(&bilevel, orva_test::Kind::Conventional, 45, 30, 1);
  bilevel.FileFormat = 4;
  std::memcpy(bilevel.Palette, "\0\0\0\xff\xff\xff", 6);
  Bytes row(bilevel.BytesPerLine);
  for (int y = 0; y < 30; ++y) {
    // Each row gets its own bit pattern. A width of 45 leaves spare bits in the sixth byte; they
    // are filled too, but Picture stops at the width and ignores them.
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>(0x35 * y + i);
    PutBitMapRow(&bilevel, row.data(), static_cast<int16_t>(y), bilevel.BytesPerLine);
  }
  struct Case {
    const char* name;
    BitMap* bitMap;
    int16_t bits;
  };
  // The last case saves the indexed image at 24 bits. Looking up the palette loses nothing, so the
  // result can still be compared exactly.
  const Case cases[] = {{"i8.tif", &indexed, 8},
                        {"d24.tif", &deep, 24},
                        {"g8.tif", &grey, 8},
                        {"b1.tif", &bilevel, 1},
                        {"i24.tif", &indexed, 24}};
  for (const Case& c : cases) {
    ASSERT_EQ(SaveTif(c.name, c.bitMap, c.bits), SUCCESS) << c.name;
    std::string text;
    // -D makes tiffinfo read the image data as well, so the strips are decoded and not just the
    // tags.
    EXPECT_EQ(Shell(tiffinfo + " -D " + c.name, &text), 0) << text;
    // A message can come with an exit status of 0, so the text is searched too; Shell has merged
    // the error output into it.
    EXPECT_EQ(text.find("Warning"), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(Shell(tiffdump + " " + c.name, &text), 0) << text;
    EXPECT_EQ(text.find("Warning"), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(MagickPixels(c.name), Picture(c.bitMap)) << c.name;
  }
  FreeBitMap(&indexed);
  FreeBitMap(&deep);
  FreeBitMap(&grey);
  FreeBitMap(&bilevel);
}

TEST(TiffInterop, FilesOfLibtiffAndImageMagickLoadIdentically) {
  REQUIRE_TOOL(tiffcp, "tiffcp");
  if (!HasTool(kConvert)) GTEST_SKIP() << "ImageMagick convert is not installed: test skipped";
  struct Source {
    // bits is the depth the loader must report, so a 4-bit or bilevel file must not be widened to
    // 8 bits.
    const char* name;
    const char* magick;  // ImageMagick options making the image
    int bits;
  };
  const Source sources[] = {
      {"rgb", "-size 83x57 plasma:fractal -seed 5 -type TrueColor -depth 8", 24},
      {"grey", "-size 83x57 plasma:fractal -seed 5 -colorspace gray -depth 8", 8},
      {"map8", "-size 83x57 plasma:fractal -seed 5 -colors 200 -type Palette -depth 8", 8},
      {"map4", "-size 83x57 plasma:fractal -seed 5 -colors 16 -type Palette -depth 4", 4},
      {"bilevel", "-size 83x57 plasma:fractal -seed 5 -monochrome -depth 1", 1},
  };
  const char* compressions[] = {"none", "packbits", "lzw", "lzw:2"};
  for (const Source& s : sources) {
    std::string base = std::string(s.name) + ".tif";
    ASSERT_EQ(Shell(std::string(kConvert) + " " + s.magick + " -compress none " + base), 0);
    // The uncompressed file gives the reference for all its recompressed copies, since none of
    // these compressions loses anything.
    Bytes expected = MagickPixels(base);
    EXPECT_EQ(LoadedPicture(base, LoadTif, s.bits), expected) << "ImageMagick " << base;
    for (const char* compression : compressions) {
      if (std::string(compression) == "lzw:2" && s.bits < 8) continue;  // predictor needs bytes
      // -L writes the file in little-endian byte order and -B in big-endian.
      for (const char* order : {"-L", "-B"}) {
        std::string name = std::string(s.name) + "_" + compression + order + ".tif";
        // The colon of lzw:2 is kept out of the file name: rgb with -L becomes rgb_lzw_2-L.tif.
        for (char& ch : name) {
          if (ch == ':') ch = '_';
        }
        // Strips of 7 rows divide the 57 rows into eight full strips and a last one of a single
        // row, so the loader meets a short strip too.
        ASSERT_EQ(Shell(tiffcp + " " + order + " -c " + compression + " -r 7 " + base + " " + name),
                  0)
            << name;
        EXPECT_EQ(LoadedPicture(name, LoadTif, s.bits), expected) << "tiffcp " << name;
      }
    }
    // ImageMagick's own compressed writers.
    for (const char* compression : {"LZW", "RLE"}) {
      std::string name = std::string(s.name) + "_im_" + compression + ".tif";
      ASSERT_EQ(
          Shell(std::string(kConvert) + " " + base + " -compress " + compression + " " + name), 0);
      EXPECT_EQ(LoadedPicture(name, LoadTif, s.bits), expected) << "ImageMagick " << name;
    }
  }
}

// ImageMagick writes a compressed TIFF as one strip for the whole image. Such strips are decoded
// as they are read: a 567 x 378 photograph (a 643 KB strip) loads under the default 600 KB of
// conventional memory, and so does a 30-megapixel one; the pixels are ImageMagick's.
TEST(TiffInterop, SingleStripFilesOfAnySizeLoad) {
  if (!HasTool(kConvert)) GTEST_SKIP() << "ImageMagick convert is not installed: test skipped";
  struct Case {
    const char* name;
    const char* magick;
  } cases[] = {
      {"photo_lzw.tif", "-size 567x378 plasma:fractal -seed 3 -type TrueColor -compress LZW"},
      {"photo_lzw2.tif",
       "-size 567x378 plasma:fractal -seed 3 -type TrueColor -compress LZW -define "
       "tiff:predictor=2"},
      {"photo_rle.tif", "-size 567x378 plasma:fractal -seed 3 -type TrueColor -compress RLE"},
      {"grey_lzw.tif", "-size 1999x1001 plasma:fractal -seed 4 -colorspace gray -compress LZW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 100000 rows per strip is more than any of these images has, so the whole image goes into one
    // strip.
    ASSERT_EQ(Shell(std::string(kConvert) + " " + c.magick + " -depth 8 -define " +
                    "tiff:rows-per-strip=100000 " + c.name),
              0);
    std::string dump;
    if (!Tool("tiffdump").empty()) {
      Shell(Tool("tiffdump") + " " + c.name, &dump);
      // The count of 1 proves that the file really has a single strip; with several the test would
      // not reach the case it is meant for.
      EXPECT_NE(dump.find("StripOffsets (273) LONG (4) 1<"), std::string::npos) << dump;
    }
    BitMap b{};
    // Loads directly, as LoadedPicture always passes MEM_ANY and this test needs
    // MEM_NOT_CONVENTIONAL.
    ASSERT_EQ(LoadTif(c.name, &b, LOAD_TO_BITMAP, MEM_NOT_CONVENTIONAL, 0, 0), SUCCESS);
    const Bytes ours = Picture(&b);
    FreeBitMap(&b);
    EXPECT_TRUE(ours == MagickPixels(c.name)) << "pixels differ from ImageMagick's";
  }
  // 30 megapixels (a 90 MB strip) from raw pixels made here.
  const int w = 6000, h = 5000;
  // 6000 * 5000 * 3 = 90,000,000 bytes; the cast does the multiplication in size_t.
  Bytes raw(static_cast<size_t>(w) * h * 3);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The fixed start value gives the same noise on every run. Two of its bits go into green,
      // which breaks up the smooth ramps that LZW would otherwise pack very tightly.
      seed = seed * 1103515245u + 12345u;
      uint8_t* p = &raw[(static_cast<size_t>(y) * w + x) * 3];
      // The divisors keep all samples within a byte: 5999 / 24 = 249, 4999 / 20 + 3 = 252 and
      // 10998 / 43 = 255.
      p[0] = static_cast<uint8_t>(x / 24);
      p[1] = static_cast<uint8_t>(y / 20 + ((seed >> 16) & 3));
      p[2] = static_cast<uint8_t>((x + y) / 43);
    }
  }
  orva_test::WriteFile("big.rgb", raw);
  ASSERT_EQ(
      Shell(std::string(kConvert) + " -size 6000x5000 -depth 8 rgb:big.rgb -compress LZW -define "
                                    "tiff:rows-per-strip=5000 big.tif"),
      0);
  BitMap b{};
  ASSERT_EQ(LoadTif("big.tif", &b, LOAD_TO_BITMAP, MEM_NOT_CONVENTIONAL, 0, 0), SUCCESS);
  // raw is already red, green, blue with the top row first, so it serves as the reference and
  // ImageMagick needn't decode the file.
  EXPECT_TRUE(Picture(&b) == raw) << "30-megapixel pixels differ";
  FreeBitMap(&b);
}

// libtiff's CCITT RLE encoder (compression 2), reached through the shared library.
TEST(TiffInterop, CcittModifiedHuffmanFromLibtiff) {
  // Only the runtime library is needed, not its headers, so the function types below are written
  // by hand and have to match libtiff's own signatures. The newer library name is tried first.
  void* lib = dlopen("libtiff.so.6", RTLD_NOW);
  if (lib == nullptr) lib = dlopen("libtiff.so.5", RTLD_NOW);
  if (lib == nullptr) GTEST_SKIP() << "libtiff is not installed: test skipped";
  using OpenFn = void* (*)(const char*, const char*);
  using SetFn = int (*)(void*, uint32_t, ...);
  using WriteFn = int (*)(void*, void*, uint32_t, uint16_t);
  using CloseFn = void (*)(void*);
  auto open = reinterpret_cast<OpenFn>(dlsym(lib, "TIFFOpen"));
  auto set = reinterpret_cast<SetFn>(dlsym(lib, "TIFFSetField"));
  auto write = reinterpret_cast<WriteFn>(dlsym(lib, "TIFFWriteScanline"));
  auto close = reinterpret_cast<CloseFn>(dlsym(lib, "TIFFClose"));
  // A missing symbol gives a null pointer, and calling it would crash the test.
  ASSERT_TRUE(open && set && write && close);
  const uint32_t w = 3000, h = 9;
  const uint32_t rowBytes = (w + 7) / 8;
  std::vector<Bytes> rows(h, Bytes(rowBytes, 0));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Row 0 is all white and row 1 all black. Their runs of 3000 exceed 2560, the longest single
      // code, so they need 2560 + 384 + 56. The other rows have runs of 3 + y pixels with every
      // third one black: row 2 starts with 5 black and 10 white. Odd rows from 3 on end with a
      // black run from column 2901.
      bool black = y == 0 ? false : y == 1 ? true : ((x / (3 + y)) % 3 == 0) || (x > 2900 && y % 2);
      // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
      if (black) rows[y][x / 8] = static_cast<uint8_t>(rows[y][x / 8] | 0x80 >> (x % 8));
    }
  }
  // The tags are set before the first scanline is written, because libtiff needs the layout by
  // then. With 4 rows per strip the 9 rows make strips of 4, 4 and 1.
  void* tif = open("fax.tif", "w");
  ASSERT_NE(tif, nullptr);
  set(tif, 256, w);
  set(tif, 257, h);
  set(tif, 258, 1);
  set(tif, 277, 1);
  set(tif, 259, 2);  // CCITT RLE
  set(tif, 262, 0);  // min-is-white
  set(tif, 278, uint32_t{4});
  for (uint32_t y = 0; y < h; ++y)
    ASSERT_GE(write(tif, rows[y].data(), y, 0), 0);
  // Closing writes what is still buffered and the directory, so it has to come before LoadTif. The
  // library is unloaded only after this last call into it.
  close(tif);
  dlclose(lib);

  BitMap b{};
  ASSERT_EQ(LoadTif("fax.tif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(b.BitsPerPixel, 1);
  // White at index 0 means that the loader keeps the bits as stored, so the rows can be compared
  // without inverting them.
  EXPECT_EQ(b.Palette[0], 255);  // 0 is white
  Bytes got(b.BytesPerLine);
  for (uint32_t y = 0; y < h; ++y) {
    GetBitMapRow(&b, got.data(), static_cast<int16_t>(y), b.BytesPerLine);
    // Only the 375 bytes that hold pixels are compared, as a line of the bitmap may be longer. Row
    // y is read without reversing, so the loader must have stored the top row as row 0.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + rowBytes), rows[y]) << "row " << y;
  }
  FreeBitMap(&b);
  FileInfo info{};
  ASSERT_EQ(GetFileInfo("fax.tif", &info), SUCCESS);
  EXPECT_EQ(info.Format, 3);
}

TEST(FileInfoInterop, FilesOfImageMagickAndCjpeg) {
  if (!HasTool(kConvert)) GTEST_SKIP() << "ImageMagick convert is not installed: test skipped";
  struct Case {
    const char* name;
    const char* options;
    // The numbers the library must return: 1 for PCX, 2 for GIF, 3 for TIFF, 4 for TGA, 6 for BMP
    // and 10 for JPEG.
    int format;
    int bits;
  };
  const Case cases[] = {
      {"m.tga", "-type TrueColor", 4, 24},
      {"m.bmp", "-type TrueColor", 6, 24},
      {"m3.bmp", "-type TrueColor", 6, 24},
      {"m.pcx", "-type Palette", 1, 8},
      {"m.gif", "", 2, 8},
      {"m.tif", "-type TrueColor -depth 8 -compress lzw", 3, 24},
      {"m.jpg", "", 10, 24},
  };
  for (const Case& c : cases) {
    // The BMP3 prefix makes ImageMagick write the version 3 header. It is not part of the file
    // name, so GetFileInfo gets c.name without it.
    std::string target = std::string(c.name) == "m3.bmp" ? "BMP3:m3.bmp" : c.name;
    ASSERT_EQ(Shell(std::string(kConvert) + " -seed 7 -size 71x43 plasma:fractal " + c.options +
                    " " + target),
              0);
    FileInfo info{};
    ASSERT_EQ(GetFileInfo(c.name, &info), SUCCESS) << c.name;
    EXPECT_EQ(info.Format, c.format) << c.name;
    EXPECT_EQ(info.Width, 71) << c.name;
    EXPECT_EQ(info.Height, 43) << c.name;
    EXPECT_EQ(info.BitsPerPixel, c.bits) << c.name;
  }
  std::string cjpeg = Tool("cjpeg");
  if (cjpeg.empty()) GTEST_SKIP() << "cjpeg is not installed: JFIF cases skipped";
  ASSERT_EQ(Shell(std::string(kConvert) + " -seed 7 -size 71x43 plasma:fractal -depth 8 ppm:p.ppm"),
            0);
  ASSERT_EQ(Shell(cjpeg + " -outfile base.jpg p.ppm"), 0);
  ASSERT_EQ(Shell(cjpeg + " -progressive -outfile prog.jpg p.ppm"), 0);
  ASSERT_EQ(Shell(cjpeg + " -grayscale -outfile grey.jpg p.ppm"), 0);
  FileInfo info{};
  ASSERT_EQ(GetFileInfo("base.jpg", &info), SUCCESS);
  EXPECT_EQ(info.Format, 10);
  EXPECT_EQ(info.Width, 71);
  EXPECT_EQ(info.Height, 43);
  // JpegComponentCount takes no argument and reports on the last file examined, so it has to
  // follow its GetFileInfo call directly.
  EXPECT_EQ(JpegComponentCount(), 3);
  ASSERT_EQ(GetFileInfo("grey.jpg", &info), SUCCESS);
  EXPECT_EQ(JpegComponentCount(), 1);
  // A progressive file is recognised as JPEG and the call succeeds, but without a size. info still
  // holds the values of grey.jpg at this point, so the zeros must be written by this call.
  ASSERT_EQ(GetFileInfo("prog.jpg", &info), SUCCESS);
  EXPECT_EQ(info.Format, 10);
  EXPECT_EQ(info.Width, 0);
  EXPECT_EQ(info.Height, 0);
}

}  // namespace
