// Nothing lost: no operation damages a file it was not asked to write; a save whose writes fall
// short or whose output cannot be created leaves the caller's BitMap and every other file as they
// were; an operation that reads one file and writes another refuses an output that names its
// input before anything is truncated (conversion, compression, decompression); and the temporary
// file of a disk BitMap goes away on every path, including every allocation failure of a load.
// (Interrupted programs are covered by the platform tests of the temporary-file clean-up.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/convert.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "tests/robustness/robustness.h"
#include "tests/support/test_support.h"

namespace {

using orva_test::Kind;
using orva_test::ListDirectory;
using orva_test::ReadFile;
using orva_test::WriteFile;
using robustness::Bytes;

// A 13 × 7 picture (odd sizes show row padding) at `bits` per pixel in conventional memory.
void MakePicture(BitMap* bitMap, int16_t bits) {
  orva_test::MakeBitMap(bitMap, Kind::Conventional, 13, 7, bits);
  std::vector<uint8_t> row(bitMap->BytesPerLine);
  for (int16_t y = 0; y < bitMap->Height; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>(i * 7 + y * 31);
    PutBitMapRow(bitMap, row.data(), y, bitMap->BytesPerLine);
  }
}

Bytes Rows(BitMap* bitMap) {
  Bytes all;
  std::vector<uint8_t> row(bitMap->BytesPerLine);
  for (int16_t y = 0; y < bitMap->Height; ++y) {
    GetBitMapRow(bitMap, row.data(), y, bitMap->BytesPerLine);
    all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

// A file that no operation here is asked to write.
const Bytes kBystander{'k', 'e', 'e', 'p', 0, 1, 2, 3};

struct Saver {
  const char* name;
  int16_t (*save)(const char*, BitMap*, int16_t);
  int16_t bits;  // a depth that reduces the 24-bit picture through a temporary 8-bit BitMap
};

int16_t SaveWindowsBmp(const char* name, BitMap* bitMap, int16_t bits) {
  return SaveBmp(name, bitMap, bits, 1);
}

const Saver kSavers[] = {{"tga", SaveTga, 8},        {"pcx", SavePcx, 8},
                         {"gif", SaveGif, 8},        {"tif", SaveTif, 8},
                         {"bmp", SaveWindowsBmp, 8}, {"tga24", SaveTga, 24},
                         {"tif24", SaveTif, 24},     {"bmp24", SaveWindowsBmp, 24}};

TEST(NothingLost, SaveWithWritesFallingShort) {
  for (const Saver& saver : kSavers) {
    SCOPED_TRACE(saver.name);
    BitMap picture{};
    MakePicture(&picture, 24);
    const Bytes before = Rows(&picture);
    WriteFile("bystander.dat", kBystander);
    // Write limits from nothing to past the header (every file here is longer than 250 bytes).
    for (int64_t limit : {0, 1, 17, 100, 250}) {
      LimitDosWrites(limit);
      const int16_t status = saver.save("out.img", &picture, saver.bits);
      LimitDosWrites(-1);
      EXPECT_EQ(status, ERR_WRITE) << "limit " << limit;
      // The partial file stays on disk, as far as it was written.
      EXPECT_LE(ReadFile("out.img").size(), static_cast<size_t>(limit)) << "limit " << limit;
    }
    EXPECT_EQ(Rows(&picture), before) << "the caller's BitMap changed";
    EXPECT_EQ(ReadFile("bystander.dat"), kBystander);
    FreeBitMap(&picture);
  }
}

TEST(NothingLost, SaveWhoseOutputCannotBeCreated) {
  for (const Saver& saver : kSavers) {
    SCOPED_TRACE(saver.name);
    BitMap picture{};
    MakePicture(&picture, 24);
    const Bytes before = Rows(&picture);
    const Bytes previous{'o', 'l', 'd'};
    WriteFile("out.img", previous);
    FailDosCreate(1);
    EXPECT_EQ(saver.save("out.img", &picture, saver.bits), ERR_CREATE);
    FailDosCreate(0);
    EXPECT_EQ(ReadFile("out.img"), previous) << "a create that failed still truncated";
    EXPECT_EQ(Rows(&picture), before);
    FreeBitMap(&picture);
  }
}

// The source image file of every format, written by the format's own saver.
struct Source {
  const char* name;
  int16_t format;
  int16_t (*compress)(const char*, const char*, int16_t, int16_t, int16_t);
};
const Source kSources[] = {{"in.tga", 4, CompressTgaFile},
                           {"in.pcx", 1, CompressPcxFile},
                           {"in.gif", 2, CompressGifFile},
                           {"in.tif", 3, CompressTifFile},
                           {"in.bmp", 6, CompressBmpFile}};

void WriteSources() {
  BitMap picture{};
  MakePicture(&picture, 24);
  ASSERT_EQ(SaveTga("in.tga", &picture, 24), SUCCESS);
  ASSERT_EQ(SavePcx("in.pcx", &picture, 8), SUCCESS);
  ASSERT_EQ(SaveGif("in.gif", &picture, 8), SUCCESS);
  ASSERT_EQ(SaveTif("in.tif", &picture, 24), SUCCESS);
  ASSERT_EQ(SaveBmp("in.bmp", &picture, 24, 1), SUCCESS);
  FreeBitMap(&picture);
}

TEST(NothingLost, ConversionWithWritesFallingShortLeavesTheSource) {
  WriteSources();
  WriteFile("bystander.dat", kBystander);
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.name);
    const Bytes before = ReadFile(source.name);
    for (int16_t target : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{4}, int16_t{6}}) {
      LimitDosWrites(50);
      const int16_t status = ConvertFile(source.name, source.format, "out.img", target, 0, 0, 8);
      LimitDosWrites(-1);
      EXPECT_EQ(status, ERR_WRITE) << "to format " << target;
      EXPECT_EQ(ReadFile(source.name), before);
    }
  }
  EXPECT_EQ(ReadFile("bystander.dat"), kBystander);
}

