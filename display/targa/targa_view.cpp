// Viewing BitMaps and image files on the TARGA board.
//
// Rows go to the board bottom row first, board line 0 upwards. Scaling repeats pixels (and rows)
// with 8-bit fractions: ratio = target x 256 / source, the effective target = source x ratio /
// 256, each source pixel is repeated `whole` times and once more where a 256-entry spread table
// marks it, the marks being the rounded fraction of 256 spread evenly.
#include "display/targa/targa_view.h"

#include <cstring>

#include "core/status.h"
#include "display/targa/targa.h"
#include "formats/bmp.h"
#include "formats/file_info.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/far_heap.h"
#include "process/resize.h"

namespace {

constexpr uint16_t kViewStorage = MEM_ANY;

struct Scale {
  int32_t Effective;   // target size actually reached
  int32_t Whole;       // repeats of every source pixel
  uint8_t Extra[256];  // 1: one repeat more
};

// False when the effective target size is 0.
bool MakeScale(int32_t source, int32_t target, Scale* s) {
  const int32_t ratio = target * 256 / source;
  s->Effective = source * ratio / 256;
  if (s->Effective <= 0) return false;
  s->Whole = s->Effective / source;
  const int32_t remainder = s->Effective - s->Whole * source;
  const int32_t fraction = (remainder * 256 + source / 2) / source;
  SpreadTable(static_cast<uint16_t>(fraction), s->Extra);
  return true;
}

int32_t Repeats(const Scale& s, int32_t k) {
  return s.Whole + s.Extra[k % 256];
}

// Rows in the order the board takes them: bottom row of the image first.
int16_t RowForLine(const BitMap* b, int32_t line) {
  const bool topDown = b->Orientation == 2 || b->Orientation == 3;
  return static_cast<int16_t>(topDown ? b->Height - 1 - line : line);
}

// Pixels of a row that can reach the board: those left of its right edge.
int16_t VisibleWidth(const BitMap* b, int32_t width) {
  const int32_t room = kTargaScreenWidth - static_cast<int32_t>(b->XPosition);
  return static_cast<int16_t>(room < width ? (room > 0 ? room : 0) : width);
}

int16_t ViewSameSize(BitMap* b) {
  // PutTargaRow converts in place and needs four bytes per pixel.
  const int16_t visible = VisibleWidth(b, b->Width);
  uint32_t bytes = static_cast<uint32_t>(visible) * 4;
  if (bytes < b->BytesPerLine) bytes = b->BytesPerLine;
  bytes += 30;
  uint8_t* row = static_cast<uint8_t*>(FarAlloc(bytes));
  if (row == nullptr) return ERR_NO_MEMORY;
  int16_t status = SUCCESS;
  for (int32_t line = 0; line < b->Height && status == SUCCESS; ++line) {
    const int32_t got = GetBitMapRow(b, row, RowForLine(b, line), b->BytesPerLine);
    if (got < 0) {
      status = static_cast<int16_t>(got);
    } else if (got == 0 && b->BytesPerLine != 0) {
      status = ERR_READ;
    } else {
      status = PutTargaRow(b, row, visible, static_cast<int16_t>(line), bytes);
    }
  }
  FarFree(row);
  return status;
}

// Pixel k of a packed source row as an 8-bit index (depths up to 8), or its bytes.
void CopySourcePixel(const uint8_t* source, int32_t k, int16_t bits, uint8_t* out) {
  switch (bits) {
    case 1:
      out[0] = static_cast<uint8_t>((source[k / 8] >> (7 - (k & 7))) & 1);
      break;
    case 4:
      out[0] = static_cast<uint8_t>((source[k / 2] >> ((k & 1) != 0 ? 0 : 4)) & 0x0F);
      break;
    default:
      std::memcpy(out, source + k * (bits / 8), static_cast<size_t>(bits / 8));
      break;
  }
}

int16_t ViewScaled(BitMap* b, int16_t width, int16_t height) {
  Scale columns{};
  Scale rows{};
  if (!MakeScale(b->Width, width, &columns) || !MakeScale(b->Height, height, &rows)) {
    return ERR_RANGE;
  }
  const int16_t bits = b->BitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return ERR_ARGUMENT;
  }
  // Packed pixels travel as 8-bit indices of the same palette.
  BitMap rowFormat = *b;
  rowFormat.BitsPerPixel = bits < 8 ? 8 : bits;
  const int16_t pixelBytes = static_cast<int16_t>(rowFormat.BitsPerPixel / 8);
  const int32_t shown = VisibleWidth(b, columns.Effective);
  const uint32_t targetBytes = static_cast<uint32_t>(shown) * 4 + 4;
  uint8_t* source = static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(b->BytesPerLine) + 4));
  uint8_t* target = static_cast<uint8_t*>(FarAlloc(targetBytes));
  int16_t status = SUCCESS;
  if (source == nullptr || target == nullptr) status = ERR_NO_MEMORY;
  int32_t line = 0;
  for (int32_t r = 0; r < b->Height && line < rows.Effective && status == SUCCESS; ++r) {
    const int32_t got = GetBitMapRow(b, source, RowForLine(b, r), b->BytesPerLine);
    if (got < 0) {
      status = static_cast<int16_t>(got);
      break;
    }
    if (got == 0 && b->BytesPerLine != 0) {
      status = ERR_READ;
      break;
    }
    for (int32_t n = Repeats(rows, r); n > 0 && line < rows.Effective; --n, ++line) {
      // Rebuilt for every repeat: the board's conversion works in place.
      int32_t out = 0;
      for (int32_t k = 0; k < b->Width && out < shown; ++k) {
        for (int32_t m = Repeats(columns, k); m > 0 && out < shown; --m, ++out) {
          CopySourcePixel(source, k, bits, target + out * pixelBytes);
        }
      }
      status = PutTargaRow(&rowFormat, target, static_cast<int16_t>(shown),
                           static_cast<int16_t>(line), targetBytes);
      if (status != SUCCESS) break;
    }
  }
  FarFree(source);
  FarFree(target);
  return status;
}

