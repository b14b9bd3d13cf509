// GIF LZW encoder: the hashed string table of the Unix compress program as GIF writers have used
// it since GIF87a. A string is known by its prefix code p and its last pixel c, kept as the key
// c × 4096 + p in an open-addressed table of 5003 slots (a prime above 4096) probed from
// (c << 4) XOR p with the secondary displacement 5003 − i. Codes go out least significant bit
// first, collected into data sub-blocks of 254 bytes.
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/gif.h"
#include "platform/far_heap.h"

namespace {

constexpr int kMaxWidth = 12;
constexpr int kMaxCodes = 4096;
constexpr int kHashShift = 4;
constexpr int kPacketBytes = 254;
constexpr int kPacketsPerWrite = 16;

struct Encoder {
  int16_t file;
  int initialWidth;
  int clearCode;
  int endCode;
  int width;
  int limit;  // the largest code of the current width
  int nextFree;
  bool clearSignalled;
  uint32_t bits;
  int bitCount;
  // Sub-blocks waiting to be written: size byte and data, kPacketsPerWrite of them at most.
  uint8_t out[kPacketsPerWrite * (kPacketBytes + 1)];
  int outBytes;
  int packetStart;  // where the size byte of the packet being filled sits
  bool writeFailed;
};

void Flush(Encoder& e) {
  if (e.outBytes == 0) return;
  if (WriteFileBytes(e.file, e.out, static_cast<uint16_t>(e.outBytes)) != e.outBytes) {
    e.writeFailed = true;
  }
  e.outBytes = 0;
}

void StartPacket(Encoder& e) {
  if (e.outBytes + kPacketBytes + 1 > static_cast<int>(sizeof(e.out))) Flush(e);
  e.packetStart = e.outBytes;
  e.out[e.outBytes++] = 0;
}

void PutByte(Encoder& e, uint8_t value) {
  e.out[e.outBytes++] = value;
  if (++e.out[e.packetStart] == kPacketBytes) StartPacket(e);
}

// Ends the data: the packet being filled goes out unless it is empty.
void FinishPackets(Encoder& e) {
  if (e.out[e.packetStart] == 0) e.outBytes = e.packetStart;
  Flush(e);
}

void Output(Encoder& e, int code) {
  e.bits |= static_cast<uint32_t>(code) << e.bitCount;
  e.bitCount += e.width;
  while (e.bitCount >= 8) {
    PutByte(e, static_cast<uint8_t>(e.bits));
    e.bits >>= 8;
    e.bitCount -= 8;
  }
  if (e.clearSignalled) {
    e.width = e.initialWidth;
    e.limit = (1 << e.width) - 1;
    e.clearSignalled = false;
  } else if (e.nextFree > e.limit) {
    ++e.width;
    e.limit = e.width == kMaxWidth ? kMaxCodes : (1 << e.width) - 1;
  }
}

void FlushBits(Encoder& e) {
  while (e.bitCount > 0) {
    PutByte(e, static_cast<uint8_t>(e.bits));
    e.bits >>= 8;
    e.bitCount -= 8;
  }
  e.bitCount = 0;
}

void ClearHash(int32_t* hashTable) {
  for (uint32_t i = 0; i < kGifHashEntries; ++i)
    hashTable[i] = -1;
}

// Pixels of fewer than 8 bits become one byte each, most significant first (in place, from the
// end so that no packed byte is overwritten before it is read).
void ExpandToBytes(uint8_t* row, int32_t width, int16_t bitsPerPixel) {
  if (bitsPerPixel >= 8) return;
  int perByte = 8 / bitsPerPixel;
  uint8_t mask = static_cast<uint8_t>((1 << bitsPerPixel) - 1);
  for (int32_t x = width - 1; x >= 0; --x) {
    int shift = 8 - bitsPerPixel * (static_cast<int>(x % perByte) + 1);
    row[x] = static_cast<uint8_t>((row[x / perByte] >> shift) & mask);
  }
}

bool TopFirst(const BitMap* bitMap) {
  return bitMap->Orientation == 2 || bitMap->Orientation == 3;
}

}  // namespace

