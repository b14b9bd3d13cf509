// GIF LZW decoder: variable-length codes read least significant bit first from
// the image data sub-blocks, expanded through a string table of (prefix code,
// suffix byte) pairs and a pixel stack (each string is produced last byte
// first, so it is pushed and popped).
//
// The table entry of every code at or above the first free code has a prefix
// below its own code, so a chain of prefixes ends at a root code within 4096
// steps; the stack (32768 bytes) cannot overflow, and the push is checked all
// the same.
//
// NextGifPixels, the bulk form, writes each ordinary code's string straight
// into the caller's pixels, last byte first, from the string lengths it keeps
// beside the table; a code that is anything else (clear, end, one beyond the
// table, a string longer than the room left, the end of a sub-block) is left
// to the one-code-at-a-time path, which meets it exactly as NextGifPixel does.
#include <cstring>

#include "core/status.h"
#include "formats/gif.h"
#include "formats/loader.h"

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxWidth = 12;
constexpr int16_t kEndOfImage = -2;

struct TableEntry {
  uint16_t prefix;
  uint8_t suffix;
  uint8_t unused;
};
static_assert(sizeof(TableEntry) * kMaxCodes == kGifDecoderTableBytes);

struct GifDecoder {
  int16_t file = -1;
  TableEntry* table = nullptr;
  uint8_t* stack = nullptr;
  uint32_t stackTop = 0;
  int minimumCodeSize = 8;
  int clearCode = 256;
  int endCode = 257;
  int nextFree = 258;
  int width = 9;
  int limit = 512;
  int previous = 0;
  uint8_t firstChar = 0;
  bool started = false;  // the first pixel has been produced
  // Bit reader: the bits not yet consumed, least significant first, and the
  // current sub-block.
  uint32_t bits = 0;
  int bitCount = 0;
  uint8_t block[255];
  int blockSize = 0;
  int blockPos = 0;
  bool terminatorRead = false;  // the size byte 0 has been read
  int16_t failure = 0;          // a sticky end state once reached
  // The length of each code's string (1 for a root code), kept as the table
  // grows; the table itself lives in the caller's memory.
  uint16_t length[kMaxCodes];
};

GifDecoder decoder;

// Reads the next data sub-block: 1, or 0 after the terminator, or ERR_READ.
int16_t NextSubBlock() {
  if (decoder.terminatorRead) return 0;
  uint8_t size = 0;
  if (ReadAhead(decoder.file, &size, 1) != 1) return ERR_READ;
  if (size == 0) {
    decoder.terminatorRead = true;
    return 0;
  }
  if (ReadAhead(decoder.file, decoder.block, size) != size) return ERR_READ;
  decoder.blockSize = size;
  decoder.blockPos = 0;
  return SUCCESS;
}

// The next code, or a negative status: ERR_FORMAT when the data ends first,
// ERR_READ.
int ReadCode() {
  while (decoder.bitCount < decoder.width) {
    if (decoder.blockPos == decoder.blockSize) {
      int16_t status = NextSubBlock();
      if (status == 0) return ERR_FORMAT;
      if (status < 0) return status;
    }
    decoder.bits |= static_cast<uint32_t>(decoder.block[decoder.blockPos++]) << decoder.bitCount;
    decoder.bitCount += 8;
  }
  int code = static_cast<int>(decoder.bits & ((1u << decoder.width) - 1));
  decoder.bits >>= decoder.width;
  decoder.bitCount -= decoder.width;
  return code;
}

void ResetTable() {
  decoder.width = decoder.minimumCodeSize + 1;
  decoder.limit = 1 << decoder.width;
  decoder.nextFree = decoder.clearCode + 2;
}

// Reads the sub-blocks up to and including the terminator, so that the file is
// left after them.
void SkipToTerminator() {
  while (NextSubBlock() > 0) {
  }
}

int16_t Fail(int16_t status) {
  decoder.failure = status;
  return status;
}

