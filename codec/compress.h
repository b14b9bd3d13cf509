// The public compress operations (a BitMap, or a TGA, PCX, GIF, TIFF or BMP file, into an ORVA,
// JFIF or JTIF file) and the compress driver behind them.
//
// format: 0 ORVA, 1 JFIF, 2 JTIF, 3 ORVA1JFIF, 4 ORVA1JTIF, 5 ORVA2JFIF, 6 ORVA2JTF
// (codec/codec_params.h). qfactor: 1..255, or a preset code -1..-9 for format 0
// (codec/quality.h). savePalette: 1 stores a 256-colour palette in an ORVA file.
// Each returns SUCCESS or a negative status; an output path that names the source file is
// refused with ERR_OUTPUT_CREATE before anything is written.
#pragma once

#include <cstdint>

#include "codec/codec_params.h"
#include "codec/quality.h"
#include "core/bitmap.h"

int16_t CompressBitMap(BitMap* bitMap, const char* outPath, int16_t format, int16_t qfactor,
                       int16_t savePalette);
int16_t CompressTgaFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette);
int16_t CompressPcxFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette);
int16_t CompressGifFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette);
int16_t CompressTifFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette);
int16_t CompressBmpFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette);

// Makes the shared compression source BitMap a copy of the caller's descriptor (storage shared),
// sets the start row for mode 2 and reports width, height and grey. SUCCESS.
int16_t OpenBitMapSource(BitMap* bitMap, int16_t* width, int16_t* height, uint16_t storageOptions,
                         int16_t mode, int16_t* grey);
// 256 colours (red, green, blue) for the shared source BitMap. 0 or ERR_NO_MEMORY.
int16_t ChooseSourcePalette(uint8_t* palette);
// The 256 best colours of a TGA file of 9 or more bits per pixel. SUCCESS, ERR_FORMAT for a file
// that is not TGA, or the load's failure.
int16_t ComputeFilePalette(const char* fileName, uint8_t* palette);

// --- The compress driver -------------------------------------------------------------------

// The driver for every file and BitMap source: SourceKind (GetCompressSettings) says how rows
// are read. sourcePath is null for a BitMap source; palette is used only when one is stored;
// fromBitMap is 1 only for a caller's BitMap.
int16_t CompressSource(const char* sourcePath, const char* outPath, const uint8_t* palette,
                       int16_t width, int16_t height, int16_t grey, int16_t fromBitMap);

// A source of rows for the driver's band loop. The driver's own sources (the shared source
// BitMap, TGA files read directly) are of this kind, and so is the TARGA screen: ReadRows fills
// `count` rows of `rowBytes` bytes each with the next coded rows (dropping every second source
// row itself when `field` is set) in the encoder's input layout, and returns 0 or a negative
// status (ERR_READ when the source ends early).
struct CompressRowSource {
  int16_t (*ReadRows)(void* context, uint8_t* const* rows, uint16_t count, uint16_t rowBytes,
                      int16_t field);
  void* Context;
  // The reader takes band rows that lie back to back bottom row first in memory in one read
  // (rows that come from the end of a file towards its start).
  int16_t BottomUp = 0;
};

// The TGA header fields an ORVA preamble carries (bytes 4..21: a TGA header in TGA field order).
struct OrvaSourceHeader {
  uint8_t IdLength;
  uint8_t ColorMapType;
  uint8_t ImageType;
  uint16_t ColorMapOrigin;
  uint16_t ColorMapLength;
  uint8_t ColorMapEntrySize;
  uint16_t XOrigin;
  uint16_t YOrigin;
  uint16_t Width;
  uint16_t Height;
  uint8_t PixelDepth;
  uint8_t Descriptor;
};

// Steps shared by every source once the output file is open: sampling, checks, ORVA preamble,
// EncodeParams, StartEncode, band allocation and the band loop over `source`. `output` is the
// open output handle, `budget` the measured memory; the output buffer must have been set up
// with StartCompressOutput. The caller closes the output and frees what it opened; this
// function frees the bands and the encoder tables. header.PixelDepth is 8, 16, 24 or 32.
int16_t CompressRows(const OrvaSourceHeader& header, int16_t grey, const uint8_t* palette,
                     const CompressRowSource& source, int32_t budget);

// The output side of a compression: the output buffer (min(budget / 4, 65535) bytes) and the
// output handle that CompressOutput writes to. StartCompressOutput: 0 or ERR_NO_MEMORY.
int16_t StartCompressOutput(int16_t outputHandle, int32_t budget);
void StopCompressOutput();
// The handle CompressOutput writes to (an output created after the buffer was set up).
void SetCompressOutputHandle(int16_t outputHandle);
// Bytes of the output buffer (OutputBufferSize).
uint16_t CompressOutputBufferSize();

// The WriteBuffer callback of the driver: seeks when a position is given, scrambles ORVA coded
// data, writes, and hands back the same buffer with its full capacity. 0 or ERR_WRITE.
int16_t CompressOutput(uint8_t** buffer, int32_t position, uint16_t* length);

// Test support: the constant added (modulo 256) to every coded byte of an ORVA file.
uint8_t OrvaScrambleConstant();
