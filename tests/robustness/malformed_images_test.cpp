// Hand-made malformed image files for every loader: headers cut short at every field, lengths and
// counts at their extremes, offsets past the end, zero and maximal sizes, and the classes of
// damage that have broken well-known decoders. Each case names the statuses it may end with;
// every case must also leave no storage and no open handle behind (and the test main checks far
// blocks, EMS, XMS and temporary files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "formats/bmp.h"
#include "formats/file_info.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "tests/robustness/robustness.h"
#include "tests/support/test_support.h"

namespace {

using robustness::Append;
using robustness::Bytes;
using robustness::Fill;
using robustness::LoadAndCheck;

struct Case {
  const char* name;
  Bytes bytes;
  std::vector<int16_t> allowed;
};

void RunCases(LoaderFn load, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadAndCheck(load, std::string(c.name) + ".img", c.bytes, c.allowed);
  }
}

// Every prefix of a valid file: the header part must fail with `header`, the rest may end with
// any of `body` (a truncated pixel area is filled with what the reads return).
void RunPrefixes(LoaderFn load, const Bytes& file, size_t headerBytes, int16_t header,
                 const std::vector<int16_t>& body) {
  for (size_t length = 0; length < file.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    if (length < headerBytes) {
      LoadAndCheck(load, "prefix.img", prefix, {header});
    } else {
      LoadAndCheck(load, "prefix.img", prefix, body);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TGA: 18-byte header (ID length, colour-map type, image type, map first index, map length, map
// entry size, X and Y origin, width, height, pixel depth, descriptor), ID, map, pixels.

Bytes TgaHeader(uint8_t idLength, uint8_t mapType, uint8_t imageType, uint16_t mapFirst,
                uint16_t mapLength, uint8_t entrySize, uint16_t width, uint16_t height,
                uint8_t depth) {
  Bytes b{idLength, mapType, imageType};
  robustness::Le16(b, mapFirst);
  robustness::Le16(b, mapLength);
  b.push_back(entrySize);
  robustness::Le16(b, 0);
  robustness::Le16(b, 0);
  robustness::Le16(b, width);
  robustness::Le16(b, height);
  b.push_back(depth);
  b.push_back(0x20);  // top-left origin
  return b;
}

Bytes ValidTga() {
  Bytes b = TgaHeader(0, 0, 2, 0, 0, 0, 3, 2, 24);
  for (int i = 0; i < 6; ++i)
    Append(b, {uint8_t(i), uint8_t(40 * i), 200});
  return b;
}

TEST(MalformedTga, EveryPrefixOfAValidFile) {
  RunPrefixes(LoadTga, ValidTga(), 18, ERR_READ, {SUCCESS});
}

TEST(MalformedTga, HeaderFieldsAndExtremes) {
  std::vector<Case> cases;
  cases.push_back({"map_type_2", TgaHeader(0, 2, 2, 0, 0, 0, 1, 1, 24), {ERR_FORMAT}});
  cases.push_back({"image_type_4", TgaHeader(0, 0, 4, 0, 0, 0, 1, 1, 24), {ERR_FORMAT}});
  cases.push_back({"mapped_without_map", TgaHeader(0, 0, 1, 0, 0, 0, 1, 1, 8), {ERR_FORMAT}});
  cases.push_back({"mapped_16_bits", TgaHeader(0, 1, 1, 0, 2, 24, 1, 1, 16), {ERR_FORMAT}});
  // An ID field of 255 bytes and a colour map of 65535 entries that the file does not hold.
  cases.push_back({"id_past_end", TgaHeader(255, 0, 2, 0, 0, 0, 1, 1, 24), {ERR_READ}});
  cases.push_back(
      {"map_past_end", TgaHeader(0, 1, 1, 0, 65535, 24, 1, 1, 8), {ERR_READ, ERR_VARIANT}});
  // Maps of more than 256 entries, or of 32-bit entries (1024 bytes), and a first index past
  // the map's end: the palette holds 256 entries whatever the header says.
  Bytes wide = TgaHeader(0, 1, 1, 0, 300, 24, 2, 1, 8);
  Fill(wide, 900, 0x7F);
  Append(wide, {0, 255});
  cases.push_back({"map_300_entries", wide, {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  Bytes deep = TgaHeader(0, 1, 1, 0, 256, 32, 2, 1, 8);
  Fill(deep, 1024, 0x11);
  Append(deep, {0, 255});
  cases.push_back({"map_32_bit_entries", deep, {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  Bytes first = TgaHeader(0, 1, 1, 65535, 2, 24, 2, 1, 8);
  Fill(first, 6, 0x22);
  Append(first, {0, 1});
  cases.push_back({"map_first_index_65535", first, {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  Bytes narrow = TgaHeader(0, 1, 1, 0, 2, 15, 2, 1, 8);
  Append(narrow, {0xFF, 0x7F, 0x00, 0x7C, 0, 1});
  cases.push_back({"map_15_bit_entries", narrow, {SUCCESS}});
  // Zero and maximal sizes, and depths the BitMap cannot hold.
  cases.push_back({"width_0", TgaHeader(0, 0, 2, 0, 0, 0, 0, 1, 24), {ERR_FORMAT, ERR_VARIANT}});
  cases.push_back({"height_0", TgaHeader(0, 0, 2, 0, 0, 0, 1, 0, 24), {ERR_FORMAT, ERR_VARIANT}});
  cases.push_back({"size_65535",
                   TgaHeader(0, 0, 2, 0, 0, 0, 65535, 65535, 32),
                   {ERR_VARIANT, ERR_FORMAT, ERR_NO_MEMORY}});
  cases.push_back(
      {"size_32767", TgaHeader(0, 0, 2, 0, 0, 0, 32767, 32767, 32), {ERR_NO_MEMORY, ERR_VARIANT}});
  cases.push_back({"depth_7", TgaHeader(0, 0, 2, 0, 0, 0, 1, 1, 7), {ERR_FORMAT, ERR_VARIANT}});
  cases.push_back({"depth_255", TgaHeader(0, 0, 3, 0, 0, 0, 1, 1, 255), {ERR_FORMAT, ERR_VARIANT}});
  RunCases(LoadTga, cases);
}

TEST(MalformedTga, RunLengthPackets) {
  std::vector<Case> cases;
  // A run of 128 pixels in a 2 × 2 image: the packet goes past the last pixel.
  Bytes longRun = TgaHeader(0, 0, 10, 0, 0, 0, 2, 2, 24);
  Append(longRun, {0xFF, 1, 2, 3});
  cases.push_back({"run_past_last_pixel", longRun, {SUCCESS}});
  // A raw packet of 128 pixels of which the file holds one.
  Bytes raw = TgaHeader(0, 0, 10, 0, 0, 0, 2, 2, 24);
  Append(raw, {0x7F, 1, 2, 3});
  cases.push_back({"raw_packet_past_end", raw, {SUCCESS}});
  // No packet at all, and a run header without its value.
  cases.push_back({"no_packets", TgaHeader(0, 0, 10, 0, 0, 0, 4, 4, 24), {SUCCESS}});
  Bytes header = TgaHeader(0, 0, 11, 0, 0, 0, 4, 4, 8);
  header.push_back(0x83);
  cases.push_back({"run_without_value", header, {SUCCESS}});
  // Colour-mapped run-length pixels whose indices lie past a 2-entry map.
  Bytes mapped = TgaHeader(0, 1, 9, 0, 2, 24, 4, 1, 8);
  Append(mapped, {0, 0, 0, 255, 255, 255, 0x83, 200});
  cases.push_back({"indices_past_map", mapped, {SUCCESS}});
  RunCases(LoadTga, cases);
}

// ---------------------------------------------------------------------------------------------
// PCX: 128-byte header, run-length data, optional 769-byte 256-colour palette at the end.

Bytes PcxHeader(uint8_t bits, uint8_t planes, uint16_t xMax, uint16_t yMax, uint16_t bytesPerLine,
                uint16_t xMin = 0, uint16_t yMin = 0) {
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = bits;
  robustness::Put16(b, 4, xMin);
  robustness::Put16(b, 6, yMin);
  robustness::Put16(b, 8, xMax);
  robustness::Put16(b, 10, yMax);
  b[65] = planes;
  robustness::Put16(b, 66, bytesPerLine);
  robustness::Put16(b, 68, 1);
  return b;
}

Bytes Palette256(Bytes b) {
  b.push_back(12);
  for (int i = 0; i < 256; ++i)
    Append(b, {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  return b;
}

TEST(MalformedPcx, EveryPrefixOfAValidFile) {
  Bytes b = PcxHeader(8, 1, 3, 1, 4);
  Append(b, {1, 2, 3, 4, 0xC4, 9});
  // Cutting the file moves the "last 769 bytes" into the pixels: the marker is then not 12.
  RunPrefixes(LoadPcx, Palette256(b), 128, ERR_FORMAT, {SUCCESS, ERR_READ, ERR_SEEK});
}

TEST(MalformedPcx, HeaderFieldsAndExtremes) {
  std::vector<Case> cases;
  Bytes wrong = PcxHeader(1, 1, 7, 0, 2);
  wrong[0] = 11;
  cases.push_back({"manufacturer_11", wrong, {ERR_FORMAT}});
  // A width far larger than the bytes per line allow, and bytes per line of 0 and 65535.
  Bytes wide = PcxHeader(8, 1, 999, 1, 2);
  Append(wide, {0xFF, 7, 0xFF, 7});
  cases.push_back(
      {"width_beyond_bytes_per_line", Palette256(wide), {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  Bytes zero = PcxHeader(1, 1, 15, 1, 0);
  Append(zero, {0xC1, 0xFF});
  cases.push_back({"bytes_per_line_0", zero, {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  Bytes huge = PcxHeader(1, 1, 15, 1, 65535);
  Append(huge, {0xFF, 0xAA});
  cases.push_back(
      {"bytes_per_line_65535", huge, {SUCCESS, ERR_FORMAT, ERR_VARIANT, ERR_NO_MEMORY}});
  // X min above X max (a negative width), zero-sized and maximal images.
  cases.push_back({"x_min_above_x_max", PcxHeader(1, 1, 0, 0, 2, 5, 0), {ERR_FORMAT, ERR_VARIANT}});
  cases.push_back({"size_65536",
                   PcxHeader(1, 1, 65535, 65535, 8192),
                   {ERR_FORMAT, ERR_VARIANT, ERR_NO_MEMORY}});
  cases.push_back({"size_32767",
                   PcxHeader(8, 1, 32766, 32766, 32766),
                   {ERR_NO_MEMORY, ERR_VARIANT, ERR_FORMAT, ERR_READ, ERR_SEEK}});
  // Layouts outside the supported range: 2 bits × 3 planes, 8 bits × 4 planes, 0 planes.
  cases.push_back(
      {"bits_2_planes_3", PcxHeader(2, 3, 7, 0, 2), {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  cases.push_back(
      {"bits_8_planes_4", PcxHeader(8, 4, 7, 0, 8), {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  cases.push_back({"planes_0", PcxHeader(8, 0, 7, 0, 8), {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  // An 8-bit file whose last 769 bytes do not start with 12, and one shorter than a palette.
  Bytes noMarker = PcxHeader(8, 1, 1, 0, 2);
  Fill(noMarker, 800, 0x01);
  cases.push_back({"palette_marker_missing", noMarker, {ERR_READ}});
  Bytes shortFile = PcxHeader(8, 1, 1, 0, 2);
  Append(shortFile, {1, 2});
  cases.push_back({"shorter_than_palette", shortFile, {ERR_READ, ERR_SEEK}});
  RunCases(LoadPcx, cases);
}

TEST(MalformedPcx, RunsAcrossTheRowEnd) {
  std::vector<Case> cases;
  // 4 × 3 pixels at 8 bits (4 bytes per line): one run of 63 covers every line and more.
  Bytes run = PcxHeader(8, 1, 3, 2, 4);
  Append(run, {0xFF, 0x55});
  cases.push_back({"run_past_image_end", Palette256(run), {SUCCESS}});
  // Count bytes of 0 (192) and a count byte as the last byte of the data.
  Bytes empty = PcxHeader(8, 1, 3, 0, 4);
  Append(empty, {0xC0, 0x11, 1, 2, 3, 4});
  cases.push_back({"count_0", Palette256(empty), {SUCCESS}});
  Bytes dangling = PcxHeader(1, 1, 15, 1, 2);
  Append(dangling, {0xC5});
  cases.push_back({"count_without_value", dangling, {SUCCESS}});
  // Four planes of 1 bit with runs crossing from one plane line into the next.
  Bytes planes = PcxHeader(1, 4, 7, 1, 1);
  Append(planes, {0xC7, 0xF0, 0xC3, 0x0F});
  cases.push_back({"runs_across_planes", planes, {SUCCESS}});
  RunCases(LoadPcx, cases);
}

// ---------------------------------------------------------------------------------------------
// GIF: header, logical screen descriptor, global colour table, image descriptor, LZW data.

struct GifImage {
  uint16_t left = 0, top = 0, width = 4, height = 4;
  bool interlaced = false;
  uint8_t codeSize = 2;
  Bytes data;  // the LZW data sub-blocks, terminator included
};

Bytes Gif(uint16_t screenWidth, uint16_t screenHeight, uint8_t tableBits, const GifImage& image) {
  Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  robustness::Le16(b, screenWidth);
  robustness::Le16(b, screenHeight);
  b.push_back(static_cast<uint8_t>(0x80 | (tableBits - 1)));
  Append(b, {0, 0});
  for (int i = 0; i < (1 << tableBits); ++i)
    Append(b, {uint8_t(i * 60), uint8_t(i), 0});
  b.push_back(',');
  robustness::Le16(b, image.left);
  robustness::Le16(b, image.top);
  robustness::Le16(b, image.width);
  robustness::Le16(b, image.height);
  b.push_back(image.interlaced ? 0x40 : 0x00);
  b.push_back(image.codeSize);
  b.insert(b.end(), image.data.begin(), image.data.end());
  b.push_back(';');
  return b;
}

// Packs codes of `bits` bits least significant first into one sub-block plus the terminator.
Bytes LzwBlocks(const std::vector<uint16_t>& codes, int bits) {
  Bytes packed;
  uint32_t buffer = 0;
  int filled = 0;
  for (uint16_t code : codes) {
    buffer |= uint32_t{code} << filled;
    filled += bits;
    while (filled >= 8) {
      packed.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      filled -= 8;
    }
  }
  if (filled > 0) packed.push_back(static_cast<uint8_t>(buffer));
  Bytes blocks;
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), packed.begin() + at, packed.begin() + at + n);
  }
  blocks.push_back(0);
  return blocks;
}

TEST(MalformedGif, EveryPrefixOfAValidFile) {
  GifImage image;
  // Code size 2: clear 4, end 5; sixteen pixels as codes of 3 bits.
  image.data = LzwBlocks({4, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 5}, 3);
  const Bytes file = Gif(4, 4, 2, image);
  // Header and screen descriptor: 13 bytes; cut inside the table, the separator or the image
  // descriptor, the load fails; cut inside the data, it returns the rows decoded so far.
  RunPrefixes(LoadGif, file, 13, ERR_FORMAT, {SUCCESS, ERR_READ, ERR_FORMAT});
}

TEST(MalformedGif, LzwAndFrameDamage) {
  std::vector<Case> cases;
  Bytes signature = Gif(4, 4, 2, GifImage{});
  signature[2] = 'X';
  cases.push_back({"signature_GIX", signature, {ERR_FORMAT}});
  // Minimum code sizes above 8 (and 0): 12 would make the clear code 4096.
  for (uint8_t size : {uint8_t(9), uint8_t(11), uint8_t(12), uint8_t(255), uint8_t(0)}) {
    GifImage image;
    image.codeSize = size;
    image.data = LzwBlocks({0, 1, 2, 3, 4, 5, 6, 7}, 8);
    cases.push_back({size == 0 ? "code_size_0" : "code_size_above_8",
                     Gif(4, 4, 2, image),
                     {SUCCESS, ERR_FORMAT}});
  }
  // A code far beyond the next free code (6 after the first string), and one equal to it.
  GifImage beyond;
  beyond.data = LzwBlocks({4, 1, 7, 7, 7, 5}, 3);
  cases.push_back({"code_beyond_next_free", Gif(4, 4, 2, beyond), {SUCCESS}});
  GifImage equal;
  equal.data = LzwBlocks({4, 1, 6, 6, 5}, 3);
  cases.push_back({"code_equal_next_free", Gif(4, 4, 2, equal), {SUCCESS}});
  // A full table without a clear code: 5000 codes of 12 bits (the width stops growing at 12).
  GifImage full;
  full.width = 64;
  full.height = 64;
  full.codeSize = 8;
  std::vector<uint16_t> codes{256};
  for (int i = 0; i < 5000; ++i)
    codes.push_back(static_cast<uint16_t>(i % 256));
  full.data = LzwBlocks(codes, 12);
  cases.push_back({"full_table_no_clear", Gif(64, 64, 8, full), {SUCCESS}});
  // Frames of height 0, of width 0, outside the screen and larger than it.
  GifImage flat;
  flat.height = 0;
  flat.data = LzwBlocks({4, 1, 5}, 3);
  cases.push_back({"frame_height_0", Gif(4, 4, 2, flat), {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  GifImage thin = flat;
  thin.height = 4;
  thin.width = 0;
  cases.push_back({"frame_width_0", Gif(4, 4, 2, thin), {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  GifImage outside;
  outside.left = 65000;
  outside.top = 65000;
  outside.data = LzwBlocks({4, 1, 2, 3, 5}, 3);
  cases.push_back({"frame_outside_screen", Gif(4, 4, 2, outside), {SUCCESS, ERR_FORMAT}});
  GifImage large = outside;
  large.left = 0;
  large.top = 0;
  large.width = 32767;
  large.height = 32767;
  cases.push_back({"frame_larger_than_screen",
                   Gif(4, 4, 2, large),
                   {SUCCESS, ERR_FORMAT, ERR_VARIANT, ERR_NO_MEMORY}});
  // Interlaced frames shorter than 8 rows (the passes start at rows 0, 4, 2, 1).
  for (uint16_t height : {uint16_t(1), uint16_t(2), uint16_t(3), uint16_t(5), uint16_t(7)}) {
    GifImage interlaced;
    interlaced.interlaced = true;
    interlaced.height = height;
    interlaced.data = LzwBlocks({4, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 5}, 3);
    cases.push_back({"interlaced_short", Gif(4, 4, 2, interlaced), {SUCCESS}});
  }
  // Pixel indices past a 2-entry colour table (code size 7 allows indices up to 127).
  GifImage indices;
  indices.codeSize = 7;
  indices.data = LzwBlocks({128, 127, 100, 64, 127, 129}, 8);
  cases.push_back({"indices_past_table", Gif(4, 4, 1, indices), {SUCCESS}});
  // Sub-block lengths past the end, and a byte other than "!" or "," before the image.
  GifImage cut;
  cut.data = {200, 1, 2};
  cases.push_back({"sub_block_past_end", Gif(4, 4, 2, cut), {SUCCESS}});
  Bytes stray = Gif(4, 4, 2, GifImage{});
  stray[13 + 12] = 'x';
  cases.push_back({"stray_separator", stray, {ERR_READ}});
  RunCases(LoadGif, cases);
}

// ---------------------------------------------------------------------------------------------
// TIFF: little-endian header, one directory of 12-byte entries, data after the directory.

struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;
};

// The directory at offset 8; `data` follows it at offset 8 + 2 + 12 × entries + 4.
Bytes Tiff(const std::vector<TiffEntry>& entries, const Bytes& data) {
  Bytes b{'I', 'I', 42, 0};
  robustness::Le32(b, 8);
  robustness::Le16(b, static_cast<uint32_t>(entries.size()));
  for (const TiffEntry& e : entries) {
    robustness::Le16(b, e.tag);
    robustness::Le16(b, e.type);
    robustness::Le32(b, e.count);
    robustness::Le32(b, e.value);
  }
  robustness::Le32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

uint32_t TiffDataOffset(size_t entries) {
  return static_cast<uint32_t>(8 + 2 + 12 * entries + 4);
}

// An 8-bit grey 4 × 2 image in one uncompressed strip, with the entries given appended.
std::vector<TiffEntry> GreyEntries(uint32_t compression, uint32_t offset, uint32_t byteCount) {
  return {{256, 3, 1, 4}, {257, 3, 1, 2},      {258, 3, 1, 8}, {259, 3, 1, compression},
          {262, 3, 1, 1}, {273, 4, 1, offset}, {278, 3, 1, 2}, {279, 4, 1, byteCount}};
}

TEST(MalformedTiff, EveryPrefixOfAValidFile) {
  const Bytes file = Tiff(GreyEntries(1, TiffDataOffset(8), 8), {1, 2, 3, 4, 5, 6, 7, 8});
  RunPrefixes(LoadTif, file, TiffDataOffset(8) - 4, ERR_FORMAT, {SUCCESS, ERR_READ, ERR_SEEK});
}

TEST(MalformedTiff, HeaderDirectoryAndStrips) {
  std::vector<Case> cases;
  const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8};
  const uint32_t data = TiffDataOffset(8);
  Bytes order = Tiff(GreyEntries(1, data, 8), pixels);
  order[0] = 'I';
  order[1] = 'M';
  cases.push_back({"byte_order_IM", order, {ERR_FORMAT}});
  Bytes version = Tiff(GreyEntries(1, data, 8), pixels);
  version[2] = 43;
  cases.push_back({"version_43", version, {ERR_FORMAT}});
  Bytes ifd = Tiff(GreyEntries(1, data, 8), pixels);
  robustness::Put32(ifd, 4, 0xFFFFFFF0u);
  cases.push_back({"directory_past_end", ifd, {ERR_FORMAT}});
  Bytes count = Tiff(GreyEntries(1, data, 8), pixels);
  robustness::Put16(count, 8, 65535);
  cases.push_back({"entry_count_65535", count, {ERR_FORMAT, SUCCESS}});
  // A directory whose next-directory offset points at itself: only the first is read.
  Bytes loop = Tiff(GreyEntries(1, data, 8), pixels);
  robustness::Put32(loop, data - 4, 8);
  cases.push_back({"directory_loop", loop, {SUCCESS}});
  // Strip offsets missing, zero, past the end; byte counts zero, past the end, overflowing.
  auto without = [](std::vector<TiffEntry> e, uint16_t tag) {
    std::erase_if(e, [tag](const TiffEntry& x) { return x.tag == tag; });
    return e;
  };
  cases.push_back({"strip_offsets_missing",
                   Tiff(without(GreyEntries(1, 0, 8), 273), pixels),
                   {SUCCESS, ERR_FORMAT, ERR_READ}});
  cases.push_back({"byte_counts_missing",
                   Tiff(without(GreyEntries(1, TiffDataOffset(7), 0), 279), pixels),
                   {SUCCESS}});
  cases.push_back({"strip_offset_0", Tiff(GreyEntries(1, 0, 8), pixels), {SUCCESS, ERR_READ}});
  cases.push_back({"strip_offset_past_end",
                   Tiff(GreyEntries(1, 0x7FFFFFF0u, 8), pixels),
                   {SUCCESS, ERR_READ, ERR_SEEK}});
  cases.push_back({"byte_count_0", Tiff(GreyEntries(1, data, 0), pixels), {SUCCESS, ERR_READ}});
  cases.push_back({"byte_count_past_end",
                   Tiff(GreyEntries(1, data, 0xFFFFFFFFu), pixels),
                   {SUCCESS, ERR_READ}});
  // Two strips whose byte counts add up to more than 32 bits hold, for each compression.
  for (uint32_t compression : {1u, 2u, 5u, 32773u}) {
    std::vector<TiffEntry> e = GreyEntries(compression, 0, 0);
    const uint32_t tables = TiffDataOffset(e.size());
    e[5] = {273, 4, 2, tables};
    e[6] = {278, 3, 1, 1};
    e[7] = {279, 4, 2, tables + 8};
    Bytes d;
    robustness::Le32(d, tables + 16);
    robustness::Le32(d, tables + 20);
    robustness::Le32(d, 0xFFFFFFF0u);
    robustness::Le32(d, 0x20u);
    Append(d, {1, 2, 3, 4, 5, 6, 7, 8});
    // (CCITT coding of an 8-bit image is a variant the loader does not take.)
    cases.push_back(
        {"byte_count_sum_overflows", Tiff(e, d), {SUCCESS, ERR_READ, ERR_NO_MEMORY, ERR_VARIANT}});
  }
  // Strip and colour-map counts that no table could hold.
  std::vector<TiffEntry> many = GreyEntries(1, data, 8);
  many[5] = {273, 4, 0x40000000u, data};
  cases.push_back(
      {"strip_count_2_30", Tiff(many, pixels), {ERR_NO_MEMORY, ERR_FORMAT, ERR_READ, SUCCESS}});
  many[5] = {273, 4, 0xFFFFFFFFu, data};
  cases.push_back(
      {"strip_count_2_32", Tiff(many, pixels), {ERR_NO_MEMORY, ERR_FORMAT, ERR_READ, SUCCESS}});
  // Colour maps whose count does not match the depth: 2 entries for 8 bits, 65535 values.
  std::vector<TiffEntry> mapped = GreyEntries(1, data, 8);
  mapped[4] = {262, 3, 1, 3};
  mapped.push_back({320, 3, 6, 0});
  mapped[5].value = TiffDataOffset(mapped.size());
  mapped.back().value = TiffDataOffset(mapped.size()) + 8;
  Bytes map = pixels;
  Fill(map, 12, 0x80);
  cases.push_back(
      {"colour_map_2_entries_for_8_bits", Tiff(mapped, map), {SUCCESS, ERR_READ, ERR_FORMAT}});
  mapped.back().count = 65535;
  cases.push_back({"colour_map_65535_values", Tiff(mapped, map), {SUCCESS, ERR_READ, ERR_FORMAT}});
  // Compression 6 (JPEG) and 7 are not loaded; zero and maximal sizes; odd depths.
  cases.push_back({"compression_7", Tiff(GreyEntries(7, data, 8), pixels), {ERR_COMPRESSION}});
  std::vector<TiffEntry> zero = GreyEntries(1, data, 8);
  zero[0].value = 0;
  cases.push_back({"width_0", Tiff(zero, pixels), {ERR_FORMAT, ERR_VARIANT}});
  zero[0].value = 65535;
  zero[1].value = 65535;
  cases.push_back({"size_65535", Tiff(zero, pixels), {ERR_FORMAT, ERR_VARIANT}});
  std::vector<TiffEntry> odd = GreyEntries(1, data, 8);
  odd[2].value = 3;
  cases.push_back({"bits_3", Tiff(odd, pixels), {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  odd[2] = {258, 3, 200, 8};
  cases.push_back({"samples_200", Tiff(odd, pixels), {SUCCESS, ERR_FORMAT, ERR_VARIANT}});
  RunCases(LoadTif, cases);
}

TEST(MalformedTiff, CodedStrips) {
  std::vector<Case> cases;
  const uint32_t data = TiffDataOffset(8);
  // LZW (TIFF 6.0 section 13, codes most significant bit first): a clear code, then a code far
  // beyond the table (4000), then data without an end-of-information code.
  Bytes lzw{0x80, 0x1F, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  cases.push_back({"lzw_code_not_in_table", Tiff(GreyEntries(5, data, 8), lzw), {SUCCESS}});
  Bytes noClear{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  cases.push_back({"lzw_no_clear_code", Tiff(GreyEntries(5, data, 8), noClear), {SUCCESS}});
  // PackBits: a literal run of 128 bytes in an 8-byte strip, and the no-op byte 128.
  Bytes packbits{0x7F, 1, 2, 3, 0x80, 0x81, 9};
  cases.push_back({"packbits_past_strip", Tiff(GreyEntries(32773, data, 7), packbits), {SUCCESS}});
  // CCITT modified Huffman on a 1-bit 8 × 2 image: make-up codes of 2560 white pixels repeated,
  // far past the row width, and bits that form no code.
  std::vector<TiffEntry> fax = GreyEntries(2, data, 8);
  fax[0].value = 8;
  fax[2].value = 1;
  fax[4].value = 0;
  Bytes runs{0x01, 0xF0, 0x1F, 0x01, 0xF0, 0x1F, 0x00, 0x00};
  cases.push_back({"ccitt_runs_past_row", Tiff(fax, runs), {SUCCESS}});
  Bytes junk(8, 0x00);
  cases.push_back({"ccitt_no_code", Tiff(fax, junk), {SUCCESS}});
  RunCases(LoadTif, cases);
}

// ---------------------------------------------------------------------------------------------
// BMP: file header (14 bytes), Windows information header (40 bytes), palette, pixels.

Bytes BmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                uint32_t colours, uint32_t pixelOffset) {
  Bytes b{'B', 'M'};
  robustness::Le32(b, 0);
  robustness::Le32(b, 0);
  robustness::Le32(b, pixelOffset);
  robustness::Le32(b, 40);
  robustness::Le32(b, static_cast<uint32_t>(width));
  robustness::Le32(b, static_cast<uint32_t>(height));
  robustness::Le16(b, 1);
  robustness::Le16(b, bits);
  robustness::Le32(b, compression);
  robustness::Le32(b, 0);
  robustness::Le32(b, 2835);
  robustness::Le32(b, 2835);
  robustness::Le32(b, colours);
  robustness::Le32(b, 0);
  return b;
}

// An 8-bit 4 × 4 RLE8 image (compression 1) with a 2-entry palette and the given data.
Bytes Rle8(std::initializer_list<uint8_t> data) {
  Bytes b = BmpHeader(4, 4, 8, 1, 2, 14 + 40 + 8);
  Append(b, {0, 0, 0, 0, 255, 255, 255, 0});
  Append(b, data);
  return b;
}

TEST(MalformedBmp, EveryPrefixOfAValidFile) {
  Bytes b = BmpHeader(2, 2, 24, 0, 0, 54);
  Fill(b, 16, 0x40);
  RunPrefixes(LoadBmp, b, 54, ERR_FORMAT, {SUCCESS, ERR_READ});
  Bytes mapped = BmpHeader(2, 2, 8, 0, 2, 62);
  Append(mapped, {0, 0, 0, 0, 255, 255, 255, 0});
  Fill(mapped, 8, 1);
  RunPrefixes(LoadBmp, mapped, 54, ERR_FORMAT, {SUCCESS, ERR_READ});
}

TEST(MalformedBmp, RunLengthDataLeavingTheImage) {
  // Data that leaves the image either stops at the edge or is refused as invalid (-9).
  std::vector<Case> cases;
  cases.push_back({"run_past_row_end", Rle8({255, 1, 0, 0, 0, 1}), {SUCCESS, ERR_FORMAT}});
  cases.push_back(
      {"literal_past_row_end", Rle8({0, 200, 1, 1, 1, 1, 0, 1}), {SUCCESS, ERR_FORMAT}});
  cases.push_back({"literal_past_file_end", Rle8({0, 200, 1, 1}), {SUCCESS, ERR_READ, ERR_FORMAT}});
  cases.push_back(
      {"delta_past_right_edge", Rle8({0, 2, 250, 0, 2, 1, 0, 1}), {SUCCESS, ERR_FORMAT}});
  cases.push_back({"delta_past_top", Rle8({0, 2, 0, 250, 2, 1, 0, 1}), {SUCCESS, ERR_FORMAT}});
  cases.push_back(
      {"end_of_line_past_top", Rle8({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1}), {SUCCESS, ERR_FORMAT}});
  cases.push_back({"no_end_of_bitmap", Rle8({2, 1}), {SUCCESS, ERR_READ, ERR_FORMAT}});
  // RLE4 (compression 2) with a literal run of 255 nibbles.
  Bytes rle4 = BmpHeader(4, 2, 4, 2, 2, 14 + 40 + 8);
  Append(rle4, {0, 0, 0, 0, 255, 255, 255, 0, 0, 255, 0x12, 0x34});
  cases.push_back({"rle4_literal_past_row", rle4, {SUCCESS, ERR_READ, ERR_FORMAT}});
  RunCases(LoadBmp, cases);
}

TEST(MalformedBmp, HeaderFieldsAndExtremes) {
  std::vector<Case> cases;
  Bytes signature = BmpHeader(1, 1, 24, 0, 0, 54);
  signature[1] = 'X';
  Fill(signature, 4, 0);
  cases.push_back({"signature_BX", signature, {ERR_FORMAT}});
  // Colour counts above 2^depth, and 2^32 − 1.
  Bytes colours = BmpHeader(2, 1, 1, 0, 300, 54 + 1200);
  Fill(colours, 1204, 0x33);
  cases.push_back({"colours_300_for_1_bit", colours, {SUCCESS, ERR_READ, ERR_FORMAT, ERR_VARIANT}});
  Bytes endless = BmpHeader(2, 1, 8, 0, 0xFFFFFFFFu, 54);
  Fill(endless, 16, 0x33);
  cases.push_back({"colours_2_32", endless, {SUCCESS, ERR_READ, ERR_FORMAT, ERR_VARIANT}});
  // Widths × heights that overflow 32 bits, negative (top-down) heights at the extreme.
  cases.push_back({"size_2_31",
                   BmpHeader(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, 0, 54),
                   {ERR_FORMAT, ERR_VARIANT, ERR_NO_MEMORY}});
  cases.push_back({"width_65537",
                   BmpHeader(65537, 65537, 8, 0, 0, 54),
                   {ERR_FORMAT, ERR_VARIANT, ERR_NO_MEMORY, ERR_READ}});
  cases.push_back({"height_int32_min",
                   BmpHeader(1, INT32_MIN, 24, 0, 0, 54),
                   {ERR_FORMAT, ERR_VARIANT, ERR_NO_MEMORY}});
  cases.push_back({"width_negative", BmpHeader(-4, 4, 24, 0, 0, 54), {ERR_FORMAT, ERR_VARIANT}});
  cases.push_back({"width_0", BmpHeader(0, 4, 24, 0, 0, 54), {ERR_FORMAT, ERR_VARIANT}});
  cases.push_back({"height_0", BmpHeader(4, 0, 24, 0, 0, 54), {ERR_FORMAT, ERR_VARIANT}});
  // Depths and compressions outside the supported range; pixel offsets past the end.
  cases.push_back({"bits_3", BmpHeader(4, 4, 3, 0, 0, 54), {ERR_FORMAT, ERR_VARIANT, SUCCESS}});
  cases.push_back({"bits_0", BmpHeader(4, 4, 0, 0, 0, 54), {ERR_FORMAT, ERR_VARIANT}});
  cases.push_back({"compression_9",
                   BmpHeader(4, 4, 8, 9, 2, 62),
                   {ERR_FORMAT, ERR_VARIANT, ERR_READ, SUCCESS}});
  Bytes offset = BmpHeader(2, 2, 24, 0, 0, 0xFFFFFFF0u);
  Fill(offset, 16, 0);
  cases.push_back({"pixel_offset_past_end", offset, {SUCCESS, ERR_READ, ERR_SEEK, ERR_FORMAT}});
  // Information header sizes that are none of the known ones.
  Bytes size = BmpHeader(2, 2, 24, 0, 0, 54);
  robustness::Put32(size, 14, 0xFFFFFFFFu);
  // Any size other than 12 selects the 40-byte Windows layout.
  cases.push_back({"info_header_size_2_32", size, {SUCCESS}});
  RunCases(LoadBmp, cases);
}

// ---------------------------------------------------------------------------------------------
// File information: the same damage seen by GetFileInfo (only 1, -7, -9 and -10 are answers).

TEST(MalformedFileInfo, EveryPrefixAndExtremes) {
  std::vector<Bytes> files{ValidTga(), Palette256(PcxHeader(8, 1, 3, 1, 4)),
                           Tiff(GreyEntries(1, TiffDataOffset(8), 8), Bytes(8, 1)),
                           BmpHeader(1, INT32_MIN, 24, 0, 0, 54),
                           BmpHeader(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, 0, 54)};
  GifImage image;
  image.data = LzwBlocks({4, 1, 5}, 3);
  files.push_back(Gif(4, 4, 2, image));
  for (const Bytes& file : files) {
    for (size_t length = 0; length <= file.size(); ++length) {
      Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      orva_test::WriteFile("info.img", prefix);
      FileInfo info{};
      const int16_t status = GetFileInfo("info.img", &info);
      EXPECT_TRUE(status == SUCCESS || status == ERR_READ || status == ERR_FORMAT)
          << length << " bytes: " << status;
      if (length == 0) {
        EXPECT_EQ(status, ERR_READ) << "an empty file";
      }
    }
  }
  FileInfo info{};
  EXPECT_EQ(GetFileInfo("absent.img", &info), ERR_OPEN);
}

}  // namespace
