// Whole-buffer file transfers in pieces that one DOS call can move.
#include "formats/byte_io.h"

#include "core/file_access.h"

namespace {

// Both transfers loop over pieces of at most 32768 bytes, which fit the 16-bit count of a single
// call.
constexpr uint32_t kPiece = 32768;

}  // namespace

uint32_t ReadFileAll(int16_t file, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    uint32_t piece = count - done < kPiece ? count - done : kPiece;
    uint16_t got = ReadFileBytes(file, buffer + done, static_cast<uint16_t>(piece));
    done += got;
    // A short piece means end of data or an error; callers detect it by comparing the returned
    // total with count.
    if (got < piece) break;
  }
  return done;
}

uint32_t WriteFileAll(int16_t file, const uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    uint32_t piece = count - done < kPiece ? count - done : kPiece;
    uint16_t put = WriteFileBytes(file, buffer + done, static_cast<uint16_t>(piece));
    done += put;
    if (put < piece) break;
  }
  return done;
}
