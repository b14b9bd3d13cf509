// GIF LZW encoder. A string of the table is known by its prefix code p and its last pixel c; the
// encoder extends the current string pixel by pixel while p + c is in the table and sends p when
// it is not. Which codes go out depends only on which strings the table holds, so any exact
// lookup gives the same stream as the hashed table of the Unix compress program that GIF writers
// have used since GIF87a.
//
// Here the lookup is direct: a child index of 4096 × 256 codes answers "the code of p + c" with
// one load, with no probe chain. A slot holds 0 when the string is absent (no string has code 0:
// codes of strings start at the first free code). When the table fills, the slots set since the
// last clear are found again through the key each code was given (p × 256 + c, kept in the
// caller's hash table block) and set back to 0, so the index is cleared in a few thousand stores.
//
// Codes go out least significant bit first, collected into data sub-blocks of 254 bytes, written
// 16 sub-blocks at a time.
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/gif.h"
#include "platform/far_heap.h"
#include "platform/work_memory.h"

namespace {

constexpr int kMaxWidth = 12;
constexpr int kMaxCodes = 4096;
constexpr int kPacketBytes = 254;
constexpr int kPacketsPerWrite = 16;
constexpr int kBufferedBytes = kPacketsPerWrite * kPacketBytes;
constexpr uint32_t kChildIndexBytes = kMaxCodes * 256 * 2;
static_assert(kGifHashTableBytes >= kMaxCodes * 4, "the hash table block holds a key per code");

// Data bytes waiting to become sub-blocks, and the sub-blocks being written (a far block: it is
// large for a DOS stack).
struct Packets {
  int16_t file;
  bool writeFailed;
  int dataBytes;
  uint8_t data[kBufferedBytes + 8];  // a code adds two bytes at most past the limit
  uint8_t out[kPacketsPerWrite * (kPacketBytes + 1)];
};

// Writes the first `bytes` data bytes as sub-blocks of 254 (the last one shorter) in one write.
void WritePackets(Packets& p, int bytes) {
  int outBytes = 0;
  for (int at = 0; at < bytes; at += kPacketBytes) {
    int n = bytes - at < kPacketBytes ? bytes - at : kPacketBytes;
    p.out[outBytes++] = static_cast<uint8_t>(n);
    std::memcpy(p.out + outBytes, p.data + at, static_cast<size_t>(n));
    outBytes += n;
  }
  if (outBytes == 0) return;
  if (WriteFileBytes(p.file, p.out, static_cast<uint16_t>(outBytes)) != outBytes) {
    p.writeFailed = true;
  }
  p.dataBytes -= bytes;
  std::memmove(p.data, p.data + bytes, static_cast<size_t>(p.dataBytes));
}

// The code stream: the bit accumulator and the code width, kept in registers by the caller.
struct CodeWriter {
  Packets* packets;
  uint32_t bits;
  int bitCount;
  int initialWidth;
  int width;
  int limit;  // the largest code of the current width
  bool clearSignalled;

  // Sends `code`; `nextFree` is the next free code as it stands when the code is sent.
  void Put(int code, int nextFree) {
    bits |= static_cast<uint32_t>(code) << bitCount;
    bitCount += width;
    if (bitCount >= 8) {
      // At most 7 + 12 bits are waiting: two bytes, of which the whole ones are kept.
      Packets& p = *packets;
      p.data[p.dataBytes] = static_cast<uint8_t>(bits);
      p.data[p.dataBytes + 1] = static_cast<uint8_t>(bits >> 8);
      int whole = bitCount >> 3;
      p.dataBytes += whole;
      bits >>= 8 * whole;
      bitCount &= 7;
      if (p.dataBytes >= kBufferedBytes) WritePackets(p, kBufferedBytes);
    }
    if (clearSignalled) {
      width = initialWidth;
      limit = (1 << width) - 1;
      clearSignalled = false;
    } else if (nextFree > limit) {
      ++width;
      limit = width == kMaxWidth ? kMaxCodes : (1 << width) - 1;
    }
  }

  // The last bits, then every data byte left.
  void Finish() {
    Packets& p = *packets;
    while (bitCount > 0) {
      p.data[p.dataBytes++] = static_cast<uint8_t>(bits);
      if (p.dataBytes >= kBufferedBytes) WritePackets(p, kBufferedBytes);
      bits >>= 8;
      bitCount -= 8;
    }
    bitCount = 0;
    WritePackets(p, p.dataBytes);
  }
};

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
                       uint16_t* /*codeTable*/) {
  if (initialBits < 3 || initialBits > 9) return ERR_ARGUMENT;
  int32_t width = bitMap->Width;
  int32_t height = bitMap->Height;
  uint32_t rowBytes = bitMap->BytesPerLine;
  if (static_cast<uint32_t>(width) > rowBytes) rowBytes = static_cast<uint32_t>(width);
  auto* row = static_cast<uint8_t*>(FarAlloc(rowBytes));
  auto* packets = static_cast<Packets*>(FarAlloc(sizeof(Packets)));
  auto* child = static_cast<uint16_t*>(WorkAlloc(kChildIndexBytes));
  if (row == nullptr || packets == nullptr || child == nullptr) {
    WorkFree(child);
    FarFree(packets);
    FarFree(row);
    return ERR_NO_MEMORY;
  }
  // The key (p × 256 + c) of every code given out since the last clear.
  auto* keyOf = reinterpret_cast<uint32_t*>(hashTable);
  packets->file = file;
  packets->writeFailed = false;
  packets->dataBytes = 0;

  const int clearCode = 1 << (initialBits - 1);
  const int endCode = clearCode + 1;
  const int firstFree = clearCode + 2;
  CodeWriter w{packets, 0, 0, initialBits, initialBits, (1 << initialBits) - 1, false};
  int nextFree = firstFree;
  w.Put(clearCode, nextFree);

  int16_t status = SUCCESS;
  uint32_t prefix = 0;
  bool started = false;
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
    if (!started && width > 0) {
      prefix = row[x++];
      started = true;
    }
    for (; x < width; ++x) {
      uint32_t c = row[x];
      uint32_t key = (prefix << 8) | c;
      uint16_t code = child[key];
      if (code != 0) {
        prefix = code;
        continue;
      }
      w.Put(static_cast<int>(prefix), nextFree);
      if (nextFree < kMaxCodes) {
        child[key] = static_cast<uint16_t>(nextFree);
        keyOf[nextFree++] = key;
      } else {
        // The table is full: start a new one and tell the decoder with a clear code.
        for (int k = firstFree; k < kMaxCodes; ++k)
          child[keyOf[k]] = 0;
        nextFree = firstFree;
        w.clearSignalled = true;
        w.Put(clearCode, nextFree);
      }
      prefix = c;
    }
    if (packets->writeFailed) status = ERR_WRITE;
  }
  if (status == SUCCESS) {
    if (started) w.Put(static_cast<int>(prefix), nextFree);
    w.Put(endCode, nextFree);
    w.Finish();
    if (packets->writeFailed) status = ERR_WRITE;
  }
  WorkFree(child);
  FarFree(packets);
  FarFree(row);
  return status;
}
