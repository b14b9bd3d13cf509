// PackBits (TIFF 6.0 section 9): a signed header byte n; 0..127 copies the next n + 1 bytes
// literally, -127..-1 repeats the next byte 1 - n times, -128 is a no-op.
#include "formats/tiff.h"

uint32_t DecodePackBits(const uint8_t* in, uint32_t inBytes, uint32_t* consumed, uint8_t* out,
                        uint32_t outBytes) {
  uint32_t read = 0;
  uint32_t produced = 0;
  while (produced < outBytes && read < inBytes) {
    int n = static_cast<int8_t>(in[read]);
    if (n == -128) {
      ++read;
      continue;
    }
    if (n >= 0) {
      uint32_t length = static_cast<uint32_t>(n) + 1;
      if (read + 1 + length > inBytes) break;  // a literal run cut off by the end of the input
      read += 1;
      // A run that does not fit the request is cut at its end: the request is one row, and a
      // run crossing a row boundary is a fault of the encoder that must not spill.
      for (uint32_t i = 0; i < length; ++i) {
        if (produced < outBytes) out[produced++] = in[read];
        ++read;
      }
    } else {
      if (read + 2 > inBytes) break;
      uint32_t length = static_cast<uint32_t>(1 - n);
      uint8_t value = in[read + 1];
      read += 2;
      for (uint32_t i = 0; i < length && produced < outBytes; ++i)
        out[produced++] = value;
    }
  }
  *consumed = read;
  return produced;
}