int16_t EncodeGifImage(int16_t initialBits, int16_t file, BitMap* bitMap, int32_t* hashTable,
                       uint16_t* codeTable) {
  if (initialBits < 3 || initialBits > 9) return ERR_ARGUMENT;
  int32_t width = bitMap->Width;
  int32_t height = bitMap->Height;
  uint32_t rowBytes = bitMap->BytesPerLine;
  if (static_cast<uint32_t>(width) > rowBytes) rowBytes = static_cast<uint32_t>(width);
  auto* row = static_cast<uint8_t*>(FarAlloc(rowBytes));
  if (row == nullptr) return ERR_NO_MEMORY;

  // The encoder state is large (the packet buffer): it lives in a far block too.
  auto* state = static_cast<Encoder*>(FarAlloc(sizeof(Encoder)));
  if (state == nullptr) {
    FarFree(row);
    return ERR_NO_MEMORY;
  }
  Encoder& e = *state;
  e.file = file;
  e.initialWidth = initialBits;
  e.clearCode = 1 << (initialBits - 1);
  e.endCode = e.clearCode + 1;
  e.width = initialBits;
  e.limit = (1 << initialBits) - 1;
  e.nextFree = e.clearCode + 2;
  e.clearSignalled = false;
  e.bits = 0;
  e.bitCount = 0;
  e.outBytes = 0;
  e.packetStart = 0;
  e.writeFailed = false;
  StartPacket(e);

  ClearHash(hashTable);
  Output(e, e.clearCode);

  int16_t status = SUCCESS;
  int prefix = -1;
  for (int32_t i = 0; i < height && status == SUCCESS; ++i) {
    int16_t y = static_cast<int16_t>(TopFirst(bitMap) ? i : height - 1 - i);
    int32_t got = GetBitMapRow(bitMap, row, y, bitMap->BytesPerLine);
    if (got < 0) {
      status = static_cast<int16_t>(got);
      break;
    }
    if (got == 0 && bitMap->BytesPerLine != 0) {
      status = ERR_READ;
      break;
    }
    ExpandToBytes(row, width, bitMap->BitsPerPixel);
    int32_t x = 0;
    if (prefix < 0 && width > 0) prefix = row[x++];
    for (; x < width; ++x) {
      int c = row[x];
      int32_t key = (static_cast<int32_t>(c) << kMaxWidth) + prefix;
      int slot = (c << kHashShift) ^ prefix;
      if (hashTable[slot] == key) {
        prefix = codeTable[slot];
        continue;
      }
      bool found = false;
      if (hashTable[slot] >= 0) {
        int displacement = slot == 0 ? 1 : static_cast<int>(kGifHashEntries) - slot;
        do {
          slot -= displacement;
          if (slot < 0) slot += static_cast<int>(kGifHashEntries);
          if (hashTable[slot] == key) {
            found = true;
            break;
          }
        } while (hashTable[slot] >= 0);
      }
      if (found) {
        prefix = codeTable[slot];
        continue;
      }
      Output(e, prefix);
      if (e.nextFree < kMaxCodes) {
        codeTable[slot] = static_cast<uint16_t>(e.nextFree++);
        hashTable[slot] = key;
      } else {
        // The table is full: start a new one and tell the decoder with a clear code.
        ClearHash(hashTable);
        e.nextFree = e.clearCode + 2;
        e.clearSignalled = true;
        Output(e, e.clearCode);
      }
      prefix = c;
    }
    if (e.writeFailed) status = ERR_WRITE;
  }
  if (status == SUCCESS) {
    if (prefix >= 0) Output(e, prefix);
    Output(e, e.endCode);
    FlushBits(e);
    FinishPackets(e);
    if (e.writeFailed) status = ERR_WRITE;
  }
  FarFree(state);
  FarFree(row);
  return status;
}
