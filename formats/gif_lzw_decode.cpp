// GIF LZW decoder: variable-length codes read least significant bit first from
// the image data sub-blocks, expanded through a string table of (prefix code,
// suffix byte) pairs and a pixel stack (each string is produced last byte
// first, so it is pushed and popped).
//
// The table entry of every code at or above the first free code has a prefix
// below its own code, so a chain of prefixes ends at a root code within 4096
// steps; the stack (32768 bytes) cannot overflow, and the push is checked all
// the same.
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

int16_t NextGifPixels(uint8_t* pixels, uint32_t count, uint32_t* decoded) {
  uint32_t done = 0;
  while (done < count) {
    if (decoder.failure != 0) {
      *decoded = done;
      return decoder.failure;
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
