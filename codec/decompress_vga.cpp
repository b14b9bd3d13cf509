// ViewCompressedOnVga and its two VGA sinks: the direct 15-bit output, which puts each decoded
// row into video memory at the address the VGA address routine gives, switching banks only when
// the row's bank differs from the one selected last; and the screen side of the palette row
// writer, which draws rows of palette indices.
#include "codec/decompress_vga.h"

#include <algorithm>
#include <cstring>

#include "codec/codec_params.h"
#include "codec/decode_driver.h"
#include "codec/row_sinks.h"
#include "core/file_access.h"
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/loader.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "process/optimize.h"

namespace {

constexpr int16_t kMaxPosition = 2048;

struct Screen {
  bool prepared;
  int16_t kind;
  int16_t width;
  int16_t height;
  int16_t bits;
  int16_t currentBank;  // -1: none selected yet
  uint8_t* indices;     // direct 8-bit output: one row of indices
};
Screen screen{};

uint16_t RowAddress(int16_t x, int16_t y, int16_t pixelBytes, int16_t* bank, bool* straddle) {
  const DecoderState* s = GetDecoderState();
  const uint32_t linear = (static_cast<uint32_t>(s->ScreenHeight - y) * s->ScreenWidth + x) *
                          static_cast<uint32_t>(pixelBytes);
  const uint16_t offset = static_cast<uint16_t>(linear & 0xFFFF);
  *bank = static_cast<int16_t>(linear >> 16);
  *straddle = offset > 65536 - pixelBytes * s->ScreenWidth;
  return offset;
}

// The screen line of the k-th delivered row (bottom-up rows from the bottom of the screen,
// top-down rows from its top for the palette writer, from the bottom for direct output).
int32_t ScreenLine(int32_t k, bool anchorTop) {
  const DecoderState* s = GetDecoderState();
  if (anchorTop) return k - s->ViewY;
  const int32_t r = s->TopDown ? s->ImageHeight - 1 - k : k;
  return screen.height - 1 - s->ViewY - r;
}

// Direct output: 15-bit rows (the decoder's 2-byte pixels have the VGA's bit layout), or for a
// grey ORVA file 8-bit indices (the first byte of each grey 3-byte pixel).
int16_t DeliverDirect(SinkContext* c, uint8_t* const* rows, uint16_t count) {
  const DecoderState* s = GetDecoderState();
  const int32_t pixels = std::min<int32_t>(s->ImageWidth, s->ScreenWidth - s->ViewX);
  const bool wide = screen.bits == 16;
  if (!wide && screen.indices == nullptr && pixels > 0) {
    screen.indices = static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(pixels)));
    if (screen.indices == nullptr) return ERR_NO_MEMORY;
  }
  for (uint16_t i = 0; i < count; ++i) {
    const int32_t line = ScreenLine(c->RowsDelivered + i, false);
    if (pixels <= 0 || line < 0 || line >= screen.height) continue;
    const uint8_t* bytes = rows[i];
    if (!wide) {
      for (int32_t x = 0; x < pixels; ++x)
        screen.indices[x] = rows[i][3 * x];
      bytes = screen.indices;
    }
    int16_t bank = 0;
    bool straddle = false;
    const int16_t y = static_cast<int16_t>(screen.height - line);
    const uint16_t offset = wide ? VgaRowAddress16(s->ViewX, y, &bank, &straddle)
                                 : VgaRowAddress8(s->ViewX, y, &bank, &straddle);
    const uint32_t length = static_cast<uint32_t>(pixels) * (wide ? 2 : 1);
    if (bank != screen.currentBank) {
      SelectVgaBank(bank);
      screen.currentBank = bank;
    }
    const uint32_t first = straddle ? std::min<uint32_t>(length, 65536u - offset) : length;
    WriteVgaWindow(offset, bytes, first);
    if (first < length) {
      screen.currentBank = static_cast<int16_t>(bank + 1);
      SelectVgaBank(screen.currentBank);
      WriteVgaWindow(0, bytes + first, length - first);
    }
  }
  c->RowsDelivered += count;
  return SUCCESS;
}

constexpr RowSink kDirectSink{DeliverDirect};

// The palette row writer's screen: prepared at its first row, when the palette is known.
void PrepareScreen() {
  DisplaySettings* settings = GetDisplaySettings();
  int16_t kind = 0;
  if (TryHiColorMode(&kind, &screen.width, &screen.height) != 0) {
    screen.bits = 16;
  } else {
    screen.bits = 8;
    settings->displayBits = 8;
    SetVgaResolution(settings->vgaResolution);
    LoadVgaPalette(GetDecoderState()->Palette);
    VgaResolutionSize(settings->vgaResolution, &screen.width, &screen.height);
  }
  PrepareVgaWindow(&screen.kind, &screen.width, &screen.height);
  screen.prepared = true;
}

