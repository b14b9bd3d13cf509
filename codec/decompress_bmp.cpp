// DecompressToBmp and the stream adapters between the decoder driver and the streaming BMP
// writer (kept apart so that programs that never write BMP files need not carry the writer).
#include "codec/decode_driver.h"
#include "codec/decompress.h"
#include "codec/decompress_internal.h"
#include "core/status.h"
#include "formats/bmp.h"

namespace {

constexpr int16_t kBmpWindows = 1;
constexpr int16_t kBmpOs2 = 2;

int16_t bmpKind = kBmpWindows;

// BMP: BeginBmpStream / WriteBmpStreamRows / EndBmpStream; the bits, zeros and direction are
// not passed on.
// A BMP file holds its rows bottom row first; rows arriving top row first are held and replayed.
constexpr int16_t kBottomRowFirst = -1;

StreamReorder bmpOrder{};

int16_t OpenBmpStream(const char* path, int16_t width, int16_t height, int16_t, int16_t, int16_t,
                      int16_t direction) {
  const int16_t handle = BeginBmpStream(path, width, height, bmpKind);
  if (handle <= 0) return handle;
  const int16_t status = StartReorder(&bmpOrder, width, height, direction, kBottomRowFirst);
  if (status < 0) {
    EndBmpStream(handle);
    return status;
  }
  return handle;
}

int16_t WriteBmpRow(int16_t handle, uint8_t* row) {
  return WriteBmpStreamRows(handle, row, 1);
}

int16_t WriteBmpRows(int16_t handle, uint8_t* const* rows, int16_t count, int16_t) {
  for (int16_t i = 0; i < count; ++i) {
    const int16_t status =
        bmpOrder.Active ? HoldRow(&bmpOrder, rows[i]) : WriteBmpRow(handle, rows[i]);
    if (status < 0) return status;
  }
  return SUCCESS;
}

void CloseBmpStream(int16_t handle) {
  ReplayRows(&bmpOrder, handle, WriteBmpRow);
  EndBmpStream(handle);
}

int16_t bmpBits = 8;
int16_t SaveBmpAtBits(const char* path, BitMap* b) {
  return SaveBmp(path, b, bmpBits, bmpKind);
}

}  // namespace

int16_t DecompressToBmp(const char* inPath, const char* outPath, int16_t code) {
  int16_t bits = 0;
  int16_t kind = kBmpWindows;
  switch (code) {
    case DECOMPRESS_BMP4:
      bits = 4;
      break;
    case DECOMPRESS_BMP8:
      bits = 8;
      break;
    case DECOMPRESS_BMP24:
      bits = 24;
      break;
    case DECOMPRESS_OS2_BMP4:
      bits = 4;
      kind = kBmpOs2;
      break;
    case DECOMPRESS_OS2_BMP8:
      bits = 8;
      kind = kBmpOs2;
      break;
    case DECOMPRESS_OS2_BMP24:
      bits = 24;
      kind = kBmpOs2;
      break;
    default:
      return ERR_OUTPUT_FORMAT;
  }
  int16_t status = PrepareDecompression(inPath);
  if (status <= 0) return status;
  DecoderState* s = GetDecoderState();
  s->OutputKind = OUTPUT_BMP;
  s->ToBitMap = 1;
  s->BmpBits = bits;
  bmpKind = kind;
  bmpBits = bits;
  if (bits != 24) return DecodeAndSave(inPath, outPath, SaveBmpAtBits);
  BitMap local{};
  status =
      DecodeCompressedFile(inPath, outPath, &local, OpenBmpStream, WriteBmpRows, CloseBmpStream);
  if (status >= 1 && bmpOrder.Status < 0) status = bmpOrder.Status;
  return status < 1 ? status : SUCCESS;
}
