// Row sinks of the decoder driver: where decoded rows go.
//
// The driver hands every group of decoded rows (24-bit, 16-bit or 32-bit pixels as the output
// format asks, in the file's row order, interlaced images already doubled) to the Deliver routine
// of the one sink chosen for the decode. A sink is a small table entry, so that further sinks
// (the VGA screen and the TARGA board) are installed without touching the driver.
#pragma once

#include <cstdint>

#include "codec/decode_driver.h"
#include "core/bitmap.h"

enum class SinkKind : int16_t {
  TgaFile,           // written to the destination file after its 18-byte header
  BitMapTrueColour,  // put into the BitMap from its last row upwards
  BitMapPalette,     // mapped to palette indices, then put into the BitMap
  Stream,            // handed to the stream callback (24-bit BMP and TIFF)
  VgaPalette,        // mapped and drawn by the palette row writer
  VgaDirect,         // nothing: the colour stage wrote the pixels itself
  TargaDirect,       // the TARGA board (its display module installs the sink)
  Count
};

// What a sink works with during one decode.
struct SinkContext {
  DecoderState* State;
  BitMap* Target;          // BitMap sinks
  int16_t Destination;     // TGA file handle
  int16_t StreamHandle;    // stream sink
  StreamRowsFn WriteRows;  // stream sink
  uint16_t RowBytes;       // bytes of one row: ImageWidth x OutputBytesPerPixel
  int32_t RowsDelivered;
  uint8_t* IndexRow;  // palette sinks: one row of indices (ImageWidth bytes)
};

struct RowSink {
  // SUCCESS or a negative status.
  int16_t (*Deliver)(SinkContext* context, uint8_t* const* rows, uint16_t count);
};

const RowSink* GetRowSink(SinkKind kind);
// Replaces the sink of `kind` (the display modules install the VGA and TARGA sinks); null
// restores the built-in one.
void InstallRowSink(SinkKind kind, const RowSink* sink);

// The palette row writer: 24-bit rows (blue, green, red) to 8-bit palette indices, for a BitMap
// (destination 0) or the VGA screen (destination 5, drawn through the installed screen-row
// routine). Mode 6 maps colours to the nearest entry of the palette, mode 11 (grey) takes the
// first byte of each pixel. Direction +1 when rows arrive bottom row first, -1 otherwise.
inline constexpr int16_t PALETTE_MODE_COLOUR = 6;
inline constexpr int16_t PALETTE_MODE_GREY = 11;
inline constexpr int16_t PALETTE_TO_ROWS = 0;
inline constexpr int16_t PALETTE_TO_VGA = 5;

// A routine that draws one row of 8-bit indices at screen line `line` (0 the top) from screen
// column `x`; installed by the VGA display module.
using ScreenRowFn = int16_t (*)(const uint8_t* indices, uint16_t count, int16_t x, int16_t line);
void InstallPaletteScreenRow(ScreenRowFn draw);

int16_t StartPaletteRows(const uint8_t* palette, int16_t mode, int16_t destination, int16_t x,
                         int16_t y, int16_t direction);
// Converts each row in place: the first `width` bytes become the indices.
int16_t WritePaletteRows(uint8_t* const* rows, uint16_t width, uint16_t count, int16_t destination);
int16_t EndPaletteRows(int16_t destination);
