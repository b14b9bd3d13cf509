// PNG loading and saving for the orva tool, through the presenter's libpng module. Rows travel
// through GetBitMapRow / PutBitMapRow, so every storage kind works.
#include "tools/cli/png_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/pixel_convert.h"
#include "core/status.h"
#include "platform/presenter/png_image.h"
#include "process/optimize.h"
#include "tools/cli/image_io.h"

namespace {

constexpr uint16_t kMenuStorage = 2;

// Loads and saves both append here, and the messages pile up until TakePngNotes hands them over.
std::vector<std::string> notes;

// The picture row that BitMap row `row` holds, and whether its pixels run right to left, from
// the TGA-style origin.
int32_t PictureRow(const BitMap& bitMap, int32_t row) {
  // In a bottom-up image of height 100, row 0 is the picture's row 99.
  return bitMap.Orientation >= 2 ? row : bitMap.Height - 1 - row;
}

bool RightToLeft(const BitMap& bitMap) {
  return (bitMap.Orientation & 1) != 0;
}

// One BitMap row as palette indices (1, 4 and 8 bits) or red-green-blue bytes (24 and 32; 16-bit
// rows arrive widened to 24 bits).
void RowToPng(const BitMap& bitMap, const uint8_t* row, uint8_t* out) {
  // Every pixel of a palette image becomes a whole byte in `out`, and a deeper pixel becomes
  // three, so `out` needs width or width * 3 bytes. Mirrored rows are turned round on the way by
  // writing from the right end.
  int32_t width = bitMap.Width;
  int16_t bits = bitMap.BitsPerPixel == 16 ? 24 : bitMap.BitsPerPixel;
  for (int32_t x = 0; x < width; ++x) {
    int32_t to = RightToLeft(bitMap) ? width - 1 - x : x;
    switch (bits) {
      case 1:
        // The leftmost pixel is in the highest bit: pixel 10 is in byte 1, shifted right by 5.
        out[to] = (row[x / 8] >> (7 - x % 8)) & 1;
        break;
      case 4:
        // The even pixel of each pair is in the high half of the byte.
        out[to] = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15;
        break;
      case 8:
        out[to] = row[x];
        break;
      default: {
        // The step is 3 or 4 bytes; the fourth byte of a 32-bit pixel is not copied.
        const uint8_t* p = row + x * (bits / 8);
        bool bgr = bitMap.BgrOrder == 1;
        out[to * 3 + 0] = bgr ? p[2] : p[0];
        out[to * 3 + 1] = p[1];
        out[to * 3 + 2] = bgr ? p[0] : p[2];
        break;
      }
    }
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool IsPngPath(const std::string& path) {
  // The size must exceed 4, so the bare name ".png" is not taken for a file with that extension.
  return path.size() > 4 && Lower(path.substr(path.size() - 4)) == ".png";
}

bool IsPngFile(const std::string& path) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t start[8] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // A file shorter than 8 bytes fails the read and is no PNG.
  bool png = std::fread(start, 1, sizeof start, file) == sizeof start &&
             std::memcmp(start, kSignature, sizeof start) == 0;
  std::fclose(file);
  return png;
}

bool PngFileInfo(const std::string& path, FileInfo* info) {
  // Signature (8 bytes), then the IHDR chunk: length, "IHDR", width and height (big-endian),
  // bit depth, colour type.
  uint8_t head[26] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fclose(file);
  if (!read || !IsPngFile(path) || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&](int at) {
    return static_cast<uint32_t>(head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 |
                                 head[at + 3]);
  };
  uint32_t width = be32(16);
  uint32_t height = be32(20);
  *info = FileInfo{};
  info->Format = kFormatPng;
  // Clamped before the cast, since a PNG header can state sides far beyond 16 bits. A side above
  // kPngMaxSide is therefore reported as kPngMaxSide.
  info->Width = static_cast<int16_t>(std::min<uint32_t>(width, kPngMaxSide));
  info->Height = static_cast<int16_t>(std::min<uint32_t>(height, kPngMaxSide));
  // Bit 2 of the colour type marks colour, but type 3 has it too and is a palette image. Types 2
  // and 6 give 24; types 0, 3 and 4 give 8, the depths LoadPng produces.
  info->BitsPerPixel = (head[25] & 2) != 0 && head[25] != 3 ? 24 : 8;
  info->FileSize = static_cast<uint32_t>(size < 0 ? 0 : size);
  return true;
}

std::vector<std::string> TakePngNotes() {
  std::vector<std::string> taken;
  taken.swap(notes);
  return taken;
}

// On success the caller owns the bitmap's storage and releases it with FreeBitMap. A refusal by
// ReadPng returns before the bitmap is touched, and a failed row frees the storage here.
int16_t LoadPng(const std::string& path, BitMap* bitMap) {
  PngImage image;
  PngReadNotes read;
  std::string error;
  if (!ReadPng(path, &image, &read, &error)) {
    notes.push_back(error);
    return ERR_FORMAT;
  }
  if (read.Reduced16) notes.push_back("16-bit samples reduced to 8 bits");
  if (read.DroppedAlpha) notes.push_back("transparency (alpha) dropped");
  bool rgb = image.Layout == PngLayout::Rgb;
  InitBitMap(bitMap, static_cast<int16_t>(image.Width), static_cast<int16_t>(image.Height),
             rgb ? 24 : 8);
  // Announces blue-first pixels; the row loop below swaps red and blue to match.
  bitMap->BgrOrder = 1;
  // A PNG palette may have fewer than 256 entries; those it lacks stay black.
  std::memset(bitMap->Palette, 0, sizeof bitMap->Palette);
  if (image.Layout == PngLayout::Palette) {
    std::memcpy(bitMap->Palette, image.Palette.data(), image.Palette.size());
  } else if (image.Layout == PngLayout::Grey) {
    // Grey samples become indices into a ramp, where entry 128 is 128, 128, 128.
    for (int i = 0; i < 256; ++i)
      std::memset(bitMap->Palette + i * 3, i, 3);
  }
  int16_t status = AllocateBitMap(bitMap, kMenuStorage);
  if (status != SUCCESS) return status;
  size_t stride = static_cast<size_t>(image.Width) * PngBytesPerPixel(image.Layout);
  // Sized by the bitmap's own line length, which may exceed the packed PNG row; the bytes beyond
  // the picture stay zero.
  std::vector<uint8_t> row(bitMap->BytesPerLine, 0);
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint8_t* source = image.Pixels.data() + stride * static_cast<size_t>(y);
    if (rgb) {
      for (int32_t x = 0; x < image.Width; ++x) {
        row[x * 3 + 0] = source[x * 3 + 2];
        row[x * 3 + 1] = source[x * 3 + 1];
        row[x * 3 + 2] = source[x * 3 + 0];
      }
    } else {
      std::memcpy(row.data(), source, stride);
    }
    int32_t put = PutBitMapRow(bitMap, row.data(), static_cast<int16_t>(y), bitMap->BytesPerLine);
    // A negative result is a status to pass on. Zero carries no reason, so it becomes ERR_WRITE.
    if (put <= 0) {
      FreeBitMap(bitMap);
      return put < 0 ? static_cast<int16_t>(put) : ERR_WRITE;
    }
  }
  return SUCCESS;
}

namespace {

// Writes the BitMap as it is: 1, 4 and 8 bits as a palette image unless `trueColour`.
int16_t WriteBitMap(const std::string& path, BitMap* bitMap, bool trueColour) {
  // Builds the whole picture in memory, turned upright by PictureRow and RowToPng, and only then
  // writes the file. Depths that RowToPng cannot unpack are refused first.
  int16_t bits = bitMap->BitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return ERR_ARGUMENT;
  }
  if (bitMap->Width < 1 || bitMap->Height < 1) return ERR_RANGE;
  PngImage image;
  image.Width = bitMap->Width;
  image.Height = bitMap->Height;
  image.Layout = bits <= 8 ? PngLayout::Palette : PngLayout::Rgb;
  // 3 << bits is three bytes for each possible index: 6 at 1 bit, 48 at 4 bits and 768 at 8 bits.
  if (bits <= 8) image.Palette.assign(bitMap->Palette, bitMap->Palette + (3 << bits));
  size_t stride = static_cast<size_t>(image.Width) * PngBytesPerPixel(image.Layout);
  image.Pixels.resize(stride * static_cast<size_t>(image.Height));
  // The buffer must also hold a 16-bit row after widening in place. At width 100 that is 300
  // bytes, although the stored pixels take only 200.
  std::vector<uint8_t> row(std::max<size_t>(bitMap->BytesPerLine, stride), 0);
  for (int32_t r = 0; r < bitMap->Height; ++r) {
    int32_t got = GetBitMapRow(bitMap, row.data(), static_cast<int16_t>(r), bitMap->BytesPerLine);
    if (got <= 0) return got < 0 ? static_cast<int16_t>(got) : ERR_READ;
    // 5-bit components widened as the toolkit's own conversions widen them.
    if (bits == 16) ConvertPixelBytes(row.data(), static_cast<uint16_t>(bitMap->Width), 2, 3);
    RowToPng(*bitMap, row.data(),
             image.Pixels.data() + stride * static_cast<size_t>(PictureRow(*bitMap, r)));
  }
  // The indices are expanded after all rows are in place, so pixels, palette and layout change
  // together. Each index is below 1 << bits, which keeps the lookup inside the palette.
  if (trueColour && image.Layout == PngLayout::Palette) {
    std::vector<uint8_t> rgb;
    rgb.reserve(image.Pixels.size() * 3);
    for (uint8_t index : image.Pixels) {
      const uint8_t* entry = &image.Palette[static_cast<size_t>(index) * 3];
      rgb.insert(rgb.end(), entry, entry + 3);
    }
    image.Pixels.swap(rgb);
    image.Palette.clear();
    image.Layout = PngLayout::Rgb;
  }
  std::string error;
  if (!WritePng(path, image, &error)) {
    notes.push_back(error);
    return ERR_CREATE;
  }
  return SUCCESS;
}

}  // namespace

// At more than 8 bits a palette image is expanded to true colour and a deeper one is written as it
// is. At 8 or fewer a palette image keeps its own depth's palette, so a 1-bit bitmap gets 2
// entries. Only a deep image saved at 8 or fewer needs the reduced copy.
int16_t SavePng(const std::string& path, BitMap* bitMap, int16_t bits) {
  if (bits > 8 || bitMap->BitsPerPixel <= 8) return WriteBitMap(path, bitMap, bits > 8);
  BitMap best{};
  int16_t status = OptimizeBitMap(bitMap, &best, 0, 256);
  if (status != SUCCESS) return status;
  status = WriteBitMap(path, &best, false);
  // The copy belongs to this function and is released whether or not the writing succeeded.
  FreeBitMap(&best);
  return status;
}
