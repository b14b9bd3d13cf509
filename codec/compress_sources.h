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
  int16_t Raw;         // 1: rows are copied as stored (a TGA file's pixels held in a BitMap)
  uint8_t* RowBuffer;  // BytesPerLine + 4 bytes
};

// Starts at the shared start row. 0 or ERR_NO_MEMORY.
int16_t OpenBitMapRowSource(BitMapRowSource* source, BitMap* bitMap, int16_t grey);
// Turns the walk round: the row the walk would reach last comes first, and the step changes sign
// (a bottom-up walk becomes a top-down one).
void ReverseBitMapRowSource(BitMapRowSource* source);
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
  // Plain data fed in reverse order (a bottom-up file fed top row first): the position of the
  // first pixel, the file's height and the rows fed so far.
  int16_t Reverse;
  uint32_t FirstPixel;
  uint16_t Height;
  uint16_t RowsFed;
};

// Reads the 18-byte TGA header from `file` (positioned at 0), fills `header` from it and
// positions the file at the first pixel; starts the packet decoder for run-length data.
// 0, ERR_READ for a short header, ERR_NO_MEMORY when the packet decoder gets no buffer.
int16_t OpenTgaDirectSource(TgaDirectSource* source, int16_t file, uint8_t* scratch,
                            uint32_t scratchBytes, OrvaSourceHeader* header);
void CloseTgaDirectSource(TgaDirectSource* source);
// True when a bottom-up file can be fed top row first: a size the encoder takes (each side at
// most 32767, a row of at most 65535 bytes) and 16, 24 or 32 bits per pixel. Other files keep
// their row order and are refused, or not, by the driver as before.
bool TgaReversible(const OrvaSourceHeader& header);
// Run-length data: decodes every row, as stored, into `bitMap` (initialised here to the file's
// geometry, storage outside conventional memory). 0, ERR_NO_MEMORY, ERR_READ when the data ends
// early, or a row operation's status.
int16_t DecodeTgaIntoBitMap(TgaDirectSource* source, const OrvaSourceHeader& header,
                            BitMap* bitMap);
// Plain data only: the rows are fed from the last row of the file to the first, each run of
// band rows read with one seek and one read.
void ReverseTgaDirectSource(TgaDirectSource* source);
int16_t ReadTgaDirectRows(void* context, uint8_t* const* rows, uint16_t count, uint16_t rowBytes,
                          int16_t field);