using DecompressFn = int16_t (*)(const char*, const char*, int16_t);
struct Decompression {
  DecompressFn decompress;
  int16_t code;
};
const Decompression kDecompressions[] = {
    {DecompressToTga, DECOMPRESS_TGA8}, {DecompressToTga, DECOMPRESS_TGA24},
    {DecompressToBmp, DECOMPRESS_BMP8}, {DecompressToBmp, DECOMPRESS_BMP24},
    {DecompressToTif, DECOMPRESS_TIF8}, {DecompressToTif, DECOMPRESS_TIF24},
    {DecompressToPcx, DECOMPRESS_PCX},  {DecompressToGif, DECOMPRESS_GIF},
};

TEST(NothingLost, CodecRunsWithWritesFallingShortLeaveTheirInput) {
  WriteSources();
  ASSERT_EQ(CompressTgaFile("in.tga", "in.jpg", 1, 50, 0), SUCCESS);
  WriteFile("bystander.dat", kBystander);
  const Bytes tga = ReadFile("in.tga");
  const Bytes jpeg = ReadFile("in.jpg");
  for (int64_t limit : {0, 1, 100, 250}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    for (const Source& source : kSources) {
      const Bytes before = ReadFile(source.name);
      LimitDosWrites(limit);
      const int16_t status = source.compress(source.name, "out.jpg", 1, 50, 0);
      LimitDosWrites(-1);
      EXPECT_LT(status, 0) << source.name;
      EXPECT_EQ(ReadFile(source.name), before) << source.name;
      EXPECT_LE(ReadFile("out.jpg").size(), static_cast<size_t>(limit)) << source.name;
    }
    for (const Decompression& d : kDecompressions) {
      LimitDosWrites(limit);
      const int16_t status = d.decompress("in.jpg", "out.img", d.code);
      LimitDosWrites(-1);
      EXPECT_LT(status, 0) << "code " << d.code;
      EXPECT_EQ(ReadFile("in.jpg"), jpeg) << "code " << d.code;
    }
  }
  EXPECT_EQ(ReadFile("in.tga"), tga);
  EXPECT_EQ(ReadFile("bystander.dat"), kBystander);
}

// Spellings of the input's own name: the same path, a path through ".", and a hard link.
std::vector<std::string> SameFileNames(const std::string& name) {
  const std::string link = "link-" + name;
  EXPECT_EQ(::link(name.c_str(), link.c_str()), 0);
  return {name, "./" + name, link};
}

TEST(NothingLost, ConversionRefusesAnOutputThatNamesItsInput) {
  WriteSources();
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.name);
    const Bytes before = ReadFile(source.name);
    for (const std::string& output : SameFileNames(source.name)) {
      EXPECT_EQ(ConvertFile(source.name, source.format, output.c_str(), 2, 0, 0, 8), ERR_CREATE)
          << output;
      EXPECT_EQ(ReadFile(source.name), before) << output;
    }
    ::unlink(("link-" + std::string(source.name)).c_str());
  }
}

TEST(NothingLost, CompressionRefusesAnOutputThatNamesItsInput) {
  WriteSources();
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.name);
    const Bytes before = ReadFile(source.name);
    for (const std::string& output : SameFileNames(source.name)) {
      for (int16_t format : {int16_t{0}, int16_t{1}, int16_t{2}}) {
        EXPECT_EQ(source.compress(source.name, output.c_str(), format, 50, 0), ERR_OUTPUT_CREATE)
            << output << ", format " << format;
        EXPECT_EQ(ReadFile(source.name), before) << output;
      }
    }
    ::unlink(("link-" + std::string(source.name)).c_str());
  }
}

TEST(NothingLost, DecompressionRefusesAnOutputThatNamesItsInput) {
  WriteSources();
  const char* compressed[] = {"in.orv", "in.jpg", "in.jtf"};
  for (int16_t format = 0; format < 3; ++format) {
    ASSERT_EQ(CompressTgaFile("in.tga", compressed[format], format, 50, 0), SUCCESS);
  }
  for (const char* name : compressed) {
    SCOPED_TRACE(name);
    const Bytes before = ReadFile(name);
    for (const std::string& output : SameFileNames(name)) {
      for (const Decompression& d : kDecompressions) {
        EXPECT_EQ(d.decompress(name, output.c_str(), d.code), ERR_OUTPUT_CREATE)
            << output << ", code " << d.code;
        ASSERT_EQ(ReadFile(name), before) << output << ", code " << d.code;
      }
    }
    ::unlink(("link-" + std::string(name)).c_str());
  }
}