// The pixel that starts a new string table: the first code after the start or
// after a clear.
int16_t FirstCode() {
  int code;
  do {
    code = ReadCode();
    if (code < 0) return Fail(static_cast<int16_t>(code));
  } while (code == decoder.clearCode);
  if (code == decoder.endCode) {
    SkipToTerminator();
    return Fail(kEndOfImage);
  }
  if (code > decoder.endCode) return Fail(ERR_FORMAT);  // nothing is in the table yet
  decoder.previous = code;
  decoder.firstChar = static_cast<uint8_t>(code);
  decoder.started = true;
  return static_cast<int16_t>(code);
}

bool Push(uint8_t value) {
  if (decoder.stackTop >= kGifPixelStackBytes) return false;
  decoder.stack[decoder.stackTop++] = value;
  return true;
}

// Expands one code onto the pixel stack and extends the table. Returns 1 or a
// negative status.
int16_t ExpandCode(int code) {
  int incoming = code;
  if (code > decoder.nextFree) return Fail(ERR_FORMAT);
  if (code == decoder.nextFree) {
    // The string being defined by this very code: the previous string plus its
    // own first byte.
    if (!Push(decoder.firstChar)) return Fail(ERR_FORMAT);
    code = decoder.previous;
  }
  while (code > decoder.clearCode) {
    const TableEntry& entry = decoder.table[code];
    if (!Push(entry.suffix)) return Fail(ERR_FORMAT);
    code = entry.prefix;
  }
  decoder.firstChar = static_cast<uint8_t>(code);
  if (!Push(decoder.firstChar)) return Fail(ERR_FORMAT);
  if (decoder.nextFree < kMaxCodes) {
    TableEntry& added = decoder.table[decoder.nextFree];
    added.prefix = static_cast<uint16_t>(decoder.previous);
    added.suffix = decoder.firstChar;
    decoder.length[decoder.nextFree] = static_cast<uint16_t>(decoder.length[decoder.previous] + 1);
    ++decoder.nextFree;
    if (decoder.nextFree >= decoder.limit && decoder.limit < kMaxCodes) {
      ++decoder.width;
      decoder.limit <<= 1;
    }
  }
  decoder.previous = incoming;
  return SUCCESS;
}

// Refills the empty pixel stack, or returns the pixel or status that needs no
// stack. Returns 1 when the stack holds pixels, otherwise the value to hand out
// (>= 0 a pixel).
int16_t Refill(int16_t* pixel) {
  if (!decoder.started) {
    *pixel = FirstCode();
    return 0;
  }
  int code = ReadCode();
  if (code < 0) {
    *pixel = Fail(static_cast<int16_t>(code));
    return 0;
  }
  if (code == decoder.clearCode) {
    ResetTable();
    *pixel = FirstCode();
    return 0;
  }
  if (code == decoder.endCode) {
    SkipToTerminator();
    *pixel = Fail(kEndOfImage);
    return 0;
  }
  int16_t status = ExpandCode(code);
  if (status < 0) {
    *pixel = status;
    return 0;
  }
  return 1;
}

}  // namespace

int16_t StartGifDecoder(int16_t file, int16_t minimumCodeSize, uint8_t* table, uint8_t* stack) {
  if (minimumCodeSize < 1 || minimumCodeSize > 8 || table == nullptr || stack == nullptr) {
    return ERR_FORMAT;
  }
  decoder = GifDecoder{};
  decoder.file = file;
  decoder.table = reinterpret_cast<TableEntry*>(table);
  decoder.stack = stack;
  decoder.minimumCodeSize = minimumCodeSize;
  decoder.clearCode = 1 << minimumCodeSize;
  decoder.endCode = decoder.clearCode + 1;
  for (int code = 0; code < decoder.clearCode; ++code)
    decoder.length[code] = 1;
  ResetTable();
  static_assert(kMaxWidth == 12);
  return SUCCESS;
}

int16_t NextGifPixel() {
  if (decoder.failure != 0) return decoder.failure;
  if (decoder.stackTop > 0) return decoder.stack[--decoder.stackTop];
  int16_t pixel = 0;
  if (Refill(&pixel) == 0) return pixel;
  return decoder.stack[--decoder.stackTop];
}

