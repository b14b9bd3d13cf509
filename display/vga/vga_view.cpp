// ViewBitMapOnVga: a BitMap on the screen, unscaled or scaled by pixel replication and dropping
// with the same integer arithmetic as ResizeBitMap (each source pixel repeated r or r + 1 times,
// the fraction spread over every 256 pixels by a marker table).
#include <cstring>

#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "platform/far_heap.h"
#include "process/resize.h"

namespace {

// Shows a bitmap one row at a time: GetBitMapRow fetches a row, ScaleRow stretches or thins it if
// the size differs from the bitmap's own, and DrawVgaRow puts it on the screen. ViewBitMapOnVga
// sets the mode, loads the palette and clamps the size first, and it owns the source row buffer
// that both drawing paths fill. The scaled path computes one Axis across and one down, so rows are
// dropped or repeated by the same rule as pixels.
struct Axis {
  int32_t effective;  // F
  int32_t repeat;     // r
  uint16_t fraction;  // q, in 256ths
};

// The scale is cut to whole 256ths, so the result can fall short of the size asked. 300 to 400:
// 102400 / 300 = 341, 341 * 300 / 256 = 399, repeat 1, and the remaining 99 give a fraction of 84.
// source must not be 0.
Axis ScaleAxis(int32_t source, int32_t destination) {
  Axis a{};
  a.effective = ((destination * 256 / source) * source) / 256;
  a.repeat = a.effective / source;
  const int32_t scaled = (a.effective % source) * 256;
  a.fraction = static_cast<uint16_t>(scaled / source + (scaled % source > source / 2 ? 1 : 0));
  return a;
}

void PutPixel(uint8_t* out, int32_t p, const uint8_t* source, int32_t m, int16_t bits) {
  if (bits == 1) {
    CopyPackedPixel(out, static_cast<uint32_t>(p), source + m / 8, static_cast<uint8_t>(m % 8), 1);
  } else if (bits == 4) {
    // The output position counts bits, so pixel p starts at bit 4p; source pixel 5 lies in byte 2
    // at bit offset 4.
    CopyPackedPixel(out, static_cast<uint32_t>(p) * 4, source + m / 2,
                    static_cast<uint8_t>(m % 2 * 4), 4);
  } else {
    const int32_t bytes = bits / 8;
    std::memcpy(out + p * bytes, source + m * bytes, static_cast<size_t>(bytes));
  }
}

// One output row of `effective` pixels from a source row of `width` pixels.
void ScaleRow(const uint8_t* source, uint8_t* out, int32_t width, const Axis& x,
              const uint8_t* spread, int16_t bits) {
  int32_t p = 0;
  for (int32_t m = 0; m < width && p < x.effective; ++m) {
    const int32_t c = x.repeat + spread[m % 256];
    for (int32_t i = 0; i < c && p < x.effective; ++i)
      PutPixel(out, p++, source, m, bits);
  }
}

// A negative count is already an error code and passes through; 0 is a read error only if bytes
// were asked for.
int16_t RowStatus(int32_t moved, uint16_t asked) {
  if (moved < 0) return static_cast<int16_t>(moved);
  return moved == 0 && asked != 0 ? ERR_READ : SUCCESS;
}

struct Screen {
  int16_t kind;
  int16_t width;
  int16_t height;
};

int16_t DrawUnscaled(BitMap* b, uint8_t* row, const Screen& s) {
  const bool topFirst = b->Orientation == 2 || b->Orientation == 3;
  for (int32_t e = 0; e < b->Height && b->YPosition + e < s.height; ++e) {
    // Outside orientations 2 and 3, screen row 0 is stored row Height - 1.
    const int32_t r = topFirst ? e : b->Height - 1 - e;
    int16_t status =
        RowStatus(GetBitMapRow(b, row, static_cast<int16_t>(r), b->BytesPerLine), b->BytesPerLine);
    if (status != SUCCESS) return status;
    DrawVgaRow(b, row, b->Width, b->Height, static_cast<int16_t>(e), s.kind, s.width, s.height);
  }
  return SUCCESS;
}

int16_t DrawScaled(BitMap* b, uint8_t* row, int16_t w, int16_t h, const Screen& s) {
  const Axis ax = ScaleAxis(b->Width, w);
  const Axis ay = ScaleAxis(b->Height, h);
  // An axis shrunk more than 256 times comes out as 0: 1000 to 3 gives 768 / 1000 = 0.
  if (ax.effective == 0 || ay.effective == 0) return ERR_RANGE;
  uint8_t* out = static_cast<uint8_t*>(FarCalloc(static_cast<uint32_t>(w) * 4 + 16));
  if (out == nullptr) return ERR_NO_MEMORY;
  uint8_t spreadX[256];
  uint8_t spreadY[256];
  SpreadTable(ax.fraction, spreadX);
  SpreadTable(ay.fraction, spreadY);
  const bool topFirst = b->Orientation == 2 || b->Orientation == 3;
  const int16_t fw = static_cast<int16_t>(ax.effective);
  int32_t j = 0;
  bool drawn = false;
  int16_t status = SUCCESS;
  for (int32_t i = 0; i < b->Height && j < ay.effective; ++i) {
    const int32_t n = ay.repeat + spreadY[i % 256];
    // A dropped row is skipped before it is read.
    if (n == 0) continue;
    const int32_t r = topFirst ? i : b->Height - 1 - i;
    status =
        RowStatus(GetBitMapRow(b, row, static_cast<int16_t>(r), b->BytesPerLine), b->BytesPerLine);
    if (status != SUCCESS) break;
    ScaleRow(row, out, b->Width, ax, spreadX, b->BitsPerPixel);
    drawn = true;
    for (int32_t k = 0; k < n && j < ay.effective; ++k, ++j)
      DrawVgaRow(b, out, fw, h, static_cast<int16_t>(j), s.kind, s.width, s.height);
  }
  // The rows the 256ths of the scale leave at the bottom repeat the last row drawn.
  for (; status == SUCCESS && drawn && j < h; ++j)
    DrawVgaRow(b, out, fw, h, static_cast<int16_t>(j), s.kind, s.width, s.height);
  FarFree(out);
  return status;
}

}  // namespace