// A file-backed BitMap reads its rows from its source file while it lives: saving or compressing
// it over that file would truncate the rows before they are read. Both are refused and the
// source stays whole (the 24-bit TGA, TIFF and BMP files are the ones that load file-backed).
TEST(NothingLost, FileBackedBitMapIsNotWrittenOverItsSource) {
  WriteSources();
  const struct {
    const char* name;
    LoaderFn load;
  } sources[] = {{"in.tga", LoadTga}, {"in.tif", LoadTif}, {"in.bmp", LoadBmp}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    const Bytes before = ReadFile(source.name);
    BitMap bitMap{};
    ASSERT_EQ(source.load(source.name, &bitMap, LOAD_TO_BITMAP, MEM_KEEP_IN_FILE, 0, 0), SUCCESS);
    ASSERT_TRUE((bitMap.Flags & BITMAP_FILE_BACKED) != 0);
    for (const Saver& saver : kSavers) {
      EXPECT_EQ(saver.save(source.name, &bitMap, saver.bits), ERR_CREATE) << saver.name;
      EXPECT_EQ(ReadFile(source.name), before) << saver.name;
    }
    EXPECT_EQ(CompressBitMap(&bitMap, source.name, 1, 50, 0), ERR_OUTPUT_CREATE);
    EXPECT_EQ(ReadFile(source.name), before);
    FreeBitMap(&bitMap);
  }
}

// Each of the first 40 allocations of the load failing in turn (past the last one the load
// succeeds), with the image in a temporary disk file: each ends with a status and leaves no
// temporary file, far block or handle once the BitMap is freed.
TEST(NothingLost, DiskBitMapTemporaryFilesOnEveryAllocationFailure) {
  WriteSources();
  const std::vector<std::string> inputs = ListDirectory();
  const LoaderFn loaders[] = {LoadTga, LoadPcx, LoadGif, LoadTif, LoadBmp};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(kSources[i].name);
    const uint32_t blocks = FarHeapBlocksInUse();
    int16_t status = 0;
    uint32_t n = 1;
    for (; n <= 40; ++n) {
      BitMap bitMap{};
      FailFarAllocation(n);
      status = loaders[i](kSources[i].name, &bitMap, LOAD_TO_BITMAP, MEM_DISK_ONLY, 0, 0);
      FailFarAllocation(0);
      if (status == SUCCESS) {
        EXPECT_NE(ListDirectory(), inputs) << "a disk BitMap without its temporary file";
      } else {
        EXPECT_FALSE(BitMapHasStorage(&bitMap)) << "allocation " << n << ": status " << status;
      }
      FreeBitMap(&bitMap);
      EXPECT_EQ(ListDirectory(), inputs) << "allocation " << n << ": status " << status;
      EXPECT_EQ(FarHeapBlocksInUse(), blocks) << "allocation " << n;
      EXPECT_EQ(DosOpenHandleCount(), 0u) << "allocation " << n;
    }
    EXPECT_EQ(status, SUCCESS) << "the load with its 40th allocation failing";
  }
}

// The same for the operations that make BitMaps of their own on the way: a conversion (its
// private BitMap, and the saver's reduction to 8 bits) and a decompression into a BitMap.
TEST(NothingLost, OperationsOnEveryAllocationFailure) {
  WriteSources();
  ASSERT_EQ(CompressTgaFile("in.tga", "in.jpg", 1, 50, 0), SUCCESS);
  const std::vector<std::string> inputs = ListDirectory();
  int16_t status = 0;
  uint32_t n = 1;
  for (; n <= 40; ++n) {
    FailFarAllocation(n);
    status = ConvertFile("in.tga", 4, "out.gif", 2, 0, 0, 8);
    FailFarAllocation(0);
    std::vector<std::string> now = ListDirectory();
    std::erase(now, "out.gif");
    EXPECT_EQ(now, inputs) << "conversion, allocation " << n << ": status " << status;
    ::unlink("out.gif");
  }
  EXPECT_EQ(status, SUCCESS);
  status = 0;
  for (n = 1; n <= 40; ++n) {
    BitMap bitMap{};
    FailFarAllocation(n);
    status = DecompressToBitMap("in.jpg", &bitMap, DECOMPRESS_TYPE_TRUE_COLOUR);
    FailFarAllocation(0);
    if (status != SUCCESS) {
      EXPECT_FALSE(BitMapHasStorage(&bitMap)) << "allocation " << n;
    }
    FreeBitMap(&bitMap);
    EXPECT_EQ(ListDirectory(), inputs) << "decompression, allocation " << n << ": " << status;
  }
  EXPECT_EQ(status, SUCCESS);
}

}  // namespace
