// The compress driver's row sources: the shared compression source BitMap (ReadSourceRows) and
// TGA files of 16, 24 and 32 bits read straight from the file, plain or run-length encoded.
#pragma once

#include <cstdint>

#include "codec/compress.h"
#include "core/bitmap.h"

// --- The shared source BitMap --------------------------------------------------------------

struct BitMapRowSource {
  BitMap* Source;
  int16_t CurrentRow;
  int16_t Step;        // +1 for Orientation 0 or 1, -1 for 2 or 3
  int16_t Grey;        // 1: one byte per pixel out
  uint8_t* RowBuffer;  // BytesPerLine + 4 bytes
};

// Starts at the shared start row. 0 or ERR_NO_MEMORY.
int16_t OpenBitMapRowSource(BitMapRowSource* source, BitMap* bitMap, int16_t grey);
void CloseBitMapRowSource(BitMapRowSource* source);

// Reads `count` rows from the current row on into the encoder's input layout: grey stays one
// byte per pixel, 8-bit colour-mapped pixels become blue, green, red through the palette, 16-bit
// pixels three bytes, 24-bit pixels are copied and 32-bit pixels lose their fourth byte; colour
// output is blue, green, red (first and third byte swapped when BgrOrder is 0). Returns the rows
// read (fewer than `count` when a row cannot be read).
uint16_t ReadSourceRows(BitMapRowSource* source, uint8_t* const* rows, uint16_t count);
// CompressRowSource::ReadRows over ReadSourceRows (ERR_READ when rows are missing).
int16_t ReadBitMapSourceRows(void* context, uint8_t* const* rows, uint16_t count, uint16_t rowBytes,
                             int16_t field);

// --- TGA files read directly ---------------------------------------------------------------

struct TgaDirectSource {
  int16_t File;
  int16_t RunLength;  // image type above 8
  uint16_t PixelBytes;
  uint8_t* Scratch;  // a dropped row in field coding (the driver's field scratch)
  uint32_t ScratchBytes;
  // Packet decoder (run-length data): input buffer and the packet that is in progress.
  uint8_t* Input;
  uint16_t InputSize;
  uint16_t InputFill;
  uint16_t InputPosition;
  uint16_t PacketCount;  // pixels left in the current packet
  int16_t PacketIsRun;
  uint8_t RunValue[4];
  int16_t Open;
};

// Reads the 18-byte TGA header from `file` (positioned at 0), fills `header` from it and
// positions the file at the first pixel; starts the packet decoder for run-length data.
// 0, ERR_READ for a short header, ERR_NO_MEMORY when the packet decoder gets no buffer.
int16_t OpenTgaDirectSource(TgaDirectSource* source, int16_t file, uint8_t* scratch,
                            uint32_t scratchBytes, OrvaSourceHeader* header);
void CloseTgaDirectSource(TgaDirectSource* source);
int16_t ReadTgaDirectRows(void* context, uint8_t* const* rows, uint16_t count, uint16_t rowBytes,
                          int16_t field);