int16_t ViewBitMapOnVga(BitMap* bitMap, int16_t width, int16_t height) {
  if (width < 0 || height < 0) return ERR_RANGE;
  if (width == 0) width = bitMap->Width;
  if (height == 0) height = bitMap->Height;
  DisplaySettings* settings = GetDisplaySettings();
  Screen s{0, 0, 0};
  VgaResolutionSize(settings->vgaResolution, &s.width, &s.height);
  if (TryHiColorMode(&s.kind, &s.width, &s.height) == 0) {
    settings->displayBits = 8;
    SetVgaResolution(settings->vgaResolution);
    GetVgaInfo(&s.kind, &s.width, &s.height);
  }
  if (settings->displayBits < 9 && bitMap->BitsPerPixel > 8) return ERR_TOO_MANY_COLOURS;
  PrepareVgaWindow(&s.kind, &s.width, &s.height);
  if (settings->displayBits == 8) LoadVgaPalette(bitMap->Palette);
  // A bitmap larger than the screen no longer matches its own size after this, so it is shrunk to
  // fit, each axis separately, instead of being cropped.
  if (width > s.width) width = s.width;
  if (height > s.height) height = s.height;
  // ScaleAxis divides by both of these.
  if (bitMap->Width <= 0 || bitMap->Height <= 0) return ERR_RANGE;
  uint8_t* row = static_cast<uint8_t*>(FarCalloc(bitMap->BytesPerLine + 4u));
  if (row == nullptr) return ERR_NO_MEMORY;
  int16_t status = SUCCESS;
  // For a screen of another kind nothing is drawn and the result is still SUCCESS.
  if (s.kind == VGA_KIND_SUPER || s.kind == VGA_KIND_VGA) {
    if (width == bitMap->Width && height == bitMap->Height) {
      status = DrawUnscaled(bitMap, row, s);
    } else {
      status = DrawScaled(bitMap, row, width, height, s);
    }
  }
  FarFree(row);
  return status;
}
