// The read-ahead buffer: one far block that the loaders of plain pixel data (and the PCX and GIF
// decoders, byte by byte) read the file through, so that a file is read in large blocks whatever
// the size of each request.
#include <cstring>

#include "core/file_access.h"
#include "formats/loader.h"
#include "platform/far_heap.h"

namespace {

struct ReadAheadState {
  uint8_t* buffer = nullptr;
  uint16_t size = 0;      // bytes the buffer holds when full (0: no buffer)
  uint16_t fill = 0;      // bytes of file data in the buffer
  uint16_t position = 0;  // next unread byte
};

ReadAheadState state;

constexpr uint16_t kSizeStep = 1024;

// One read of the buffer's full size; the bytes obtained.
uint16_t Refill(int16_t file) {
  state.fill = ReadFileBytes(file, state.buffer, state.size);
  state.position = 0;
  return state.fill;
}

void Begin() {
  state.fill = 0;
  // Past the end of any fill, so that the first request refills.
  state.position = kReadAheadBytes;
}

}  // namespace

uint16_t StartReadAhead() {
  StopReadAhead();
  uint16_t size = kReadAheadBytes;
  while (size > 0) {
    state.buffer = static_cast<uint8_t*>(FarAlloc(size));
    if (state.buffer != nullptr) break;
    size = static_cast<uint16_t>(size > kSizeStep ? size - kSizeStep : 0);
  }
  state.size = state.buffer != nullptr ? size : 0;
  Begin();
  return state.size;
}

uint16_t StartReadAheadHalving(uint16_t initialBytes) {
  StopReadAhead();
  uint16_t size = initialBytes;
  while (size > 0) {
    state.buffer = static_cast<uint8_t*>(FarAlloc(size));
    if (state.buffer != nullptr) break;
    size = static_cast<uint16_t>(size / 2);
  }
  state.size = state.buffer != nullptr ? size : 0;
  Begin();
  return state.size;
}

uint16_t ReadAhead(int16_t file, uint8_t* buffer, uint16_t count) {
  if (state.buffer == nullptr) return ReadFileBytes(file, buffer, count);
  uint16_t delivered = 0;
  while (delivered < count) {
    if (state.position >= state.fill) {
      if (Refill(file) == 0) break;
    }
    uint16_t available = static_cast<uint16_t>(state.fill - state.position);
    uint16_t wanted = static_cast<uint16_t>(count - delivered);
    uint16_t take = available < wanted ? available : wanted;
    std::memcpy(buffer + delivered, state.buffer + state.position, take);
    state.position = static_cast<uint16_t>(state.position + take);
    delivered = static_cast<uint16_t>(delivered + take);
  }
  return delivered;
}

int16_t ReadAheadByte(int16_t file) {
  if (state.buffer == nullptr) {
    uint8_t byte = 0;
    return ReadFileBytes(file, &byte, 1) == 1 ? byte : int16_t{-1};
  }
  if (state.position >= state.fill && Refill(file) == 0) return -1;
  return state.buffer[state.position++];
}

void DiscardReadAhead() {
  Begin();
}

void StopReadAhead() {
  FarFree(state.buffer);
  state.buffer = nullptr;
  state.size = 0;
  Begin();
}

uint16_t ReadAheadSize() {
  return state.size;
}