int16_t ViewFile(LoaderFn load, const char* path, int16_t width, int16_t height, int16_t x,
                 int16_t y) {
  FileInfo info{};
  int16_t status = GetFileInfo(path, &info);
  if (status != SUCCESS) return status;
  BitMap image{};
  InitBitMap(&image, 1, 1, 8);
  const bool noSize = width == 0 && height == 0;
  const bool fits = info.Width <= kTargaScreenWidth && info.Height <= kTargaScreenHeight;
  if (fits && noSize) {
    status = load(path, &image, LOAD_TO_TARGA, kViewStorage, x, y);
    if (BitMapHasStorage(&image)) FreeBitMap(&image);
    return status;
  }
  status = load(path, &image, LOAD_TO_BITMAP, kViewStorage, x, y);
  if (status == SUCCESS) {
    if (x != 0 || y != 0) SetBitMapPosition(&image, x, y);
    if (noSize) {
      width = kTargaScreenWidth;
      height = kTargaScreenHeight;
    }
    status = ViewBitMapOnTarga(&image, width, height);
  }
  if (BitMapHasStorage(&image)) FreeBitMap(&image);
  return status;
}

}  // namespace

int16_t ViewBitMapOnTarga(BitMap* bitMap, int16_t width, int16_t height) {
  if (!BitMapHasStorage(bitMap)) return ERR_NO_MEMORY;
  if (width == 0) width = bitMap->Width;
  if (height == 0) height = bitMap->Height;
  if (bitMap->Width <= 0 || bitMap->Height <= 0) return ERR_RANGE;
  if (width == bitMap->Width && height == bitMap->Height) return ViewSameSize(bitMap);
  return ViewScaled(bitMap, width, height);
}

int16_t ViewTgaOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadTga, path, width, height, x, y);
}

int16_t ViewGifOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadGif, path, width, height, x, y);
}

int16_t ViewPcxOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadPcx, path, width, height, x, y);
}

int16_t ViewTifOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadTif, path, width, height, x, y);
}

int16_t ViewBmpOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadBmp, path, width, height, x, y);
}
