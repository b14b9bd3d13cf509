// Compressed files decoded straight onto the TARGA board: the board's row sink with its
// shrink-to-fit decimation, and the board address routine.
//
// Placement: the board counts lines from the bottom. Image row r counted from the bottom of the
// (shown) image goes to board line y + r, columns from x on; lines at or above the screen height
// and columns beyond its width are not written.
#include <cstring>

#include "codec/decode_driver.h"
#include "codec/decoder.h"
#include "codec/row_sinks.h"
#include "core/status.h"
#include "display/targa/targa.h"
#include "display/targa/targa_codec.h"
#include "platform/address_space.h"
#include "platform/far_heap.h"
#include "process/resize.h"

namespace {

constexpr int16_t kMaxPosition = 2048;
constexpr uint16_t kWindowMask = 0x7FFF;

struct BoardView {
  int16_t X, Y;  // -1: the file's position, resolved at the first row
  bool Positioned;
  int16_t PixelBytes;  // 2 or 4
  int16_t ScreenBits;  // 16 or 32
  uint8_t KeepColumns[256];
  uint8_t KeepRows[256];
  int32_t ShownRows;  // rows that survive
  int32_t RowsKept;   // surviving rows delivered so far
  uint8_t* Line;      // one screen line of board pixels
};

BoardView view;

int32_t Survivors(const uint8_t* keep, int32_t size) {
  int32_t n = 0;
  for (int32_t i = 0; i < size; ++i)
    n += keep[i % 256];
  return n;
}

// Masks of the columns and rows that survive: all of them, or for a dimension larger than the
// screen round(256 x screen / image) of every 256, evenly spread.
void ChooseShrink(const DecoderState& state) {
  std::memset(view.KeepColumns, 1, sizeof(view.KeepColumns));
  std::memset(view.KeepRows, 1, sizeof(view.KeepRows));
  const DecodedImageInfo* info = LastDecodedImageInfo();
  const bool sampling4x1 =
      info->ComponentCount == 3 && info->McuWidth == 32 && info->McuHeight == 8;
  const bool tooLarge =
      state.ImageWidth > kTargaScreenWidth || state.ImageHeight > kTargaScreenHeight;
  if (!sampling4x1 && view.X == 0 && view.Y == 0 && tooLarge) {
    if (state.ImageWidth > kTargaScreenWidth) {
      const int32_t k = (256 * kTargaScreenWidth + state.ImageWidth / 2) / state.ImageWidth;
      SpreadTable(static_cast<uint16_t>(k), view.KeepColumns);
    }
    if (state.ImageHeight > kTargaScreenHeight) {
      const int32_t k = (256 * kTargaScreenHeight + state.ImageHeight / 2) / state.ImageHeight;
      SpreadTable(static_cast<uint16_t>(k), view.KeepRows);
    }
  }
  view.ShownRows = Survivors(view.KeepRows, state.ImageHeight);
}

void Resolve(const DecoderState& state) {
  if (view.X == -1) view.X = state.XOrigin;
  if (view.Y == -1) view.Y = state.YOrigin;
  ChooseShrink(state);
  view.RowsKept = 0;
  view.Positioned = true;
}

// Surviving columns of one decoded row to board line `line`.
void WriteLine(const uint8_t* row, int16_t imageWidth, int32_t line) {
  if (line < 0 || line >= kTargaScreenHeight || view.X >= kTargaScreenWidth) return;
  const int32_t room = kTargaScreenWidth - view.X;
  int32_t out = 0;
  for (int32_t k = 0; k < imageWidth && out < room; ++k) {
    if (!view.KeepColumns[k % 256]) continue;
    std::memcpy(view.Line + out * view.PixelBytes, row + k * view.PixelBytes,
                static_cast<size_t>(view.PixelBytes));
    ++out;
  }
  if (out == 0) return;
  uint16_t offset = 0;
  int16_t page = 0;
  TargaRowAddress(view.X, static_cast<int16_t>(line), view.ScreenBits, &offset, &page);
  SelectTargaPage(page);
  // A line of at most 512 - x pixels from x never passes the end of the window.
  std::memcpy(RealAddress(GetTargaContext()->MemorySegment, offset), view.Line,
              static_cast<size_t>(out) * view.PixelBytes);
}

int16_t DeliverToBoard(SinkContext* c, uint8_t* const* rows, uint16_t count) {
  const DecoderState& state = *c->State;
  if (!view.Positioned) Resolve(state);
  for (uint16_t i = 0; i < count; ++i, ++c->RowsDelivered) {
    if (!view.KeepRows[c->RowsDelivered % 256]) continue;
    const int32_t fromBottom = state.TopDown ? view.ShownRows - 1 - view.RowsKept : view.RowsKept;
    ++view.RowsKept;
    WriteLine(rows[i], state.ImageWidth, view.Y + fromBottom);
  }
  return SUCCESS;
}

constexpr RowSink kBoardSink = {DeliverToBoard};

}  // namespace

void TargaRowAddress(int16_t x, int16_t y, int16_t screenBits, uint16_t* offset, int16_t* page) {
  const int32_t p = screenBits / 16;
  const int32_t linear = static_cast<int32_t>(static_cast<uint16_t>(y)) * 512 + (x & 1023);
  *offset = static_cast<uint16_t>((linear << p) & kWindowMask);
  *page = static_cast<int16_t>((y & 1023) >> (6 - p));
}

int16_t ViewCompressedOnTarga(const char* path, int16_t x, int16_t y) {
  int16_t status = PrepareDecompression(path);
  if (status <= 0) return status;
  DecoderState* state = GetDecoderState();
  state->ToVga = 1;
  state->ToTarga = 1;
  if (x < -1 || x > kMaxPosition) return ERR_X_POSITION;
  if (y < -1 || y > kMaxPosition) return ERR_Y_POSITION;
  state->ViewX = x;
  state->ViewY = y;
  state->ScreenWidth = kTargaScreenWidth;
  state->ScreenHeight = kTargaScreenHeight;
  const int16_t bytes = GetTargaContext()->BytesPerPixel;
  if (bytes != 2 && bytes != 3 && bytes != 4) return ERR_FORMAT;
  // 3-byte pixels travel as 4: the board's cells are 32 bits.
  state->OutputBytesPerPixel = bytes == 2 ? 2 : 4;

  view = BoardView{};
  view.X = x;
  view.Y = y;
  view.PixelBytes = state->OutputBytesPerPixel;
  view.ScreenBits = static_cast<int16_t>(8 * view.PixelBytes);
  view.Line = static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(kTargaScreenWidth) * 4));
  if (view.Line == nullptr) return ERR_NO_MEMORY;
  InstallRowSink(SinkKind::TargaDirect, &kBoardSink);
  status = DecodeCompressedFile(path, nullptr, nullptr, nullptr, nullptr, nullptr);
  InstallRowSink(SinkKind::TargaDirect, nullptr);
  FarFree(view.Line);
  view.Line = nullptr;
  TargaRestoreMode();
  return status < 0 ? status : SUCCESS;
}