int16_t DrawIndices(const uint8_t* indices, uint16_t count, int16_t x, int16_t line) {
  if (!screen.prepared) PrepareScreen();
  const DecoderState* s = GetDecoderState();
  const int32_t k = line >= 0 ? line : -int32_t{line};
  const int32_t y = ScreenLine(k, s->TopDown != 0);
  if (y < 0 || y >= screen.height) return SUCCESS;
  const int16_t sy = static_cast<int16_t>(y);
  if (screen.bits == 8) {
    if (screen.kind == VGA_KIND_SUPER) {
      WriteScreenRow(indices, sy, x, static_cast<int16_t>(count), screen.width, screen.height);
    } else if (screen.kind == VGA_KIND_VGA) {
      WriteScreenRow13(indices, sy, x, static_cast<int16_t>(count), screen.width, screen.height);
    }
    return SUCCESS;
  }
  // A high-colour screen: each index becomes the 15-bit word of its palette entry.
  uint8_t words[1024];
  for (int32_t first = 0; first < count && x + first < screen.width; first += 512) {
    const int32_t n = std::min<int32_t>(512, count - first);
    uint8_t rgb[512 * 3];
    for (int32_t i = 0; i < n; ++i)
      std::memcpy(rgb + 3 * i, s->Palette + 3 * indices[first + i], 3);
    ToHiColor(reinterpret_cast<uint16_t*>(words), rgb, static_cast<int16_t>(n), 3, 0);
    WriteScreenRow(words, sy, static_cast<int16_t>(2 * (x + first)), static_cast<int16_t>(2 * n),
                   static_cast<int16_t>(2 * screen.width), screen.height);
  }
  return SUCCESS;
}

// The ORVA preamble's image type (the byte after the 4-byte signature and the IDLength and
// ColorMapType bytes) has ORVA_GREY set.
bool GreyOrvaFile(const char* path) {
  const int16_t file = OpenFile(path, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (file < 0) return false;
  uint8_t head[7] = {};
  const bool read = ReadFileBytes(file, head, sizeof head) == sizeof head;
  DosClose(file);
  return read && (head[6] & ORVA_GREY) != 0;
}

int16_t DecodeToScreen(const char* path, BitMap* local) {
  InstallRowSink(SinkKind::VgaDirect, &kDirectSink);
  InstallPaletteScreenRow(DrawIndices);
  const int16_t status = DecodeCompressedFile(path, nullptr, local, nullptr, nullptr, nullptr);
  InstallRowSink(SinkKind::VgaDirect, nullptr);
  InstallPaletteScreenRow(nullptr);
  return status;
}

// A true-colour result: reduced to 256 colours and shown as a BitMap.
int16_t ShowDecoded(BitMap* local) {
  BitMap reduced{};
  int16_t status = OptimizeBitMap(local, &reduced, SaveOptimizerOption(), 256);
  FreeBitMap(local);
  if (status != SUCCESS) {
    if (BitMapHasStorage(&reduced)) FreeBitMap(&reduced);
    return status;
  }
  reduced.Orientation = GetDecoderState()->TopDown ? 0 : 2;
  // Placed as the direct output places it: left edge at x, bottom edge y lines up.
  reduced.XPosition = GetDecoderState()->ViewX;
  reduced.YPosition = GetDecoderState()->ViewY;
  status = ViewBitMapOnVga(&reduced, reduced.Width, reduced.Height);
  FreeBitMap(&reduced);
  return status;
}

}  // namespace

uint16_t VgaRowAddress8(int16_t x, int16_t y, int16_t* bank, bool* straddle) {
  return RowAddress(x, y, 1, bank, straddle);
}

uint16_t VgaRowAddress16(int16_t x, int16_t y, int16_t* bank, bool* straddle) {
  return RowAddress(x, y, 2, bank, straddle);
}

int16_t ViewCompressedOnVga(const char* path, int16_t x, int16_t y) {
  int16_t status = PrepareDecompression(path);
  if (status != SUCCESS) return status;
  DecoderState* s = GetDecoderState();
  s->ToBitMap = 1;
  s->VgaPaletteMode = 1;
  if (x < 0 || x > kMaxPosition) return ERR_X_POSITION;
  if (y < 0 || y > kMaxPosition) return ERR_Y_POSITION;
  s->ViewX = x;
  s->ViewY = y;
  screen = Screen{false, 0, 0, 0, 8, -1, nullptr};
  DisplaySettings* settings = GetDisplaySettings();
  BitMap local{};
  const bool highColour = SetHiColorMode(settings->vgaResolution) > 0;
  if (highColour || (s->IsOrvaFile && GreyOrvaFile(path))) {
    // Direct output: 15-bit colour, or a grey ORVA file in 8 bits over a grey ramp in the DAC.
    screen.bits = highColour ? 16 : 8;
    settings->displayBits = screen.bits;
    if (!highColour) {
      SetVgaResolution(settings->vgaResolution);
      uint8_t ramp[768];
      for (int i = 0; i < 768; ++i)
        ramp[i] = static_cast<uint8_t>(i / 3);
      LoadVgaPalette(ramp);
    } else {
      s->OutputBytesPerPixel = 2;
    }
    s->ToVga = 1;
    s->ToBitMap = 0;
    VgaResolutionSize(settings->vgaResolution, &screen.width, &screen.height);
    PrepareVgaWindow(&screen.kind, &screen.width, &screen.height);
    s->ScreenWidth = screen.width;
    s->ScreenHeight = screen.height;
    screen.prepared = true;
    status = DecodeToScreen(path, &local);
    FarFree(screen.indices);
    screen.indices = nullptr;
    if (BitMapHasStorage(&local)) FreeBitMap(&local);
    return status < 0 ? status : SUCCESS;
  }
  status = DecodeToScreen(path, &local);
  if (status < 0) return status;
  if (s->PaletteRowsToVga == PALETTE_TO_VGA) {
    if (BitMapHasStorage(&local)) FreeBitMap(&local);
    return SUCCESS;
  }
  return ShowDecoded(&local);
}
