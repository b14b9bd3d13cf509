// Helpers shared by the decompress operations.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Orientation from the decode just run: 0 when the file's rows run top-down, else 2, so that the
// file's first row is the top of the picture.
void SetOrientation(BitMap* bitMap);
// A BitMap of more than 8 bits per pixel reduced to 256 colours (the descriptor takes the
// reduced image). SUCCESS or OptimizeBitMap's failure.
int16_t ReduceToPalette(BitMap* bitMap);
// Decodes `inPath` (the decoder state already set) into a local BitMap, reduces it to 8 bits
// when it has no palette, and saves it with `save`.
using SaveFn = int16_t (*)(const char* path, BitMap* bitMap);
int16_t DecodeAndSave(const char* inPath, const char* outPath, SaveFn save);

// Row order for the streaming writers: a writer takes rows in one order (TIFF top row first, BMP
// bottom row first). When the file's rows run the other way they are held in a temporary 24-bit
// BitMap (any storage but conventional memory) and handed over in reverse when the stream
// closes. Failures at that point are kept for the operation to report.
struct StreamReorder {
  bool Active;
  BitMap Held;
  int32_t Count;
  int16_t Status;  // 1, or the first failure while holding or replaying the rows
};

// Starts holding rows when `direction` (1 top row first, -1 bottom row first) is not the
// writer's `natural` one. SUCCESS or the allocation's failure.
int16_t StartReorder(StreamReorder* reorder, int16_t width, int16_t height, int16_t direction,
                     int16_t natural);
// Holds one row. SUCCESS or a row operation's failure.
int16_t HoldRow(StreamReorder* reorder, const uint8_t* row);
// Replays the held rows, last first, through `write` (handle, row), then frees them.
void ReplayRows(StreamReorder* reorder, int16_t handle,
                int16_t (*write)(int16_t handle, uint8_t* row));
