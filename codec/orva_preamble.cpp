// The ORVA file preamble: the signature, an 18-byte TGA header in TGA field order (with the
// sampling, grey and field flags in the high bits of ImageType), the quality factor, and the
// optional 256-entry palette. Everything little-endian.
#include "codec/orva_preamble.h"

#include <cstring>

#include "core/file_access.h"
#include "core/status.h"

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void BuildOrvaPreamble(const OrvaSourceHeader& h, uint8_t flags, int16_t withPalette,
                       uint16_t codedHeight, int16_t quality, uint8_t* out) {
  std::memcpy(out, "ORVA", 4);
  out[4] = 0;  // IDLength
  out[5] = withPalette ? 1 : 0;
  const uint8_t type = withPalette ? 1 : static_cast<uint8_t>(h.ImageType & 0x0F);
  out[6] = static_cast<uint8_t>(type | flags);
  Put16(out + 7, h.ColorMapOrigin);
  Put16(out + 9, h.ColorMapLength);
  out[11] = h.ColorMapEntrySize;
  Put16(out + 12, h.XOrigin);
  Put16(out + 14, h.YOrigin);
  Put16(out + 16, h.Width);
  Put16(out + 18, codedHeight);
  out[20] = h.PixelDepth;
  out[21] = h.Descriptor;
  Put16(out + 22, static_cast<uint16_t>(quality));
}

int16_t WriteOrvaPreamble(int16_t handle, const uint8_t* preamble, const uint8_t* palette) {
  if (WriteFileBytes(handle, preamble, kOrvaPreambleBytes) != kOrvaPreambleBytes) return ERR_WRITE;
  if (preamble[5] == 1 && WriteFileBytes(handle, palette, kOrvaPaletteBytes) != kOrvaPaletteBytes) {
    return ERR_WRITE;
  }
  return 0;
}
