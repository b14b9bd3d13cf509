// The TARGA screen as a compression source: board lines read through the memory window straight
// into the encoder's bands, at the board's own pixel depth.
#include "codec/bands.h"
#include "codec/codec_state.h"
#include "codec/compress.h"
#include "codec/quality.h"
#include "core/file_access.h"
#include "core/status.h"
#include "display/targa/targa.h"
#include "display/targa/targa_codec.h"
#include "platform/dos.h"

namespace {

struct ScreenRows {
  int16_t NextLine;
  int16_t Step;  // +1 from the bottom line up, -1 from the top line down
  int16_t BytesPerPixel;
};

// One band row per board line; in field coding every second line.
int16_t ReadScreenRows(void* context, uint8_t* const* rows, uint16_t count, uint16_t rowBytes,
                       int16_t field) {
  auto* s = static_cast<ScreenRows*>(context);
  for (uint16_t i = 0; i < count; ++i) {
    if (s->NextLine < 0 || s->NextLine >= kTargaScreenHeight) return ERR_READ;
    if (rowBytes < kTargaScreenWidth * s->BytesPerPixel) return ERR_READ;
    ReadTargaPixels(rows[i], s->NextLine, kTargaScreenWidth, s->BytesPerPixel);
    s->NextLine = static_cast<int16_t>(s->NextLine + s->Step * (field ? 2 : 1));
  }
  return 0;
}

}  // namespace

int16_t CompressTargaScreen(const char* outPath, int16_t format, int16_t qfactor) {
  int16_t status = SetCompressOptions(format, qfactor, 0);
  if (status <= 0) return status;
  CompressSettings* s = GetCompressSettings();
  s->SourceDevice = SOURCE_DEVICE_TARGA;
  s->SourceKind = SOURCE_TGA_DIRECT;
  s->NoPalette = 1;

  SetTargaDisplayMode(1);
  TargaRestoreMode();
  SetTargaControlWord(1);
  TargaContext* board = GetTargaContext();
  board->ScreenWidth = kTargaScreenWidth;
  board->ScreenHeight = kTargaScreenHeight;
  board->ScreenX = 0;
  board->ScreenY = 0;

  int32_t budget = 0;
  if (MeasureMemory(&budget) != 0) return ERR_NO_MEMORY;
  if (StartCompressOutput(-1, budget) != 0) return ERR_NO_MEMORY;
  const int16_t file = OpenFile(outPath, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  if (file < 0) {
    StopCompressOutput();
    return ERR_OUTPUT_CREATE;
  }
  SetCompressOutputHandle(file);

  const int16_t type = board->BoardType;
  if (type == 8 || type == 16 || type == 24 || type == 32) {
    OrvaSourceHeader header{};
    header.Width = kTargaScreenWidth;
    header.Height = kTargaScreenHeight;
    header.PixelDepth = static_cast<uint8_t>(type);
    // The 8-bit board holds grey levels: one coded component, marked so in an ORVA file.
    const int16_t grey = type == 8 ? 1 : 0;
    if (grey) s->CodedComponents = 1;
    ScreenRows rows{0, 1, board->BytesPerPixel};
    if (FeedsTopRowFirst()) {
      s->TopDownRows = 1;
      header.Descriptor = 0x20;
      rows = ScreenRows{kTargaScreenHeight - 1, -1, board->BytesPerPixel};
    }
    status = CompressRows(header, grey, nullptr, CompressRowSource{ReadScreenRows, &rows}, budget);
  } else {
    status = ERR_FORMAT;
  }
  StopCompressOutput();
  DosClose(file);
  FreeEncodeTables();
  return status == 0 ? SUCCESS : status;
}
