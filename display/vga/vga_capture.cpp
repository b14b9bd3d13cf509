// CaptureVgaToBitMap: a rectangle of the screen shown now, back into a new BitMap.
//
// In the 256-colour modes the screen bytes are palette indices and the DAC is the palette (6-bit
// entries shifted left by 2). In a high-colour mode a byte is half a pixel, so the screen is read
// as 15-bit words and the BitMap holds true colour (24 bits, red first), each 5-bit channel
// widened to 8 bits; saving it in a palette format reduces it as for any deep image.
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_internal.h"
#include "display/vga/vga_view.h"
#include "platform/far_heap.h"

using namespace vga_detail;

namespace {

uint8_t Widen(uint32_t five) {
  five &= 0x1F;
  return static_cast<uint8_t>((five << 3) | (five >> 2));
}

bool GreyPalette(const uint8_t* palette) {
  for (int i = 0; i < 256; ++i) {
    if (palette[3 * i] != palette[3 * i + 1] || palette[3 * i] != palette[3 * i + 2]) return false;
  }
  return true;
}

}  // namespace

int16_t CaptureVgaToBitMap(BitMap* bitMap, int16_t x, int16_t y, int16_t width, int16_t height) {
  int16_t kind = 0, sw = 0, sh = 0;
  GetVgaInfo(&kind, &sw, &sh);
  const bool wide = GetDisplaySettings()->hiColorActive != 0;
  if ((Video(0x0F00).a.b.l & 0x7F) == 0x13) {  // mode 13h, whatever the adapter could do
    kind = VGA_KIND_VGA;
    sw = 320;
    sh = 200;
  }
  if (x < 0 || x >= sw) return ERR_RANGE;
  if (y < 0 || y >= sh) return ERR_RANGE;
  if (x + int32_t{width} > sw || width < 1) width = static_cast<int16_t>(sw - x);
  if (y + int32_t{height} > sh || height < 1) height = static_cast<int16_t>(sh - y);
  int16_t status = InitBitMap(bitMap, width, height, wide ? 24 : 8);
  if (status < 0) return status;
  status = AllocateBitMap(bitMap, MEM_ANY);
  if (status != SUCCESS) return status;
  bitMap->Orientation = 2;
  bitMap->BgrOrder = 0;
  ReadVgaPalette(bitMap->Palette);
  const uint32_t screenBytes = static_cast<uint32_t>(width) * (wide ? 2 : 1);
  uint8_t* row = static_cast<uint8_t*>(FarCalloc(bitMap->BytesPerLine + screenBytes));
  if (row == nullptr) {
    FreeBitMap(bitMap);
    return ERR_NO_MEMORY;
  }
  uint8_t* words = row + bitMap->BytesPerLine;
  for (int16_t i = 0; i < height; ++i) {
    const int16_t line = static_cast<int16_t>(y + i);
    if (wide) {
      ReadScreenRow(words, line, static_cast<int16_t>(2 * x), static_cast<int16_t>(2 * width),
                    static_cast<int16_t>(2 * sw), sh);
      for (int32_t p = 0; p < width; ++p) {
        const uint32_t w = words[2 * p] | (words[2 * p + 1] << 8);
        row[3 * p] = Widen(w >> 10);
        row[3 * p + 1] = Widen(w >> 5);
        row[3 * p + 2] = Widen(w);
      }
    } else if (kind == VGA_KIND_SUPER) {
      ReadScreenRow(row, line, x, width, sw, sh);
    } else if (kind == VGA_KIND_VGA) {
      ReadScreenRow13(row, line, x, width, sw, sh);
    }
    int32_t put = PutBitMapRow(bitMap, row, i, bitMap->BytesPerLine);
    if (put <= 0) {
      FarFree(row);
      FreeBitMap(bitMap);
      return put < 0 ? static_cast<int16_t>(put) : ERR_WRITE;
    }
  }
  FarFree(row);
  if (!wide && GreyPalette(bitMap->Palette)) bitMap->Flags |= BITMAP_GREY;
  return SUCCESS;
}
