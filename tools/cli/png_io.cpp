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
#include "process/resize.h"
#include "tools/cli/image_io.h"

namespace {

constexpr uint16_t kMenuStorage = 2;

// The picture row that BitMap row `row` holds, and whether its pixels run right to left, from
// the TGA-style origin.
int32_t PictureRow(const BitMap& bitMap, int32_t row) {
  return bitMap.Orientation >= 2 ? row : bitMap.Height - 1 - row;
}

bool RightToLeft(const BitMap& bitMap) {
  return (bitMap.Orientation & 1) != 0;
}

// One BitMap row as palette indices (1, 4 and 8 bits) or red-green-blue bytes (24 and 32; 16-bit
// rows arrive widened to 24 bits).
void RowToPng(const BitMap& bitMap, const uint8_t* row, uint8_t* out) {
  int32_t width = bitMap.Width;
  int16_t bits = bitMap.BitsPerPixel == 16 ? 24 : bitMap.BitsPerPixel;
  for (int32_t x = 0; x < width; ++x) {
    int32_t to = RightToLeft(bitMap) ? width - 1 - x : x;
    switch (bits) {
      case 1:
        out[to] = (row[x / 8] >> (7 - x % 8)) & 1;
        break;
      case 4:
        out[to] = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15;
        break;
      case 8:
        out[to] = row[x];
        break;
      default: {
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
  return path.size() > 4 && Lower(path.substr(path.size() - 4)) == ".png";
}

bool IsPngFile(const std::string& path) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t start[8] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool png = std::fread(start, 1, sizeof start, file) == sizeof start &&
             std::memcmp(start, kSignature, sizeof start) == 0;
  std::fclose(file);
  return png;
}

int16_t LoadPng(const std::string& path, BitMap* bitMap, std::vector<std::string>* warnings,
                std::string* error) {
  PngImage image;
  PngReadNotes notes;
  if (!ReadPng(path, &image, &notes, error)) return ERR_FORMAT;
  if (notes.Reduced16) warnings->push_back("16-bit samples reduced to 8 bits");
  if (notes.DroppedAlpha) warnings->push_back("transparency (alpha) dropped");
  bool rgb = image.Layout == PngLayout::Rgb;
  InitBitMap(bitMap, static_cast<int16_t>(image.Width), static_cast<int16_t>(image.Height),
             rgb ? 24 : 8);
  bitMap->BgrOrder = 1;
  std::memset(bitMap->Palette, 0, sizeof bitMap->Palette);
  if (image.Layout == PngLayout::Palette) {
    std::memcpy(bitMap->Palette, image.Palette.data(), image.Palette.size());
  } else if (image.Layout == PngLayout::Grey) {
    for (int i = 0; i < 256; ++i)
      std::memset(bitMap->Palette + i * 3, i, 3);
  }
  int16_t status = AllocateBitMap(bitMap, kMenuStorage);
  if (status != SUCCESS) return status;
  size_t stride = static_cast<size_t>(image.Width) * PngBytesPerPixel(image.Layout);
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
    if (put <= 0) {
      FreeBitMap(bitMap);
      return put < 0 ? static_cast<int16_t>(put) : ERR_WRITE;
    }
  }
  return SUCCESS;
}

int16_t SavePng(const std::string& path, BitMap* bitMap, std::string* error) {
  int16_t bits = bitMap->BitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return ERR_ARGUMENT;
  }
  if (bitMap->Width < 1 || bitMap->Height < 1) return ERR_RANGE;
  PngImage image;
  image.Width = bitMap->Width;
  image.Height = bitMap->Height;
  image.Layout = bits <= 8 ? PngLayout::Palette : PngLayout::Rgb;
  if (bits <= 8) image.Palette.assign(bitMap->Palette, bitMap->Palette + (3 << bits));
  size_t stride = static_cast<size_t>(image.Width) * PngBytesPerPixel(image.Layout);
  image.Pixels.resize(stride * static_cast<size_t>(image.Height));
  std::vector<uint8_t> row(std::max<size_t>(bitMap->BytesPerLine, stride), 0);
  for (int32_t r = 0; r < bitMap->Height; ++r) {
    int32_t got = GetBitMapRow(bitMap, row.data(), static_cast<int16_t>(r), bitMap->BytesPerLine);
    if (got <= 0) return got < 0 ? static_cast<int16_t>(got) : ERR_READ;
    // 5-bit components widened as the toolkit's own conversions widen them.
    if (bits == 16) ConvertPixelBytes(row.data(), static_cast<uint16_t>(bitMap->Width), 2, 3);
    RowToPng(*bitMap, row.data(),
             image.Pixels.data() + stride * static_cast<size_t>(PictureRow(*bitMap, r)));
  }
  if (!WritePng(path, image, error)) return ERR_CREATE;
  return SUCCESS;
}

namespace {

// Replaces the BitMap by one made in a second descriptor.
void Replace(BitMap* bitMap, BitMap* made) {
  FreeBitMap(bitMap);
  CopyBitMapDescriptor(bitMap, made);
}

int16_t ResizeTo(BitMap* bitMap, int16_t width, int16_t height) {
  int16_t w = width != 0 ? width : bitMap->Width;
  int16_t h = height != 0 ? height : bitMap->Height;
  if (w == bitMap->Width && h == bitMap->Height) return SUCCESS;
  BitMap made{};
  InitBitMap(&made, w, h, bitMap->BitsPerPixel);
  int16_t status = AllocateBitMap(&made, kMenuStorage);
  if (status != SUCCESS) return status;
  status = ResizeBitMap(bitMap, &made);
  if (status != SUCCESS) {
    FreeBitMap(&made);
    return status;
  }
  Replace(bitMap, &made);
  return SUCCESS;
}

int16_t SaveAsPng(const std::string& out, BitMap* bitMap, int16_t bits, std::string* error) {
  if (bits != 0 && bits <= 8 && bitMap->BitsPerPixel > 8) {
    BitMap made{};
    int16_t status = OptimizeBitMap(bitMap, &made, 0, 256);
    if (status != SUCCESS) return status;
    status = SavePng(out, &made, error);
    FreeBitMap(&made);
    return status;
  }
  return SavePng(out, bitMap, error);
}

}  // namespace

int16_t ConvertWithPng(const std::string& in, const std::string& out, int16_t target, int16_t width,
                       int16_t height, int16_t bits, std::vector<std::string>* warnings,
                       std::string* error) {
  BitMap bitMap{};
  int16_t format = 0;
  int16_t status =
      IsPngFile(in) ? LoadPng(in, &bitMap, warnings, error) : LoadImage(in, &bitMap, &format);
  if (status == SUCCESS) status = ResizeTo(&bitMap, width, height);
  if (status == SUCCESS) {
    status = target == 0 ? SaveAsPng(out, &bitMap, bits, error)
                         : SaveImage(out, &bitMap, target,
                                     bits != 0 ? bits : DefaultDepth(target, bitMap.BitsPerPixel));
  }
  FreeBitMap(&bitMap);
  return status;
}
