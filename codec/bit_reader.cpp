// Bit reader: the careful top-up, the reset and the restart.
#include "codec/bit_reader.h"

#include "core/status.h"

namespace {

// The byte at the read position (refilling the chunk), or -1 at the end of the input.
int32_t PeekByte(DecodeInput* in, int16_t* status) {
  *status = 0;
  while (in->Position == in->End) {
    if (in->Ended) return -1;
    *status = RefillInput(in, -1);
    if (*status < 0) return -1;
  }
  return *in->Position;
}

void FeedOnes(BitReader* reader) {
  while (reader->Bits <= 56) {
    reader->Window |= static_cast<uint64_t>(0xFF) << (56 - reader->Bits);
    reader->Bits += 8;
    reader->Fill += 8;
  }
}

}  // namespace

int16_t FillBitsCarefully(BitReader* reader) {
  DecodeInput* in = reader->Input;
  while (reader->Bits <= 56) {
    if (reader->MarkerHit || reader->InputEnded) {
      FeedOnes(reader);
      return 0;
    }
    int16_t status = 0;
    int32_t b = PeekByte(in, &status);
    if (status < 0) return status;
    if (b < 0) {
      reader->InputEnded = true;
      continue;
    }
    ++in->Position;
    if (b == 0xFF) {
      // The byte after FF decides: a stuffed 00 (data FF) or a marker's second byte.
      int32_t next = PeekByte(in, &status);
      if (status < 0) return status;
      if (next < 0) {
        reader->InputEnded = true;
        continue;
      }
      if (next != 0x00) {
        reader->MarkerHit = true;
        reader->Marker = static_cast<uint8_t>(next);
        continue;  // the read position stays on the marker's second byte
      }
      ++in->Position;
    }
    reader->Window |= static_cast<uint64_t>(b) << (56 - reader->Bits);
    reader->Bits += 8;
  }
  return 0;
}

int16_t ResetBitReader(BitReader* reader, DecodeInput* input) {
  *reader = BitReader{};
  reader->Input = input;
  // Markers standing at the start (FF and a non-zero byte) are skipped; FF 00 is data.
  for (;;) {
    int16_t status = 0;
    int32_t b = PeekByte(input, &status);
    if (status < 0) return status;
    if (b != 0xFF) break;
    ++input->Position;
    int32_t next = PeekByte(input, &status);
    if (status < 0) return status;
    if (next < 0) break;
    if (next == 0x00) {
      // FF 00 is a data byte FF: feed it here and drop the stuffed 00.
      ++input->Position;
      reader->Window = static_cast<uint64_t>(0xFF) << 56;
      reader->Bits = 8;
      break;
    }
    ++input->Position;  // another marker: skip it
  }
  return FillBits(reader);
}

int16_t RestartBitReader(BitReader* reader) {
  DecodeInput* in = reader->Input;
  if (!reader->MarkerHit && !reader->InputEnded) {
    // Scan for the marker (only padding should stand before it).
    for (;;) {
      int16_t status = 0;
      int32_t b = PeekByte(in, &status);
      if (status < 0) return status;
      if (b < 0) break;
      ++in->Position;
      if (b != 0xFF) continue;
      int32_t next = PeekByte(in, &status);
      if (status < 0) return status;
      if (next < 0) break;
      if (next != 0x00) {
        reader->MarkerHit = true;
        break;
      }
      ++in->Position;
    }
  }
  if (reader->MarkerHit) {
    uint8_t second = 0;
    int16_t status = InputByte(in, &second);  // the marker's second byte, any value accepted
    if (status < 0 && status != ERR_TRUNCATED) return status;
  }
  return ResetBitReader(reader, in);
}
