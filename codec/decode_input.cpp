// Input layer of the decoder core: bytes from the chunks of the refill routine.
#include "codec/decode_input.h"

#include <cstring>

#include "core/status.h"

void StartInput(DecodeInput* input, ReadBufferFn refill, uint16_t chunkSize) {
  *input = DecodeInput{};
  input->Refill = refill;
  input->ChunkSize = chunkSize == 0 ? 1 : chunkSize;
}

int16_t RefillInput(DecodeInput* input, int32_t seekDistance) {
  uint8_t* buffer = nullptr;
  uint16_t count = 0;
  int16_t status = input->Refill(seekDistance, input->ChunkSize, &buffer, &count);
  if (status < 0) return status;
  if (seekDistance != -1) input->FilePosition += seekDistance;
  if (buffer == nullptr) count = 0;
  input->Position = buffer;
  input->End = buffer + count;
  input->FilePosition += count;
  input->Ended = count == 0;
  return 0;
}

namespace {

// Makes at least one byte available: 0, or ERR_TRUNCATED at the end of the stream.
int16_t Ensure(DecodeInput* input) {
  while (input->Position == input->End) {
    if (input->Ended) return ERR_TRUNCATED;
    int16_t status = RefillInput(input, -1);
    if (status < 0) return status;
  }
  return 0;
}

}  // namespace

int16_t InputByte(DecodeInput* input, uint8_t* value) {
  int16_t status = Ensure(input);
  if (status < 0) return status;
  *value = *input->Position++;
  return 0;
}

int16_t InputBigEndian16(DecodeInput* input, uint16_t* value) {
  uint8_t b[2];
  int16_t status = InputBytes(input, b, 2);
  if (status < 0) return status;
  *value = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return 0;
}

int16_t InputLittleEndian16(DecodeInput* input, uint16_t* value) {
  uint8_t b[2];
  int16_t status = InputBytes(input, b, 2);
  if (status < 0) return status;
  *value = static_cast<uint16_t>(b[1] << 8 | b[0]);
  return 0;
}

int16_t InputLittleEndian32(DecodeInput* input, uint32_t* value) {
  uint8_t b[4];
  int16_t status = InputBytes(input, b, 4);
  if (status < 0) return status;
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return 0;
}

int16_t InputBytes(DecodeInput* input, uint8_t* destination, uint32_t count) {
  while (count > 0) {
    int16_t status = Ensure(input);
    if (status < 0) return status;
    uint32_t n = InputAvailable(input);
    if (n > count) n = count;
    std::memcpy(destination, input->Position, n);
    input->Position += n;
    destination += n;
    count -= n;
  }
  return 0;
}

int16_t InputSkip(DecodeInput* input, uint32_t count) {
  while (count > 0) {
    int16_t status = Ensure(input);
    if (status < 0) return status;
    uint32_t n = InputAvailable(input);
    if (n > count) n = count;
    input->Position += n;
    count -= n;
  }
  return 0;
}

int16_t InputSeek(DecodeInput* input, uint32_t offset) {
  const int64_t current = static_cast<int64_t>(input->FilePosition) - InputAvailable(input);
  const int64_t target = offset;
  // Inside the chunk already read: move within it.
  if (target >= current && target <= input->FilePosition) {
    input->Position += target - current;
    return 0;
  }
  // Otherwise seek the file from the end of the current chunk. A distance of -1 means "no seek"
  // to the refill routine, so that one is made as -2 and one byte skipped.
  const int64_t distance = target - input->FilePosition;
  if (distance < INT32_MIN || distance > INT32_MAX) return ERR_FORMAT;
  const bool skipOne = distance == -1;
  int16_t status = RefillInput(input, static_cast<int32_t>(skipOne ? -2 : distance));
  if (status < 0) return status;
  if (skipOne) return InputSkip(input, 1);
  return 0;
}
