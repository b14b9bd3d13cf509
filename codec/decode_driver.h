// The decoder driver: one compressed file (ORVA file, JFIF-family stream, JTIF file) turned into
// rows handed to exactly one row sink.
//
// PrepareDecompression resets the decoder state and identifies the file; the caller then sets
// the sink fields of the state (GetDecoderState) and runs DecodeCompressedFile, which measures
// memory, opens the files, reads the ORVA preamble or positions a marker stream, starts the
// decoder core, allocates the band buffers and delivers the decoded bands to the sink, polling
// for the Escape key between bands. Everything it allocates or opens is released on every path.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Stream callbacks between the driver and a saver that takes rows as they come (24-bit BMP and
// TIFF). Open: a handle above 0 or the saver's error; direction 1 when the rows arrive top row
// first, -1 otherwise. Rows: `count` consecutive 24-bit rows (blue, green, red), each given by
// its pointer; 1 or a negative status. Close completes the file.
using StreamOpenFn = int16_t (*)(const char* path, int16_t width, int16_t height,
                                 int16_t bitsPerPixel, int16_t zero1, int16_t zero2,
                                 int16_t direction);
using StreamRowsFn = int16_t (*)(int16_t handle, uint8_t* const* rows, int16_t count,
                                 int16_t bitsPerPixel);
using StreamCloseFn = void (*)(int16_t handle);

// Output kinds.
inline constexpr int16_t OUTPUT_TGA_OR_BITMAP = 0;
inline constexpr int16_t OUTPUT_GIF = 1;
inline constexpr int16_t OUTPUT_PCX = 2;
inline constexpr int16_t OUTPUT_TIF = 3;
inline constexpr int16_t OUTPUT_BMP = 5;

// The decoder state (one decode at a time). PrepareDecompression clears every field
// (ComponentCount and OutputBytesPerPixel to 3).
struct DecoderState {
  int16_t IsOrvaFile;
  int16_t IsJtif;
  int16_t ComponentCount;
  int16_t OutputBytesPerPixel;  // 2, 3 or 4
  int16_t Interlaced;           // one field stored: every row is followed by an interpolated one
  int16_t TopDown;              // the file's rows run from the top of the image down
  int16_t HasPalette;           // rows become 8-bit indices (the file's palette or a grey ramp)
  int16_t ToBitMap;
  int16_t CallerBitMap;  // the caller's BitMap was already allocated
  int16_t ForceTrueColour;
  int16_t BitMapReady;  // this decode allocated the BitMap (freed again on failure)
  int16_t ToVga;        // direct device output by the colour stage
  int16_t VgaPaletteMode;
  int16_t PaletteRowsToVga;  // 5 when the palette row writer draws on the VGA screen
  int16_t OutputKind;
  int16_t TifBits;
  int16_t BmpBits;
  int16_t ViewX, ViewY;
  int16_t ScreenWidth, ScreenHeight;
  int16_t ImageWidth, ImageHeight;  // ImageHeight doubled when Interlaced
  int16_t PendingRow;
  int16_t QualityFactor;
  int16_t ThumbnailSkip;
  uint16_t WorkBufferSize;
  // Read from the file for the operations: the ORVA preamble's type byte and origins, the
  // palette (red, green, blue) when HasPalette.
  uint8_t OrvaImageType;
  int16_t XOrigin, YOrigin;
  uint8_t Palette[768];
  int16_t ToTarga;  // with ToVga: the direct device is the TARGA board
};

DecoderState* GetDecoderState();

// SUCCESS, or ERR_FORMAT for anything but an ORVA, JFIF-family or JTIF file (also a file that
// cannot be opened).
int16_t PrepareDecompression(const char* path);

// SUCCESS or a negative status. destinationPath may be null (BitMap sinks); the callbacks are
// null except for streamed 24-bit output.
int16_t DecodeCompressedFile(const char* sourcePath, const char* destinationPath, BitMap* bitMap,
                             StreamOpenFn openStream, StreamRowsFn writeRows,
                             StreamCloseFn closeStream);