namespace {

// Ordinary codes into `pixels` from `*done` up to `count`, with the decoder's
// state in locals (the pixel stores could alias any of it); stops in front of
// the first code the one-code path must take. The bits are taken four bytes at
// a time into a 64-bit window; the whole bytes not yet used are given back to
// the sub-block at the end, which leaves the state ReadCode would have.
void DecodeOrdinaryCodes(uint8_t* pixels, uint32_t count, uint32_t* done) {
  TableEntry* table = decoder.table;
  uint16_t* length = decoder.length;
  const uint8_t* block = decoder.block;
  const int clearCode = decoder.clearCode;
  const int blockSize = decoder.blockSize;
  uint64_t bits = decoder.bits;
  int bitCount = decoder.bitCount;
  int blockPos = decoder.blockPos;
  int width = decoder.width;
  int limit = decoder.limit;
  int nextFree = decoder.nextFree;
  int previous = decoder.previous;
  uint8_t firstChar = decoder.firstChar;
  uint32_t at = *done;
  while (at < count) {
    if (bitCount < width) {
      if (blockPos + 4 <= blockSize) {
        const uint32_t four = static_cast<uint32_t>(block[blockPos]) |
                              static_cast<uint32_t>(block[blockPos + 1]) << 8 |
                              static_cast<uint32_t>(block[blockPos + 2]) << 16 |
                              static_cast<uint32_t>(block[blockPos + 3]) << 24;
        bits |= static_cast<uint64_t>(four) << bitCount;
        bitCount += 32;
        blockPos += 4;
      } else {
        while (bitCount < width && blockPos < blockSize) {
          bits |= static_cast<uint64_t>(block[blockPos++]) << bitCount;
          bitCount += 8;
        }
        if (bitCount < width) break;  // the next sub-block is the one-code path's
      }
    }
    const int code = static_cast<int>(bits & ((1u << width) - 1));
    if (static_cast<unsigned>(code - clearCode) < 2 || code > nextFree) break;
    const bool itself = code == nextFree;  // the string this code defines
    const uint32_t n = itself ? length[previous] + 1u : length[code];
    if (n > count - at) break;
    bits >>= width;
    bitCount -= width;
    uint8_t* out = pixels + at + n - 1;
    int walk = code;
    if (itself) {
      *out-- = firstChar;
      walk = previous;
    }
    while (walk > clearCode) {
      const TableEntry entry = table[walk];
      *out-- = entry.suffix;
      walk = entry.prefix;
    }
    *out = static_cast<uint8_t>(walk);
    firstChar = static_cast<uint8_t>(walk);
    at += n;
    if (nextFree < kMaxCodes) {
      table[nextFree] = TableEntry{static_cast<uint16_t>(previous), firstChar, 0};
      length[nextFree] = static_cast<uint16_t>(length[previous] + 1);
      ++nextFree;
      if (nextFree >= limit && limit < kMaxCodes) {
        ++width;
        limit <<= 1;
      }
    }
    previous = code;
  }
  const int back = bitCount >> 3;  // whole bytes taken early go back to the sub-block
  decoder.blockPos = blockPos - back;
  decoder.bitCount = bitCount - 8 * back;
  decoder.bits = static_cast<uint32_t>(bits & ((uint64_t{1} << decoder.bitCount) - 1));
  decoder.width = width;
  decoder.limit = limit;
  decoder.nextFree = nextFree;
  decoder.previous = previous;
  decoder.firstChar = firstChar;
  *done = at;
}

}  // namespace

int16_t NextGifPixels(uint8_t* pixels, uint32_t count, uint32_t* decoded) {
  uint32_t done = 0;
  while (done < count) {
    if (decoder.failure != 0) {
      *decoded = done;
      return decoder.failure;
    }
    if (decoder.stackTop == 0 && decoder.started) {
      DecodeOrdinaryCodes(pixels, count, &done);
      if (done == count) break;
    }
    if (decoder.stackTop == 0) {
      int16_t pixel = 0;
      if (Refill(&pixel) == 0) {
        if (pixel < 0) {
          *decoded = done;
          return pixel;
        }
        pixels[done++] = static_cast<uint8_t>(pixel);
        continue;
      }
    }
    // Pop as much of the string as the request takes.
    while (decoder.stackTop > 0 && done < count)
      pixels[done++] = decoder.stack[--decoder.stackTop];
  }
  *decoded = done;
  return SUCCESS;
}
